// MPEG audio in RIFF files decoded through a running chain: wave file -> trigger -> ACM
// converter -> wave file. The decoded PCM must equal what mpg123 makes of the same frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/application.h"
#include "ripper/audio/mmacmcvt.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "ripper/audio/waveio.h"
#include "tests/support/mp3check.h"
#include "tests/support/pump.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

// A chunk of a RIFF file, or empty.
Bytes Chunk(const Bytes& f, const char* id) {
  for (size_t pos = 12; pos + 8 <= f.size();) {
    const uint32_t len = LE32(&f[pos + 4]);
    if (std::memcmp(&f[pos], id, 4) == 0)
      return Bytes(f.begin() + pos + 8, f.begin() + std::min<size_t>(f.size(), pos + 8 + len));
    pos += 8 + len + (len & 1);
  }
  return {};
}

// A RIFF WAVE file around an MPEG Layer-3 stream, with the 30-byte format as given.
Bytes Layer3Riff(const Bytes& Stream, uint16_t Channels, uint32_t Rate, uint32_t AvgBytes,
                 uint16_t BlockAlign) {
  Bytes fmt;
  Put16(fmt, 0x55);
  Put16(fmt, Channels);
  Put32(fmt, Rate);
  Put32(fmt, AvgBytes);
  Put16(fmt, BlockAlign);
  Put16(fmt, 0);
  Put16(fmt, 12);
  Put16(fmt, 1);  // wID: MPEG
  Put32(fmt, 2);  // flags: padding off
  Put16(fmt, BlockAlign);
  Put16(fmt, 1);
  Put16(fmt, 0);
  Bytes f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(f, static_cast<uint32_t>(fmt.size()));
  f.insert(f.end(), fmt.begin(), fmt.end());
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  Put32(f, static_cast<uint32_t>(Stream.size()));
  f.insert(f.end(), Stream.begin(), Stream.end());
  if (Stream.size() & 1) f.push_back(0);
  const uint32_t riff = static_cast<uint32_t>(f.size() - 8);
  std::memcpy(&f[4], &riff, 4);
  return f;
}

class MpegRiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application()->OnShowException = [this](const std::string& m) { shown.push_back(m); };
    trigger.SetBufferSize(35280);
    trigger.OnStop = [this](TObject*) { trigger.Close(); };
    trigger.OnClose = [this](TObject*) { ++closes; };
  }
  void TearDown() override { Application()->OnShowException = nullptr; }

  std::string Run(const std::vector<std::string>& Argv) {
    const TRunResult r = RunProgram(Argv, 120);
    EXPECT_EQ(r.ExitCode, 0) << Argv[0];
    return r.Out;
  }

  // Decodes File through the chain to 16-bit PCM of Rate and Channels; the PCM.
  Bytes Decode(const std::string& File, uint32_t Rate, uint16_t Channels) {
    TMMWaveFile source, sink;
    TMMACMConverter converter;
    source.SetOutput(&trigger);
    trigger.SetOutput(&converter);
    converter.SetOutput(&sink);
    source.Wave()->SetFileName(File);
    sink.Wave()->SetFileMustExist(false);
    sink.Wave()->SetFileName(dir.File("decoded.wav"));
    const WAVEFORMATEX pcm = MakePCMFormat(16, Channels, static_cast<int>(Rate));
    converter.SetWaveFormat(&pcm);
    EXPECT_TRUE(converter.CanConvert());
    closes = 0;
    trigger.Start();
    EXPECT_TRUE(PumpUntil([&] { return closes > 0; }, 120000));
    EXPECT_TRUE(shown.empty()) << shown.front();
    trigger.SetOutput(nullptr);
    source.SetOutput(nullptr);
    converter.SetOutput(nullptr);
    return Chunk(ReadBytes(dir.File("decoded.wav")), "data");
  }

  // What mpg123 decodes from the data chunk's frames.
  Bytes Reference(const Bytes& Stream) {
    WriteBytes(dir.File("stream.mp3"), Stream.data(), Stream.size());
    const std::string out = Run({"/usr/bin/mpg123", "-q", "-s", dir.File("stream.mp3")});
    return Bytes(out.begin(), out.end());
  }

  TScratchDir dir;
  TMMTrigger trigger;
  int closes = 0;
  std::vector<std::string> shown;
};

}  // namespace

