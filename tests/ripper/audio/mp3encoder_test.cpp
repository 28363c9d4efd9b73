/*
 * Runs the MP3 encoder element through whole files and compares its bytes with lame, its headers
 * with the options set, and its audio with outside decoders. Spy functions stand between the
 * encoder and the real library and record their calls in gSpy, which SetUp clears and several
 * tests use to work out the expected file contents. TChain links a source to an encoder and drives
 * it in the order Open, Start, buffers, Stop, Close. Further tests cover refused formats, a
 * missing library, and writes that fail for lack of space or at a file-size limit. The replaced
 * openers and disk queries are process-wide, so TearDown takes them out again.
 */
#include "ripper/audio/mp3encoder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/codecs/bladeenc.h"
#include "platform/mm/mmio.h"
#include "platform/win/loader.h"
#include "ripper/audio/mmres.h"
#include "tests/support/mp3check.h"

namespace {

// ---- a spy over the real encoder library -----------------------------------------------

struct TSpyLog {
  // Counts samples over both channels: a full stereo chunk of 1152 frames appears as 2304.
  std::vector<uint32_t> EncodeSamples;  // samples of each encode call
  // The encoder writes once for each entry, so the first n entries add up to the file contents
  // after n writes.
  std::vector<uint32_t> Outputs;        // bytes each call produced (encode and flush)
  int Inits = 0, Deinits = 0, Closes = 0;
  bool FailInit = false;
} gSpy;

// Counts the attempt before it may fail. With FailInit set the real library is not called, so
// there is no stream that would need closing.
BE_ERR SpyInit(PBE_CONFIG c, uint32_t* s, uint32_t* o, PHBE_STREAM h) {
  ++gSpy.Inits;
  if (gSpy.FailInit) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  return beInitStream(c, s, o, h);
}
BE_ERR SpyEncode(HBE_STREAM h, uint32_t n, int16_t* p, uint8_t* o, uint32_t* w) {
  gSpy.EncodeSamples.push_back(n);
  const BE_ERR r = beEncodeChunk(h, n, p, o, w);
  // The byte count is read only after a successful call. Calls that merely fill the library's own
  // buffers give 0 and are left out, because they lead to no write.
  if (r == BE_ERR_SUCCESSFUL && *w > 0) gSpy.Outputs.push_back(*w);
  return r;
}
BE_ERR SpyDeinit(HBE_STREAM h, uint8_t* o, uint32_t* w) {
  ++gSpy.Deinits;
  const BE_ERR r = beDeinitStream(h, o, w);
  // The flushed bytes go to the file like any others, so they join the same list.
  if (r == BE_ERR_SUCCESSFUL && *w > 0) gSpy.Outputs.push_back(*w);
  return r;
}
BE_ERR SpyClose(HBE_STREAM h) {
  ++gSpy.Closes;
  return beCloseStream(h);
}

// Answers null for the entry named in Missing, which imitates a library that lacks it, and for
// names outside the list. beVersion goes straight to the real function and is not counted.
TEntryResolver SpyLookup(const std::string& Missing = "") {
  // Missing is captured by value, because the resolver is used after this call has returned.
  return [Missing](const char* name) -> void* {
    const std::string n = name;
    if (n == Missing) return nullptr;
    if (n == "beInitStream") return reinterpret_cast<void*>(&SpyInit);
    if (n == "beEncodeChunk") return reinterpret_cast<void*>(&SpyEncode);
    if (n == "beDeinitStream") return reinterpret_cast<void*>(&SpyDeinit);
    if (n == "beCloseStream") return reinterpret_cast<void*>(&SpyClose);
    if (n == "beVersion") return reinterpret_cast<void*>(&beVersion);
    return nullptr;
  };
}

// ---- the chain around the element ------------------------------------------------------

class TSource : public TMMDSPComponent {
 public:
  // The source supplies the format and the link but passes no buffers itself; Push hands them to
  // the encoder directly.
  TSource() { SetExposedLinks(false, true); }
};

// The defaults describe a plain case, 16-bit stereo at 44,100 Hz to a raw 128 kbit/s file, so each
// test states just what it changes.
struct TSetup {
  int Channels = 2;
  uint32_t Rate = 44100;
  int Bits = 16;
  TMMChannelMode Mode = TMMChannelMode::cmStereo;
  TMMBitrates Bitrate = TMMBitrates::br128;
  bool Copyright = false, Privat = false, CRC = false, Original = false;
  TMMFileType Type = TMMFileType::ftRAW;
};

// A source linked to an encoder, both set from Setup.
struct TChain {
  TSource Source;
  TMMMP3Encoder Encoder;
  // Nothing is opened here, so a test can still change the source's format or cut the link before
  // it calls Open.
  explicit TChain(const TSetup& s, const std::string& FileName) {
    const WAVEFORMATEX f = MakePCMFormat(s.Bits, s.Channels, static_cast<int>(s.Rate));
    Source.SetWaveFormat(&f);
    Source.SetOutput(&Encoder);
    Encoder.ChannelMode = s.Mode;
    Encoder.Bitrate = s.Bitrate;
    Encoder.Copyright = s.Copyright;
    Encoder.Privat = s.Privat;
    Encoder.CRC = s.CRC;
    Encoder.Original = s.Original;
    Encoder.SetFileType(s.Type);
    Encoder.SetFileName(FileName);
  }
  // Pushes Bytes in buffers of BufferBytes.
  void Push(const void* Bytes, size_t Count, size_t BufferBytes) {
    // One buffer serves all passes and is overwritten by the next one, so the encoder must have
    // taken what it needs when BufferReady returns.
    TMMWaveHdrPtr h = AllocWaveHdr(static_cast<int32_t>(BufferBytes));
    const auto* p = static_cast<const uint8_t*>(Bytes);
    for (size_t pos = 0; pos < Count; pos += BufferBytes) {
      const size_t n = std::min(BufferBytes, Count - pos);
      std::memcpy(h->lpData, p + pos, n);
      // The last buffer may be partly filled; dwBytesRecorded tells the encoder how much of it
      // counts.
      h->dwBytesRecorded = static_cast<DWORD>(n);
      Encoder.BufferReady(h.get());
    }
  }
  // An exception from a buffer leaves this method at once, so Stop and Close are not called. The
  // tests of failing writes look at the encoder in just that state.
  void Run(const std::vector<int16_t>& Pcm, size_t BufferBytes = 35280) {
    Encoder.Open();
    Encoder.Start();
    Push(Pcm.data(), Pcm.size() * 2, BufferBytes);
    Encoder.Stop();
    Encoder.Close();
  }
  // The message of the encoder error Open raises; "(opened)" when it opens.
  std::string OpenError() {
    // Other kinds of exception are not caught and fail the test.
    try {
      Encoder.Open();
    } catch (const EMMMP3EncoderError& e) {
      return e.Message();
    }
    return "(opened)";
  }
  // The message of the encoder error Run raises; empty when it raises none.
  std::string RunError(const std::vector<int16_t>& Pcm) {
    try {
      Run(Pcm);
    } catch (const EMMMP3EncoderError& e) {
      return e.Message();
    }
    return "";
  }
};

// Interleaved sine at half of full scale; the right channel at 1.5 times the frequency.
std::vector<int16_t> Tone(int Channels, int Frames, double Freq = 1000, double Rate = 44100) {
  std::vector<int16_t> pcm(static_cast<size_t>(Frames) * Channels);
  for (int i = 0; i < Frames; ++i)
    for (int c = 0; c < Channels; ++c)
      pcm[static_cast<size_t>(i) * Channels + c] =
          static_cast<int16_t>(16384 * std::sin(2 * M_PI * Freq * (1 + 0.5 * c) * i / Rate));
  return pcm;
}

// A tone made by sox, undithered: 1000 Hz left (and 1500 Hz right) at -6 dB, written as
// tone.wav; gives its samples.
std::vector<int16_t> SoxTone(const TScratchDir& Dir, int Channels, double Seconds,
                             uint32_t Rate = 44100);

// Gives ffprobe's key=value lines as a map; a key that was not printed reads as an empty text and
// fails the comparison. The bit rate is asked of the stream and the duration of the container, so
// no key is printed twice with different meanings.
std::map<std::string, std::string> Probe(const std::string& Path) {
  const TRunResult r =
      RunProgram("/usr/bin/ffprobe",
                 {"-v", "error", "-show_entries",
                  "stream=codec_name,sample_rate,channels,bit_rate:format=duration,format_name",
                  "-of", "default=nw=1", Path});
  std::map<std::string, std::string> m;
  std::istringstream lines(r.Out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The chunks of a RIFF WAVE file, in order.
struct TChunk {
  std::string Id;
  std::vector<uint8_t> Data;
};
// RiffLength is written only when the RIFF and WAVE tags are present; otherwise the caller's value
// stays and the list is empty.
std::vector<TChunk> RiffChunks(const std::vector<uint8_t>& f, uint32_t* RiffLength = nullptr) {
  std::vector<TChunk> chunks;
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
      std::memcmp(f.data() + 8, "WAVE", 4) != 0)
    return chunks;
  if (RiffLength) *RiffLength = LE32(f.data() + 4);
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    const uint32_t len = LE32(f.data() + pos + 4);
    // A chunk that runs past the end of the file is not returned, so a file that was cut short
    // shows up as a lower chunk count.
    if (pos + 8 + len > f.size()) break;
    chunks.push_back({std::string(reinterpret_cast<const char*>(f.data() + pos), 4),
                      std::vector<uint8_t>(f.begin() + pos + 8, f.begin() + pos + 8 + len)});
    // An odd length is followed by a pad byte that the length does not include.
    pos += 8 + len + (len & 1);
  }
  return chunks;
}

std::vector<int16_t> SoxTone(const TScratchDir& Dir, int Channels, double Seconds, uint32_t Rate) {
  // tone.wav stays in Dir after the call, so lame can encode the very samples that the test pushes
  // through the encoder.
  std::vector<std::string> args = {
      "-D",  "-n", "-r",     std::to_string(Rate), "-c",    std::to_string(Channels), "-b",
      "16",  "-e", "signed", Dir.File("tone.wav"), "synth", std::to_string(Seconds),  "sine",
      "1000"};
  if (Channels == 2) args.insert(args.end(), {"sine", "1500"});
  args.insert(args.end(), {"gain", "-6"});
  EXPECT_EQ(RunProgram("/usr/bin/sox", args).ExitCode, 0);
  for (const TChunk& c : RiffChunks(ReadBytes(Dir.File("tone.wav")))) {
    if (c.Id != "data") continue;
    std::vector<int16_t> pcm(c.Data.size() / 2);
    std::memcpy(pcm.data(), c.Data.data(), pcm.size() * 2);
    return pcm;
  }
  ADD_FAILURE() << "sox made no tone";
  return {};
}

class MP3EncoderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The log is global, so calls from an earlier test would otherwise be counted here.
    gSpy = TSpyLog();
    // Makes the library loader resolve its entries to the spies, which pass the calls on to the
    // real encoder.
    SetBladeEncOpener([](const char*) { return SpyLookup(); });
  }
  void TearDown() override {
    // Order does not matter here, but all three must go: the disk query may refer to locals of the
    // finished test.
    ResetLibraryOverrides();
    SetBladeEncOpener({});
    SetDiskFreeSpaceFunc({});
  }
  TScratchDir Dir;
};

