// The encoder in a running chain: wave file -> trigger -> MP3 encoder, with the trigger's
// worker pushing every buffer and the stop completed on the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/mm/mmio.h"
#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mp3encoder.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "tests/support/mp3check.h"
#include "tests/support/pump.h"

namespace {

// The top byte is widened before its shift, because a promoted int would reach the sign bit from
// 0x80 on. The bytes 44 AC 00 00 give 44100.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The data chunk of a PCM WAVE file.
std::vector<uint8_t> WaveData(const std::vector<uint8_t>& f) {
  // The first chunk starts at 12, after the RIFF tag, the length and the WAVE tag. A data length
  // beyond the end of the file is clipped to what is there, and a file without a data chunk gives
  // an empty result.
  for (size_t pos = 12; pos + 8 <= f.size();) {
    const uint32_t len = LE32(&f[pos + 4]);
    if (std::memcmp(&f[pos], "data", 4) == 0)
      return std::vector<uint8_t>(f.begin() + pos + 8,
                                  f.begin() + std::min(f.size(), pos + 8 + len));
    // Chunks start at even offsets: one of 5 bytes moves pos by 8 + 5 + 1 = 14.
    pos += 8 + len + (len & 1);
  }
  return {};
}

// The trigger is a member, while the source lives in Run and the encoder in the test body. Run
// therefore links them for a single pass and takes the encoder off again at the end.
class MP3ChainTest : public testing::Test {
 protected:
  void SetUp() override {
    Application()->OnShowException = [this](const std::string& m) {
      std::lock_guard<std::mutex> g(FLock);
      shown.push_back(m);
    };
    // 35280 bytes are 8820 stereo frames, or 0.2 seconds at 44,100 Hz.
    trigger.SetBufferSize(35280);
    // Closing from within the stop event leads to OnClose, whose counter is what Run waits for.
    // Without the Close the wait would time out.
    trigger.OnStop = [this](TObject*) {
      ++stops;
      trigger.Close();  // as the main window does
    };
    trigger.OnClose = [this](TObject*) { ++closes; };
    trigger.OnError = [this](TObject*) { ++triggerErrors; };
  }
  void TearDown() override {
    // The handler captures this fixture and the disk hook may capture a test's locals, so neither
    // may stay installed after the test.
    Application()->OnShowException = nullptr;
    SetDiskFreeSpaceFunc({});
  }

  // A sox tone as tone.wav (1000 Hz left, 1500 Hz right, -6 dB); gives its samples.
  std::vector<uint8_t> Tone(int Channels, double Seconds) {
    // -D turns off dithering, which would add noise to the samples.
    std::vector<std::string> args = {"-D",
                                     "-n",
                                     "-r",
                                     "44100",
                                     "-c",
                                     std::to_string(Channels),
                                     "-b",
                                     "16",
                                     dir.File("tone.wav"),
                                     "synth",
                                     std::to_string(Seconds),
                                     "sine",
                                     "1000"};
    if (Channels == 2) args.insert(args.end(), {"sine", "1500"});
    args.insert(args.end(), {"gain", "-6"});
    EXPECT_EQ(RunProgram("/usr/bin/sox", args).ExitCode, 0);
    return WaveData(ReadBytes(dir.File("tone.wav")));
  }

  // Runs tone.wav -> trigger -> encoder to its end.
  void Run(TMMMP3Encoder& Encoder) {
    // Counts start afresh, so a test that runs the chain several times can still expect one stop
    // for each run.
    stops = closes = 0;
    TMMWaveFile source;
    source.SetOutput(&trigger);
    trigger.SetOutput(&Encoder);
    source.Wave()->SetFileName(dir.File("tone.wav"));
    // The format must have come from the file through the trigger before anything is started.
    ASSERT_NE(Encoder.GetWaveFormat(), nullptr);
    trigger.Start();
    // The stop completes on this thread, so the wait has to pump its queue; blocking here would
    // keep closes at 0.
    ASSERT_TRUE(PumpUntil([&] { return closes > 0; }, 60000));
    // The encoder belongs to the caller and may be gone before the next run, so the trigger must
    // not keep its address.
    trigger.SetOutput(nullptr);
  }

  std::vector<std::string> Shown() {
    // Returns a copy made under the lock that the exception handler takes for its push_back.
    std::lock_guard<std::mutex> g(FLock);
    return shown;
  }

  TScratchDir dir;
  TMMTrigger trigger;
  int stops = 0, closes = 0;
  std::atomic<int> triggerErrors{0};