// ffmpeg writes a frame size as the block (1152, or 576 for MPEG-2) and, for a variable
// bit rate, an average byte rate of 0. The whole data is read, its last partial block
// too, and decodes to what mpg123 makes of it.
TEST_F(MpegRiffTest, FfmpegRiffMp3DecodesCompletely) {
  struct Case {
    const char* what;
    std::vector<std::string> encode;
    int rate, channels;
  } cases[] = {
      {"constant 128 kbit/s", {"-b:a", "128k"}, 44100, 2},
      {"variable bit rate", {"-q:a", "4"}, 44100, 2},
      {"MPEG-2, mono", {"-b:a", "32k"}, 22050, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tone = dir.File("tone.wav");
    const std::string riff = dir.File("ffmpeg.wav");
    Run({"/usr/bin/sox", "-q", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels),
         "-b", "16", tone, "synth", "3.3", "sine", "440", "vol", "0.5"});
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", tone, "-c:a",
                                     "libmp3lame"};
    argv.insert(argv.end(), c.encode.begin(), c.encode.end());
    argv.insert(argv.end(), {"-f", "wav", riff});
    Run(argv);
    const Bytes file = ReadBytes(riff);
    const Bytes fmt = Chunk(file, "fmt ");
    const Bytes stream = Chunk(file, "data");
    ASSERT_GE(fmt.size(), 16u);
    const uint16_t block = static_cast<uint16_t>(fmt[12] | fmt[13] << 8);
    ASSERT_GT(block, 1);
    ASSERT_NE(stream.size() % block, 0u);  // the last block is partial

    PMMWaveIORecord rec = nullptr;
    ASSERT_EQ(WaveIOOpen(rec, riff), WIOERR_NOERROR);
    EXPECT_EQ(rec->dwDataBytes, stream.size());
    EXPECT_GT(rec->pwfx->nAvgBytesPerSec, 0u);
    WaveIOFree(rec);

    const Bytes ours =
        Decode(riff, static_cast<uint32_t>(c.rate), static_cast<uint16_t>(c.channels));
    const Bytes ref = Reference(stream);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(ours.size(), ref.size());
    EXPECT_TRUE(ours == ref);
  }
}

// The average rate that a variable stream gets is the one of its frames: its length in
// milliseconds is the stream's.
TEST_F(MpegRiffTest, UnknownRateOfMpegAudioComesFromItsFrames) {
  const Bytes stream = [&] {
    Run({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.File("t.wav"),
         "synth", "4", "sine", "440"});
    Run({"/usr/bin/lame", "--quiet", "-t", "-V", "2", dir.File("t.wav"), dir.File("v.mp3")});
    return ReadBytes(dir.File("v.mp3"));
  }();
  const Bytes riff = Layer3Riff(stream, 2, 44100, 0, 1);
  WriteBytes(dir.File("v.wav"), riff.data(), riff.size());
  TMMWave wave;
  wave.SetFileName(dir.File("v.wav"));
  wave.SetTimeFormat(tfMillisecond);
  const int frames = static_cast<int>(Reference(stream).size() / 4);  // lame -t: no delay tag
  EXPECT_NEAR(wave.DataSize(), frames * 1000.0 / 44100, 2.0);
}

// An average rate of 0 stays refused where the arithmetic divides by it: formats other
// than MPEG audio, and MPEG audio data with no frame in it.
TEST_F(MpegRiffTest, ZeroRateIsRefusedWhereNothingGivesARate) {
  Bytes adpcm = Layer3Riff(Bytes(4000, 0x11), 2, 44100, 0, 1);
  adpcm[20] = 0x02;  // Microsoft ADPCM
  const Bytes noFrames = Layer3Riff(Bytes(4000, 0x11), 2, 44100, 0, 1);
  for (const Bytes* f : std::vector<const Bytes*>{&adpcm, &noFrames}) {
    WriteBytes(dir.File("zero.wav"), f->data(), f->size());
    PMMWaveIORecord rec = nullptr;
    EXPECT_EQ(WaveIOOpen(rec, dir.File("zero.wav")), WIOERR_ERROR);
    EXPECT_EQ(rec, nullptr);
  }
}

// A long stream at 8 kbit/s in a RIFF file whose format claims 32 Mbit/s decodes to a
// thousand times the output the claim promises per block: all of it reaches the sink.
TEST_F(MpegRiffTest, LowRateStreamUnderAnOverstatedRateDecodesCompletely) {
  Run({"/usr/bin/sox", "-q", "-n", "-r", "24000", "-c", "2", "-b", "16", dir.File("t.wav"), "synth",
       "30", "sine", "440", "sine", "660", "vol", "0.5"});
  Run({"/usr/bin/lame", "--quiet", "-t", "-b", "8", "--resample", "24", "-m", "s",
       dir.File("t.wav"), dir.File("low.mp3")});
  // Six copies, three minutes: each copy starts without reservoir bytes, so the frames
  // decode the same one after the other.
  const Bytes once = ReadBytes(dir.File("low.mp3"));
  Bytes stream;
  for (int i = 0; i < 6; ++i) stream.insert(stream.end(), once.begin(), once.end());
  const Bytes riff = Layer3Riff(stream, 2, 24000, 4000000, 1);
  WriteBytes(dir.File("low.wav"), riff.data(), riff.size());

  const Bytes ours = Decode(dir.File("low.wav"), 24000, 2);
  const Bytes ref = Reference(stream);
  ASSERT_GT(ref.size(), 16u << 20);
  EXPECT_EQ(ours.size(), ref.size());
  EXPECT_TRUE(ours == ref);
}