// ---- output bytes ----------------------------------------------------------------------

TEST_F(MP3EncoderTest, RawOutputMatchesTheLameProgram) {
  struct Row {
    TSetup setup;
    std::vector<std::string> options;
  };
  TSetup plain;
  TSetup flagged;
  flagged.Bitrate = TMMBitrates::br192;
  flagged.Copyright = flagged.CRC = flagged.Original = true;
  TSetup mono;
  mono.Channels = 1;
  mono.Bitrate = TMMBitrates::br64;
  TSetup at48k;
  at48k.Rate = 48000;
  at48k.Bitrate = TMMBitrates::br320;
  const Row rows[] = {
      {plain, {"-b", "128", "-m", "s", "-o"}},
      {flagged, {"-b", "192", "-m", "s", "-p", "-c"}},
      {mono, {"-b", "64", "-m", "m", "-o"}},
      {at48k, {"-b", "320", "-m", "s", "-o"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options[1]);
    const std::vector<int16_t> pcm = SoxTone(Dir, r.setup.Channels, 2.5, r.setup.Rate);
    ASSERT_FALSE(pcm.empty());
    TChain chain(r.setup, Dir.File("ours.mp3"));
    chain.Run(pcm);
    // lame reads the same samples from the WAVE file.
    std::vector<std::string> args = {"--quiet", "-t", "--cbr"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {Dir.File("tone.wav"), Dir.File("lame.mp3")});
    ASSERT_EQ(RunProgram("/usr/bin/lame", args).ExitCode, 0);
    const std::vector<uint8_t> ours = ReadBytes(Dir.File("ours.mp3"));
    const std::vector<uint8_t> theirs = ReadBytes(Dir.File("lame.mp3"));
    // Without this, two empty files would pass as a match.
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
  }
}

TEST_F(MP3EncoderTest, BufferSizesDoNotChangeTheOutput) {
  const std::vector<int16_t> pcm = Tone(2, 44100);
  TChain whole(TSetup(), Dir.File("whole.mp3"));
  // One buffer holds all 176400 bytes and gives the reference that no split may change.
  whole.Run(pcm, pcm.size() * 2);
  const std::vector<uint8_t> expected = ReadBytes(Dir.File("whole.mp3"));
  ASSERT_GT(expected.size(), 10000u);
  // Smaller than a chunk, exactly one chunk, the trigger's size, odd sizes that split samples.
  for (size_t size : {100u, 4608u, 35280u, 1001u, 4609u}) {
    SCOPED_TRACE(size);
    TChain chain(TSetup(), Dir.File("part.mp3"));
    chain.Run(pcm, size);
    EXPECT_TRUE(ReadBytes(Dir.File("part.mp3")) == expected);
  }
}

TEST_F(MP3EncoderTest, TheFreeSpaceIsAskedOnlyWhenItsLastAnswerIsUsedUp) {
  for (TMMFileType type : {TMMFileType::ftRAW, TMMFileType::ftWAV}) {
    SCOPED_TRACE(type == TMMFileType::ftRAW ? "raw" : "wav");
    gSpy = TSpyLog();
    TSetup s;
    s.Type = type;
    TChain chain(s, Dir.File("long.mp3"));
    // The counter runs for the whole process, so only the difference belongs to this run.
    const uint64_t before = DiskFreeSpaceQueries();
    // Twenty seconds are 882000 frames, about 765 MP3 frames. One query for each write would be
    // far above the limit of three.
    chain.Run(Tone(2, 44100 * 20));
    const uint64_t asked = DiskFreeSpaceQueries() - before;
    EXPECT_GT(gSpy.Outputs.size(), 100u);  // as many writes
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 3u);
    EXPECT_FALSE(chain.Encoder.WriteFailed());
  }
}