 private:
  std::mutex FLock;
  std::vector<std::string> shown;
};

TEST_F(MP3ChainTest, ATonePassesTheChainAsLameWouldEncodeIt) {
  for (int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    Tone(channels, 4.0);
    TMMMP3Encoder encoder;
    encoder.Bitrate = TMMBitrates::br192;
    encoder.CRC = encoder.Copyright = true;
    encoder.SetFileName(dir.File("chain.mp3"));
    std::vector<std::thread::id> threads;
    encoder.OnBufferReady = [&](TObject*, PMMWaveHdr) {
      // No lock is needed, because the list is read only after Run has returned and the chain has
      // closed.
      threads.push_back(std::this_thread::get_id());
    };
    Run(encoder);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(encoder.EncoderOpened());
    EXPECT_FALSE(encoder.WriteFailed());
    ASSERT_FALSE(threads.empty());
    for (auto id : threads) EXPECT_NE(id, TDispatcher::UIThreadID());

    ASSERT_EQ(RunProgram("/usr/bin/lame",
                         {"--quiet", "-t", "--cbr", "-b", "192", "-m", channels == 2 ? "s" : "m",
                          "-o", "-p", "-c", dir.File("tone.wav"), dir.File("lame.mp3")})
                  .ExitCode,
              0);
    const std::vector<uint8_t> ours = ReadBytes(dir.File("chain.mp3"));
    EXPECT_EQ(ours.size(), ReadBytes(dir.File("lame.mp3")).size());
    EXPECT_TRUE(ours == ReadBytes(dir.File("lame.mp3")));
  }
}

TEST_F(MP3ChainTest, RawAndWaveOutputsReadBackWithTheRateTheDurationAndTheTone) {
  for (int channels : {2, 1}) {
    const size_t pcmBytes = Tone(channels, 3.0).size();
    // A frame holds one 2-byte sample for each channel.
    const double frames = static_cast<double>(pcmBytes / (2 * channels));
    for (TMMFileType type : {TMMFileType::ftRAW, TMMFileType::ftWAV}) {
      const bool raw = type == TMMFileType::ftRAW;
      SCOPED_TRACE(testing::Message() << channels << " ch, " << (raw ? "raw" : "wav"));
      TMMMP3Encoder encoder;
      encoder.Bitrate = TMMBitrates::br112;
      encoder.Privat = encoder.Original = true;
      encoder.SetFileType(type);
      const std::string file = dir.File(raw ? "out.mp3" : "out.wav");
      encoder.SetFileName(file);
      Run(encoder);
      EXPECT_EQ(stops, 1);
      EXPECT_TRUE(Shown().empty());

      const TRunResult probe =
          RunProgram("/usr/bin/ffprobe",
                     {"-v", "error", "-show_entries",
                      "stream=codec_name,sample_rate,channels,bit_rate:format=duration,format_name",
                      "-of", "default=nw=1", file});
      const std::string& p = probe.Out;
      EXPECT_NE(p.find("codec_name=mp3\n"), std::string::npos) << p;
      EXPECT_NE(p.find("sample_rate=44100\n"), std::string::npos) << p;
      EXPECT_NE(p.find("channels=" + std::to_string(channels) + "\n"), std::string::npos) << p;
      EXPECT_NE(p.find("bit_rate=112000\n"), std::string::npos) << p;
      EXPECT_NE(p.find(raw ? "format_name=mp3\n" : "format_name=wav\n"), std::string::npos) << p;
      // The number is parsed from 9 characters on, the length of "duration="; stod stops at the
      // line end.
      const size_t at = p.find("duration=");
      ASSERT_NE(at, std::string::npos) << p;
      // The input plus the encoder's delay of 1105 samples, within one frame.
      EXPECT_NEAR(std::stod(p.substr(at + 9)), (frames + 1105) / 44100, 1152.0 / 44100);

      // The first frame carries the options.
      std::vector<uint8_t> bytes = ReadBytes(file);
      // In a WAVE file the MP3 stream is the content of the data chunk, so the first frame header
      // stands at its start.
      if (!raw) bytes = WaveData(bytes);
      TFrameHeader h;
      ASSERT_TRUE(ReadFrameHeader(bytes.data(), bytes.size(), h));
      EXPECT_EQ(h.Kbps, 112);
      EXPECT_EQ(h.Rate, 44100);
      // Mode 0 is stereo and 3 is mono.
      EXPECT_EQ(h.Mode, channels == 2 ? 0 : 3);
      EXPECT_TRUE(h.Private);
      EXPECT_TRUE(h.Original);
      EXPECT_FALSE(h.Copyright);
      EXPECT_FALSE(h.Crc);

      const std::vector<int16_t> pcm = DecodeWithMpg123(file);
      // pcmBytes / 4 is half the number of 16-bit samples that went in, enough to make the tone
      // measurements meaningful.
      ASSERT_GT(pcm.size(), pcmBytes / 4);
      EXPECT_NEAR(ToneAmplitude(pcm, channels, 0, 1000, 44100), 0.5, 0.05);
      // The other channel's tone must be absent, which shows that the channels were neither mixed
      // nor swapped.
      EXPECT_LT(ToneAmplitude(pcm, channels, 0, 1500, 44100), 0.01);
      if (channels == 2) {
        EXPECT_NEAR(ToneAmplitude(pcm, 2, 1, 1500, 44100), 0.5, 0.05);
        EXPECT_LT(ToneAmplitude(pcm, 2, 1, 1000, 44100), 0.01);
      }
    }
    // Both files hold the same stream.
    EXPECT_TRUE(WaveData(ReadBytes(dir.File("out.wav"))) == ReadBytes(dir.File("out.mp3")));
  }
}

TEST_F(MP3ChainTest, AFullDiskEndsTheRunWithTheEncodersError) {
  int queries = 0;
  SetDiskFreeSpaceFunc([&queries](const std::string&, uint64_t& free) {
    // Ten queries find 2^40 bytes free and later ones none, so the failure comes in mid-run, with
    // frames already in the file.
    free = ++queries <= 10 ? uint64_t(1) << 40 : 0;
    return true;
  });
  Tone(2, 6.0);
  TMMMP3Encoder encoder;
  encoder.SetFileName(dir.File("full.mp3"));
  std::atomic<int> encoderErrors{0};
  encoder.OnError = [&](TObject*, const std::string&) { ++encoderErrors; };
  // Run waits for the close, so this also shows that an error ends the chain instead of leaving it
  // hanging.
  Run(encoder);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(encoderErrors, 1);
  // The encoder reports its failure exactly once, while the trigger may raise its own event more
  // than once.
  EXPECT_GE(triggerErrors, 1);
  EXPECT_TRUE(encoder.WriteFailed());
  const std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Unable to write file"), std::string::npos) << shown[0];
  // What was written stays, and decodes.
  const std::vector<uint8_t> kept = ReadBytes(dir.File("full.mp3"));
  EXPECT_GT(kept.size(), 0u);
  EXPECT_GE(WalkFrames(kept).size(), 5u);
  EXPECT_FALSE(DecodeWithMpg123(dir.File("full.mp3")).empty());
}

// A WAVE_FORMAT_EXTENSIBLE file whose sub-format is PCM (16-bit stereo, as many tools
// write it) is the PCM it stands for: it encodes exactly like its plain twin.
TEST_F(MP3ChainTest, ExtensiblePcmWaveEncodesLikeItsPlainTwin) {
  const std::vector<uint8_t> pcm = Tone(2, 2.0);
  // The input is whatever tone.wav holds at the time of the call; the test replaces that file
  // between its two calls.
  auto encode = [&](const std::string& out) {
    TMMMP3Encoder encoder;
    encoder.SetFileName(dir.File(out));
    Run(encoder);
    EXPECT_EQ(stops, 1);
    // The text after << is evaluated only when the expectation fails, so front is not called on an
    // empty list.
    EXPECT_TRUE(Shown().empty()) << Shown().front();
    return ReadBytes(dir.File(out));
  };
  const std::vector<uint8_t> plain = encode("plain.mp3");

  std::vector<uint8_t> ext = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
                              ' ', 40, 0, 0, 0, 0xFE, 0xFF, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2,
                              0, 4, 0, 16, 0, 22, 0, 16, 0, 3, 0, 0, 0,
                              // KSDATAFORMAT_SUBTYPE_PCM
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00,
                              0xAA, 0x00, 0x38, 0x9B, 0x71, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  const uint32_t dataSize = static_cast<uint32_t>(pcm.size());
  // The length field is found from the end of the vector, so it must be filled in before the
  // samples are appended.
  std::memcpy(&ext[ext.size() - 4], &dataSize, 4);
  ext.insert(ext.end(), pcm.begin(), pcm.end());
  // The RIFF length leaves out the tag and the length field itself, 8 bytes together.
  const uint32_t riffSize = static_cast<uint32_t>(ext.size() - 8);
  std::memcpy(&ext[4], &riffSize, 4);
  WriteBytes(dir.File("tone.wav"), ext.data(), ext.size());
  const std::vector<uint8_t> twin = encode("twin.mp3");

  // Two empty files would compare as equal, so a real stream is required first.
  ASSERT_GT(plain.size(), 10000u);
  EXPECT_EQ(twin.size(), plain.size());
  EXPECT_TRUE(twin == plain);
}

}  // namespace