// The trace in bytes: 4000 wait, 608 more complete the first 4608, the next 4608 are a chunk of
// their own, and 3 remain until Stop.
TEST_F(MP3EncoderTest, WholeChunksGoStraightToTheLibraryAndTheTailAtStop) {
  TChain chain(TSetup(), Dir.File("a.mp3"));
  chain.Encoder.Open();
  chain.Encoder.Start();
  const std::vector<int16_t> pcm = Tone(2, 1152 * 3);
  // Less than a chunk: nothing encoded yet.
  chain.Push(pcm.data(), 4000, 4000);
  EXPECT_TRUE(gSpy.EncodeSamples.empty());
  // Completes the first chunk, then one whole chunk, then 3 bytes stay behind.
  chain.Push(reinterpret_cast<const uint8_t*>(pcm.data()) + 4000, 608 + 4608 + 3, 608 + 4608 + 3);
  // 4608 bytes are 2304 samples of 2 bytes, counted over both channels.
  EXPECT_EQ(gSpy.EncodeSamples, (std::vector<uint32_t>{2304, 2304}));
  chain.Encoder.Stop();
  // The 3 bytes make one sample.
  EXPECT_EQ(gSpy.EncodeSamples, (std::vector<uint32_t>{2304, 2304, 1}));
  // Stop flushes the stream, while the library's handle is given back only by Close.
  EXPECT_EQ(gSpy.Deinits, 1);
  chain.Encoder.Close();
  EXPECT_EQ(gSpy.Closes, 1);
  EXPECT_FALSE(chain.Encoder.EncoderOpened());
}

// ---- frame headers ---------------------------------------------------------------------

TEST_F(MP3EncoderTest, OptionsReachEveryFrameHeader) {
  // The first row sets no flag and the next four set one each, so an option that lands in the
  // wrong header bit shows up. With one input channel the header says mono whatever the mode is,
  // and cmMono does not mix two channels down.
  struct Row {
    int channels;
    TMMChannelMode mode;
    bool copyright, privat, crc, original;
    int headerMode;  // 0 stereo, 2 dual channel, 3 mono
  } rows[] = {
      {2, TMMChannelMode::cmStereo, false, false, false, false, 0},
      {2, TMMChannelMode::cmStereo, true, false, false, false, 0},
      {2, TMMChannelMode::cmStereo, false, true, false, false, 0},
      {2, TMMChannelMode::cmStereo, false, false, true, false, 0},
      {2, TMMChannelMode::cmStereo, false, false, false, true, 0},
      {2, TMMChannelMode::cmDualChannel, true, true, true, true, 2},
      {2, TMMChannelMode::cmMono, false, true, false, true, 0},  // two channels stay stereo
      {1, TMMChannelMode::cmStereo, true, false, true, false, 3},
      {1, TMMChannelMode::cmDualChannel, false, false, false, false, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << r.channels << " ch, mode " << static_cast<int>(r.mode) << ", flags "
                 << r.copyright << r.privat << r.crc << r.original);
    TSetup s;
    s.Channels = r.channels;
    s.Mode = r.mode;
    s.Copyright = r.copyright;
    s.Privat = r.privat;
    s.CRC = r.crc;
    s.Original = r.original;
    TChain chain(s, Dir.File("h.mp3"));
    // Half a second gives about 19 MP3 frames, so the check for more than 5 proves that the loop
    // below has something to look at.
    chain.Run(Tone(r.channels, 22050));
    bool clean = false;
    const std::vector<TFrameHeader> frames = WalkFrames(ReadBytes(Dir.File("h.mp3")), &clean);
    ASSERT_TRUE(clean);
    ASSERT_GT(frames.size(), 5u);
    for (const TFrameHeader& f : frames) {
      ASSERT_EQ(f.Mode, r.headerMode);
      ASSERT_EQ(f.Copyright, r.copyright);
      ASSERT_EQ(f.Private, r.privat);
      ASSERT_EQ(f.Crc, r.crc);
      ASSERT_EQ(f.Original, r.original);
    }
    EXPECT_EQ(Probe(Dir.File("h.mp3"))["channels"], std::to_string(r.channels));
  }
}

TEST_F(MP3EncoderTest, EveryBitRateOfTheTable) {
  const std::pair<TMMBitrates, int> table[] = {
      {TMMBitrates::br32, 32},   {TMMBitrates::br40, 40},   {TMMBitrates::br48, 48},
      {TMMBitrates::br56, 56},   {TMMBitrates::br64, 64},   {TMMBitrates::br80, 80},
      {TMMBitrates::br96, 96},   {TMMBitrates::br112, 112}, {TMMBitrates::br128, 128},
      {TMMBitrates::br160, 160}, {TMMBitrates::br192, 192}, {TMMBitrates::br224, 224},
      {TMMBitrates::br256, 256}, {TMMBitrates::br320, 320}};
  {
    // The scope closes this encoder before the chains are built; it only shows the values a new
    // one starts with.
    TMMMP3Encoder defaults;
    EXPECT_EQ(defaults.Bitrate, TMMBitrates::br128);
    EXPECT_EQ(defaults.ChannelMode, TMMChannelMode::cmStereo);
    EXPECT_EQ(defaults.GetFileType(), TMMFileType::ftRAW);
    EXPECT_FALSE(defaults.Copyright || defaults.Privat || defaults.CRC || defaults.Original);
  }
  TSetup s;
  for (const auto& [value, kbps] : table) {
    SCOPED_TRACE(kbps);
    EXPECT_EQ(BitrateKbps(value), kbps);
    s.Bitrate = value;
    TChain chain(s, Dir.File("b.mp3"));
    chain.Run(Tone(2, 11025));
    bool clean = false;
    const std::vector<TFrameHeader> frames = WalkFrames(ReadBytes(Dir.File("b.mp3")), &clean);
    ASSERT_TRUE(clean);
    // The checks in the loop would pass without having run if there were no frames.
    ASSERT_FALSE(frames.empty());
    for (const TFrameHeader& f : frames) {
      ASSERT_EQ(f.Kbps, kbps);
      ASSERT_EQ(f.Rate, 44100);
    }
    EXPECT_EQ(Probe(Dir.File("b.mp3"))["bit_rate"], std::to_string(kbps * 1000));
  }
}

// ---- outside readers -------------------------------------------------------------------

TEST_F(MP3EncoderTest, RawAndWaveOutputsReadBackWithRateDurationAndTone) {
  for (int channels : {1, 2}) {
    for (TMMFileType type : {TMMFileType::ftRAW, TMMFileType::ftWAV}) {
      SCOPED_TRACE(testing::Message()
                   << channels << " ch, " << (type == TMMFileType::ftRAW ? "raw" : "wav"));
      const std::vector<int16_t> pcm = SoxTone(Dir, channels, 3.0);
      TSetup s;
      s.Channels = channels;
      s.Type = type;
      s.Bitrate = TMMBitrates::br160;
      const std::string file = Dir.File(type == TMMFileType::ftRAW ? "t.mp3" : "t.wav");
      TChain chain(s, file);
      chain.Run(pcm);

      std::map<std::string, std::string> p = Probe(file);
      EXPECT_EQ(p["codec_name"], "mp3");
      EXPECT_EQ(p["sample_rate"], "44100");
      EXPECT_EQ(p["channels"], std::to_string(channels));
      EXPECT_EQ(p["bit_rate"], "160000");
      EXPECT_EQ(p["format_name"], type == TMMFileType::ftRAW ? "mp3" : "wav");
      // The stream holds the input plus the encoder's delay of 1105 samples, within a frame.
      const double frames = static_cast<double>(pcm.size() / channels);
      // For 3 seconds: (132300 + 1105) / 44100 is about 3.025, with 0.026 allowed either way.
      EXPECT_NEAR(std::stod(p["duration"]), (frames + 1105) / 44100, 1152.0 / 44100);

      const std::vector<int16_t> decoded = DecodeWithMpg123(file);
      // Asks for at least half of the samples that went in, so the tone is measured over enough
      // audio.
      ASSERT_GT(decoded.size(), pcm.size() / 2);
      const int outChannels = channels;  // mpg123 keeps the stream's channels
      // sox's -6 dB is 0.501 of full scale.
      EXPECT_NEAR(ToneAmplitude(decoded, outChannels, 0, 1000, 44100), 0.5, 0.05);
      // 1500 Hz belongs to the right channel and must not leak into the left, nor appear in a mono
      // file.
      EXPECT_LT(ToneAmplitude(decoded, outChannels, 0, 1500, 44100), 0.01);
      if (channels == 2) {
        EXPECT_NEAR(ToneAmplitude(decoded, 2, 1, 1500, 44100), 0.5, 0.05);
        EXPECT_LT(ToneAmplitude(decoded, 2, 1, 1000, 44100), 0.01);
      }
    }
  }
}

TEST_F(MP3EncoderTest, WaveOutputHoldsTheLayer3FormatTheStreamAndItsSampleCount) {
  struct Row {
    int channels;
    uint32_t rate;
    TMMBitrates bitrate;
    // Bytes per second are the bit rate divided by 8, so 128000 gives 16000.
    uint32_t avg;
    // The whole part of 144 * bit rate / sample rate. For 128000 at 44,100 Hz that is 417.96,
    // hence 417.
    uint16_t blockSize;
  } rows[] = {
      {2, 44100, TMMBitrates::br128, 16000, 417}, {2, 48000, TMMBitrates::br128, 16000, 384},
      {1, 32000, TMMBitrates::br128, 16000, 576}, {2, 44100, TMMBitrates::br320, 40000, 1044},
      {1, 44100, TMMBitrates::br32, 4000, 104},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.channels << " ch " << r.rate << " Hz " << r.avg);
    TSetup s;
    s.Channels = r.channels;
    s.Rate = r.rate;
    s.Bitrate = r.bitrate;
    const std::vector<int16_t> pcm = Tone(r.channels, static_cast<int>(r.rate), 440, r.rate);

    TChain raw(s, Dir.File("r.mp3"));
    raw.Run(pcm);
    s.Type = TMMFileType::ftWAV;
    // The raw run also filled the log; the sample count below must be worked out from the writes
    // of the WAVE run alone.
    gSpy.Outputs.clear();
    TChain wav(s, Dir.File("w.wav"));
    wav.Run(pcm);

    const std::vector<uint8_t> file = ReadBytes(Dir.File("w.wav"));
    uint32_t riffLength = 0;
    const std::vector<TChunk> chunks = RiffChunks(file, &riffLength);
    // The sample count follows the data, in contrast to the more usual place before it.
    ASSERT_EQ(chunks.size(), 3u);
    // The RIFF length does not count the 8 bytes of its own tag and length field.
    EXPECT_EQ(riffLength, file.size() - 8);
    EXPECT_EQ(chunks[0].Id, "fmt ");
    EXPECT_EQ(chunks[1].Id, "data");
    EXPECT_EQ(chunks[2].Id, "fact");

    const std::vector<uint8_t>& fmt = chunks[0].Data;
    // 18 bytes of WAVEFORMATEX and 12 of MP3 extension. Padding inside the structure would change
    // this size and shift the fields behind it.
    ASSERT_EQ(fmt.size(), 30u);
    EXPECT_EQ(LE16(&fmt[0]), 85);
    EXPECT_EQ(LE16(&fmt[2]), r.channels);
    EXPECT_EQ(LE32(&fmt[4]), r.rate);
    EXPECT_EQ(LE32(&fmt[8]), r.avg);
    EXPECT_EQ(LE16(&fmt[12]), 1);   // block align
    EXPECT_EQ(LE16(&fmt[14]), 0);   // bits per sample
    EXPECT_EQ(LE16(&fmt[16]), 12);  // cbSize
    EXPECT_EQ(LE16(&fmt[18]), 1);   // MPEG
    EXPECT_EQ(LE32(&fmt[20]), 2u);  // padding off
    EXPECT_EQ(LE16(&fmt[24]), r.blockSize);
    EXPECT_EQ(LE16(&fmt[26]), 1);
    EXPECT_EQ(LE16(&fmt[28]), 1393);
    TMPEGLayer3WaveFormat made =
        MakeMP3WaveFormat(r.rate, BitrateKbps(r.bitrate) * 1000, r.channels);
    EXPECT_EQ(std::memcmp(&made, fmt.data(), 30), 0);

    EXPECT_TRUE(chunks[1].Data == ReadBytes(Dir.File("r.mp3")));
    // The count sums each write converted to samples, rounded to the nearest.
    uint64_t expected = 0;
    // Adding half the divisor rounds to the nearest. A write of 417 bytes at 16000 bytes per
    // second is 1149.35 samples and counts as 1149. Because each write is rounded by itself, the
    // sum may differ from converting the total length once.
    for (uint32_t n : gSpy.Outputs) expected += (uint64_t(n) * r.rate * 2 + r.avg) / (2 * r.avg);
    ASSERT_EQ(chunks[2].Data.size(), 4u);
    EXPECT_EQ(LE32(chunks[2].Data.data()), expected);
  }
}

TEST_F(MP3EncoderTest, AnOddDataLengthGetsItsPadByte) {
  // 32 kbit/s at 44.1 kHz gives frames of 104 and 105 bytes, so odd totals are common.
  TSetup s;
  s.Channels = 1;
  s.Bitrate = TMMBitrates::br32;
  s.Type = TMMFileType::ftWAV;
  bool sawOdd = false;
  // Adds one MP3 frame of input at a time until the data length comes out odd, then stops. sawOdd
  // makes the test fail if that does not happen within seven tries.
  for (int frames = 1152; frames < 1152 * 8 && !sawOdd; frames += 1152) {
    TChain chain(s, Dir.File("o.wav"));
    chain.Run(Tone(1, frames));
    const std::vector<uint8_t> file = ReadBytes(Dir.File("o.wav"));
    // The data length stands at 12 + 8 + 30 + 4 = 54, after the RIFF header, the fmt chunk and the
    // data tag; the data itself starts at 58.
    const uint32_t dataLength = LE32(file.data() + 54);
    if (dataLength % 2 == 0) continue;
    sawOdd = true;
    // Behind the data come one pad byte and the fact chunk, 8 bytes of header and 4 of content.
    EXPECT_EQ(file.size(), 58 + dataLength + 1 + 12u);
    EXPECT_EQ(file[58 + dataLength], 0);
    EXPECT_EQ(std::memcmp(file.data() + 58 + dataLength + 1, "fact", 4), 0);
    EXPECT_EQ(RiffChunks(file).size(), 3u);
  }
  EXPECT_TRUE(sawOdd);
}

// ---- refusals and setters --------------------------------------------------------------

TEST_F(MP3EncoderTest, RefusesInputItCannotEncode) {
  struct Row {
    const char* what;
    int bits, channels;
    uint32_t rate;
  } rows[] = {
      {"8 bit", 8, 2, 44100},
      {"22050 Hz", 16, 2, 22050},
      {"11025 Hz mono", 16, 1, 11025},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TSetup s;
    s.Bits = r.bits;
    s.Channels = r.channels;
    s.Rate = r.rate;
    TChain chain(s, Dir.File("x.mp3"));
    EXPECT_EQ(chain.OpenError(), "Unsupported Input Format");
    EXPECT_FALSE(chain.Encoder.EncoderOpened());
    // A refused input must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("x.mp3")));
    // Close is allowed after an Open that failed.
    chain.Encoder.Close();
  }
  // A format that is not PCM at all.
  TChain chain(TSetup(), Dir.File("x.mp3"));
  TMPEGLayer3WaveFormat mp3 = MakeMP3WaveFormat(44100, 128000, 2);
  // The link already exists, so this shows that Open judges the format the source has at that
  // moment, not the one it had when it was linked.
  chain.Source.SetWaveFormat(&mp3.wfx);
  EXPECT_THROW(chain.Encoder.Open(), EMMMP3EncoderError);
}

// A missing precondition is not an error here: Open returns quietly, the encoder stays closed, and
// neither a file nor a library stream comes into being.
TEST_F(MP3EncoderTest, WithoutANameAFormatOrAnInputOpenDoesNothing) {
  {
    TChain chain(TSetup(), "");
    chain.Encoder.Open();
    EXPECT_FALSE(chain.Encoder.EncoderOpened());
    chain.Encoder.Start();
    // Runs all steps on the encoder that did not open; none of them may throw.
    chain.Run(Tone(2, 4608));  // buffers pass without effect
    EXPECT_EQ(gSpy.Inits, 0);
  }
  {
    TChain chain(TSetup(), Dir.File("n.mp3"));
    chain.Source.SetOutput(nullptr);  // no input
    chain.Encoder.Open();
    EXPECT_FALSE(chain.Encoder.EncoderOpened());
  }
  {
    TMMMP3Encoder lone;  // neither format nor input
    lone.SetFileName(Dir.File("n.mp3"));
    lone.Open();
    EXPECT_FALSE(lone.EncoderOpened());
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.File("n.mp3")));
  EXPECT_EQ(gSpy.Inits, 0);
}

// The name and type are fixed by the open file, so a different value is refused with an exception,
// while setting the same value again is harmless.
TEST_F(MP3EncoderTest, NameAndTypeCannotChangeWhileOpen) {
  TChain chain(TSetup(), Dir.File("s.mp3"));
  chain.Encoder.Open();
  ASSERT_TRUE(chain.Encoder.EncoderOpened());
  // The same values pass.
  EXPECT_NO_THROW(chain.Encoder.SetFileName(Dir.File("s.mp3")));
  EXPECT_NO_THROW(chain.Encoder.SetFileType(TMMFileType::ftRAW));
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0)
        chain.Encoder.SetFileName(Dir.File("other.mp3"));
      else
        chain.Encoder.SetFileType(TMMFileType::ftWAV);
      // Reached only if the setter did not throw.
      ADD_FAILURE() << "changed while open";
    } catch (const EMMMP3EncoderError& e) {
      EXPECT_EQ(e.Message(), "Change to property while device was open");
    }
  }
  // A refused change must leave the old value in place.
  EXPECT_EQ(chain.Encoder.GetFileName(), Dir.File("s.mp3"));
  EXPECT_EQ(chain.Encoder.GetFileType(), TMMFileType::ftRAW);
  chain.Encoder.Close();
  chain.Encoder.SetFileType(TMMFileType::ftWAV);
  EXPECT_EQ(chain.Encoder.GetFileType(), TMMFileType::ftWAV);
}

TEST_F(MP3EncoderTest, AnOldFileOfTheNameIsReplaced) {
  WriteBytes(Dir.File("old.mp3"), "previous contents that are longer than nothing", 46);
  // The link is made before its target exists, which the system permits; the target gets its 4
  // bytes on the next line.
  std::filesystem::create_symlink(Dir.File("target"), Dir.File("link.mp3"));
  WriteBytes(Dir.File("target"), "keep", 4);
  for (const char* name : {"old.mp3", "link.mp3"}) {
    SCOPED_TRACE(name);
    TChain chain(TSetup(), Dir.File(name));
    chain.Encoder.Open();
    chain.Encoder.Close();  // nothing pushed: an empty stream
    EXPECT_FALSE(std::filesystem::is_symlink(Dir.File(name)));
    const std::vector<uint8_t> b = ReadBytes(Dir.File(name));
    bool clean = false;
    // Remains of the old text would not parse as MP3 frames.
    WalkFrames(b, &clean);
    EXPECT_TRUE(clean);
  }
  EXPECT_EQ(ReadBytes(Dir.File("target")).size(), 4u);  // a link is replaced, never followed
}

// The file is created before the library stream is started. A bad path therefore never reaches the
// library, and a stream that fails to start requires the new file to be removed again.
TEST_F(MP3EncoderTest, FailuresToCreateOrToStartAStreamLeaveNothingOpen) {
  {
    TChain chain(TSetup(), Dir.File("no/such/folder/x.mp3"));
    EXPECT_EQ(chain.OpenError(), "Unable to create file '" + Dir.File("no/such/folder/x.mp3") +
                                     "': " + std::strerror(ENOENT));
    EXPECT_FALSE(chain.Encoder.EncoderOpened());
    EXPECT_EQ(gSpy.Inits, 0);
  }
  for (TMMFileType type : {TMMFileType::ftRAW, TMMFileType::ftWAV}) {
    gSpy.FailInit = true;
    TSetup s;
    s.Type = type;
    TChain chain(s, Dir.File("i.mp3"));
    EXPECT_EQ(chain.OpenError(), "Unable to initialize stream");
    EXPECT_FALSE(chain.Encoder.EncoderOpened());
    EXPECT_FALSE(std::filesystem::exists(Dir.File("i.mp3")));
    // Changing the name is possible again, and a later open works.
    gSpy.FailInit = false;
    // The name can be set only on a closed encoder, so this also shows that the failed Open left
    // no open state.
    chain.Encoder.SetFileName(Dir.File("j.mp3"));
    chain.Run(Tone(2, 4608));
    EXPECT_GT(ReadBytes(Dir.File("j.mp3")).size(), 0u);
  }
}

TEST_F(MP3EncoderTest, WithoutTheLibraryOpenFailsWithTheLibraryMessage) {
  const std::string expected = std::string("Unable to load Blade Encoder DLL\n\r") +
                               "You can download the BladeEncoder at:\n\r" +
                               BladeEncDownloadAddress;
  // Not finding the library and finding one without a needed entry give the same message.
  struct Row {
    const char* what;
    TLibraryOpener opener;
  } rows[] = {
      {"not installed", {}},
      {"no encode entry", [](const char*) { return SpyLookup("beEncodeChunk"); }},
  };
  // Without an opener the library is looked up by name, so the first row needs the name hidden.
  HideLibrary("BLADEENC.DLL");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetBladeEncOpener(r.opener);
    TChain chain(TSetup(), Dir.File("l.mp3"));
    EXPECT_EQ(chain.OpenError(), expected);
    EXPECT_FALSE(chain.Encoder.EncoderOpened());
    EXPECT_FALSE(std::filesystem::exists(Dir.File("l.mp3")));
  }
  ResetLibraryOverrides();
  // The unused version entry may be missing.
  SetBladeEncOpener([](const char*) { return SpyLookup("beVersion"); });
  TChain chain(TSetup(), Dir.File("v.mp3"));
  EXPECT_NO_THROW(chain.Run(Tone(2, 4608)));
}

TEST_F(MP3EncoderTest, TheLibraryIsLoadedByItsName) {
  // Takes out the spy that SetUp installed, so the loader has to find the real library.
  SetBladeEncOpener({});
  ASSERT_FALSE(FindLibrary("BLADEENC.DLL").empty());
  ASSERT_TRUE(LoadBladeEnc());
  EXPECT_TRUE(BladeEnc().Complete());
  TChain chain(TSetup(), Dir.File("d.mp3"));
  chain.Run(Tone(2, 4608));
  bool clean = false;
  EXPECT_FALSE(WalkFrames(ReadBytes(Dir.File("d.mp3")), &clean).empty());
  EXPECT_TRUE(clean);
  // Loaded once, it stays bound even when the name would no longer be found.
  HideLibrary("BLADEENC.DLL");
  EXPECT_TRUE(LoadBladeEnc());
  ResetLibraryOverrides();
}

// ---- a write that fails ----------------------------------------------------------------

TEST_F(MP3EncoderTest, AFullDiskIsReportedAndTheFileKeepsWhatWasWritten) {
  // The same failure is run for both file types, because a WAVE file still has to be completed
  // after it.
  for (TMMFileType type : {TMMFileType::ftRAW, TMMFileType::ftWAV}) {
    SCOPED_TRACE(type == TMMFileType::ftRAW ? "raw" : "wav");
    gSpy = TSpyLog();
    int queries = 0;
    std::string queried;
    // The query refers to locals of this pass, so it is removed again before the pass ends. A
    // frame at 128 kbit/s takes 417 or 418 bytes, more than the 100 left above the 10240 held in
    // reserve.
    SetDiskFreeSpaceFunc([&](const std::string& path, uint64_t& free) {
      queried = path;
      // Room for four writes, then less than one frame and the reserve.
      free = ++queries <= 4 ? uint64_t(1) << 40 : 10240 + 100;
      return true;
    });
    TSetup s;
    s.Type = type;
    const std::string file = Dir.File(type == TMMFileType::ftRAW ? "f.mp3" : "f.wav");
    TChain chain(s, file);
    std::vector<std::string> errors;
    chain.Encoder.OnError = [&](TObject* sender, const std::string& text) {
      EXPECT_EQ(sender, &chain.Encoder);
      errors.push_back(text);
    };
    const std::vector<int16_t> pcm = Tone(2, 44100 * 2);
    chain.Encoder.Open();
    chain.Encoder.Start();
    std::string raised;
    try {
      // The write happens inside BufferReady, so the exception reaches whoever pushes the buffer.
      chain.Push(pcm.data(), pcm.size() * 2, 35280);
    } catch (const EMMMP3EncoderError& e) {
      raised = e.Message();
    }
    const std::string text = "Unable to write file '" + file + "': " + std::strerror(ENOSPC);
    EXPECT_EQ(raised, text);
    // The event and the exception carry the same text, and the event comes once.
    EXPECT_EQ(errors, std::vector<std::string>{text});
    EXPECT_EQ(queried, Dir.Path());  // the folder of the file
    EXPECT_TRUE(chain.Encoder.WriteFailed());
    // The failure itself shuts the encoder down, before Stop or Close is called.
    EXPECT_FALSE(chain.Encoder.EncoderOpened());
    EXPECT_FALSE(chain.Encoder.EncoderStarted());
    // Later buffers and steps pass quietly; the file may be renamed now.
    const size_t calls = gSpy.EncodeSamples.size();
    EXPECT_NO_THROW(chain.Push(pcm.data(), 35280, 35280));
    // No further call reaches the library: later buffers are not encoded at all.
    EXPECT_EQ(gSpy.EncodeSamples.size(), calls);
    EXPECT_NO_THROW(chain.Encoder.Stop());
    EXPECT_NO_THROW(chain.Encoder.Close());
    // Permitted without a successful Close, because the failure has already ended the open state.
    EXPECT_NO_THROW(chain.Encoder.SetFileName(Dir.File("next.mp3")));
    EXPECT_EQ(errors.size(), 1u);

    // The file holds the four writes that had room, and reads back.
    ASSERT_GE(gSpy.Outputs.size(), 5u);
    const uint64_t kept =
        uint64_t(gSpy.Outputs[0]) + gSpy.Outputs[1] + gSpy.Outputs[2] + gSpy.Outputs[3];
    const std::vector<uint8_t> b = ReadBytes(file);
    if (type == TMMFileType::ftRAW) {
      EXPECT_EQ(b.size(), kept);
    } else {
      const std::vector<TChunk> chunks = RiffChunks(b);
      // All three chunks are present, so the WAVE file was completed in spite of the failed write.
      ASSERT_EQ(chunks.size(), 3u);
      EXPECT_EQ(chunks[1].Data.size(), kept);
    }
    EXPECT_FALSE(DecodeWithMpg123(file).empty());

    // The next run starts clean.
    SetDiskFreeSpaceFunc({});
    // The same encoder is used again; WriteFailed must be cleared by the new run.
    chain.Run(Tone(2, 4608));
    EXPECT_FALSE(chain.Encoder.WriteFailed());
  }
}

// A query that cannot be answered is treated like a full disk, so the encoder does not write on
// without knowing.
TEST_F(MP3EncoderTest, AFailedFreeSpaceQueryFailsTheWrite) {
  SetDiskFreeSpaceFunc([](const std::string&, uint64_t&) { return false; });
  TChain chain(TSetup(), Dir.File("q.mp3"));
  chain.Encoder.Open();
  chain.Encoder.Start();
  const std::vector<int16_t> pcm = Tone(2, 44100);
  EXPECT_THROW(chain.Push(pcm.data(), pcm.size() * 2, 35280), EMMMP3EncoderError);
  EXPECT_TRUE(chain.Encoder.WriteFailed());
}

TEST_F(MP3EncoderTest, AWriteTheSystemRefusesIsReported) {
  // A file-size limit makes the system refuse the write itself, past any space check.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {
  }, previous{};
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with EFBIG, the error the test expects.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  for (TMMFileType type : {TMMFileType::ftRAW, TMMFileType::ftWAV}) {
    SCOPED_TRACE(type == TMMFileType::ftRAW ? "raw" : "wav");
    TSetup s;
    s.Type = type;
    TChain chain(s, Dir.File("limit.mp3"));
    int errors = 0;
    chain.Encoder.OnError = [&](TObject*, const std::string&) { ++errors; };
    // Three seconds at 16000 bytes per second are about 48000 bytes, well above the limit of
    // 20000.
    const std::vector<int16_t> pcm = Tone(2, 44100 * 3);
    struct rlimit small = old;
    // Only the soft limit is lowered; with the hard limit unchanged it can be raised again.
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string raised = chain.RunError(pcm);
    // The limit applies to every file the process writes, so it is lifted before anything else is
    // done.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(raised,
              "Unable to write file '" + Dir.File("limit.mp3") + "': " + std::strerror(EFBIG));
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(chain.Encoder.WriteFailed());
    EXPECT_LE(ReadBytes(Dir.File("limit.mp3")).size(), 20000u);
  }
  sigaction(SIGXFSZ, &previous, nullptr);
}

// The first run measures how long the data is, and the second is then limited to end exactly
// there. Both encode the same samples, so their data has the same length.
TEST_F(MP3EncoderTest, AWaveFileThatCannotBeFinishedIsReported) {
  // Every encoded byte fits; the file's trailer does not.
  const std::vector<int16_t> pcm = Tone(2, 44100);
  TSetup s;
  s.Type = TMMFileType::ftWAV;
  TChain whole(s, Dir.File("whole.wav"));
  whole.Run(pcm);
  const std::vector<TChunk> chunks = RiffChunks(ReadBytes(Dir.File("whole.wav")));
  ASSERT_EQ(chunks.size(), 3u);
  const std::vector<uint8_t> data = chunks[1].Data;
  // RIFF header, fmt header, fmt content, data header and the data: the offset at which the
  // trailer would begin.
  const size_t dataEnd = 12 + 8 + 30 + 8 + data.size();

  TChain chain(s, Dir.File("cut.wav"));
  std::vector<std::string> errors;
  chain.Encoder.OnError = [&](TObject*, const std::string& text) { errors.push_back(text); };
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = old;
  // The last encoded byte just fits, and the first byte after it does not.
  small.rlim_cur = dataEnd;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string raised = chain.RunError(pcm);
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);
  const std::string text =
      "Unable to write file '" + Dir.File("cut.wav") + "': " + std::strerror(EFBIG);
  // An error in finishing the file is reported like one in writing a buffer, by one event and an
  // exception with the same text.
  EXPECT_EQ(raised, text);
  EXPECT_EQ(errors, std::vector<std::string>{text});
  EXPECT_TRUE(chain.Encoder.WriteFailed());
  EXPECT_FALSE(chain.Encoder.EncoderOpened());
  // The header describes the encoded bytes the file holds.
  const std::vector<uint8_t> b = ReadBytes(Dir.File("cut.wav"));
  uint32_t riffLength = 0;
  const std::vector<TChunk> cut = RiffChunks(b, &riffLength);
  // Only the fmt and data chunks are left; the fact chunk found no room.
  ASSERT_EQ(cut.size(), 2u);
  // The length in the header matches the shortened file, so a reader is not led past its end.
  EXPECT_EQ(riffLength, b.size() - 8);
  EXPECT_TRUE(cut[1].Data == data);
}

// Close does the work of Stop if that was not called, so the file must equal one from the full
// order. Stop ends the library stream for good, and more audio needs a new Open.
TEST_F(MP3EncoderTest, CloseWithoutStopFlushesAndARestartAfterStopIsRefused) {
  const std::vector<int16_t> pcm = Tone(2, 44100);
  TChain ref(TSetup(), Dir.File("ref.mp3"));
  ref.Run(pcm);
  TChain chain(TSetup(), Dir.File("c.mp3"));
  chain.Encoder.Open();
  chain.Encoder.Start();
  chain.Push(pcm.data(), pcm.size() * 2, 35280);
  chain.Encoder.Close();  // stops first: tail and flush are written
  EXPECT_TRUE(ReadBytes(Dir.File("c.mp3")) == ReadBytes(Dir.File("ref.mp3")));

  // Started again after its stop, the flushed stream takes no more data.
  TChain again(TSetup(), Dir.File("s.mp3"));
  again.Encoder.Open();
  again.Encoder.Start();
  again.Push(pcm.data(), 35280, 35280);
  again.Encoder.Stop();
  // Start itself does not complain; the error comes with the first buffer.
  again.Encoder.Start();
  EXPECT_THROW(again.Push(pcm.data(), 35280, 35280), EMMMP3EncoderError);
  again.Encoder.Close();
}

TEST_F(MP3EncoderTest, BuffersAreHandedOnWithTheEvent) {
  TChain chain(TSetup(), Dir.File("e.mp3"));
  int events = 0;
  // The encoder hands each buffer on with its byte count unchanged, even though it encodes in
  // chunks of its own size.
  chain.Encoder.OnBufferReady = [&](TObject*, PMMWaveHdr h) {
    ++events;
    EXPECT_EQ(h->dwBytesRecorded, 35280u);
  };
  // 26460 frames of 4 bytes are 105840 bytes, exactly three full buffers, so the byte count in the
  // event is the same each time.
  chain.Run(Tone(2, 35280 / 4 * 3), 35280);
  EXPECT_EQ(events, 3);
  // Not started: the event still fires, nothing is encoded.
  gSpy.EncodeSamples.clear();
  // The temporary tone lives until the end of this statement, so its data stays valid during the
  // push.
  chain.Push(Tone(2, 8820).data(), 35280, 35280);
  EXPECT_EQ(events, 4);
  EXPECT_TRUE(gSpy.EncodeSamples.empty());
}

}  // namespace
