// ondel and xondel side by side on what both must get right: streams at other rates than
// 44100 Hz resampled cleanly to the frame count FFmpeg gives, the gapless samples of a
// plain mpg123 decode on clean, junk-laden and cut-short files, sources without audio
// refused, sources that would block refused at once, and a full disk leaving a WAV
// whose header tells what it holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/host/plugin.h"
#include "platform/host/progressdialog.h"
#include "platform/host/session.h"
#include "platform/host/settings.h"
#include "tests/support/mp3check.h"
#include "tests/support/plugincheck.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

using plugincheck::Le32;

struct TRun {
  int32_t Result = -1;
  std::vector<std::string> Boxes;
};

// One call; Loaded: a library loaded before (ondel keeps a bit rate between calls).
TRun Convert(const std::string& Library, const std::string& Source, const std::string& Destination,
             host::TPluginLibrary* Loaded = nullptr) {
  host::TPluginLibrary own;
  host::TPluginLibrary& lib = Loaded ? *Loaded : own;
  if (!Loaded) {
    EXPECT_TRUE(lib.Load(Library)) << lib.Error();
  }
  host::TRecordingDialog dialog;
  host::TConversion job{Source, Destination, "title", host::TVariant::Full, false};
  const host::TConversionResult r = host::RunConversion(lib, dialog, {}, job);
  TRun out{r.Result, {}};
  for (const std::string& line : dialog.Trace())
    if (line.rfind("box ", 0) == 0) out.Boxes.push_back(line);
  return out;
}

// Channel 0 of a 44-byte-header 16-bit stereo WAV.
std::vector<double> Left(const Bytes& Wav) {
  std::vector<double> x;
  for (size_t i = 44; i + 4 <= Wav.size(); i += 4)
    x.push_back(static_cast<int16_t>(Wav[i] | Wav[i + 1] << 8) / 32768.0);
  return x;
}

// THD+N in dB: what is left after the least-squares fit of a sine at exactly Freq (and
// an offset), over the signal without its first and last quarter second. A wrong rate
// shows as a phase drift that the fit cannot follow.
double ThdN(const std::vector<double>& x, double Freq, double Rate) {
  const size_t a = static_cast<size_t>(Rate / 4), e = x.size() - a;
  const double w = 2 * M_PI * Freq / Rate;
  double m[3][4] = {};
  for (size_t i = a; i < e; ++i) {
    const double v[3] = {std::sin(w * i), std::cos(w * i), 1};
    for (int p = 0; p < 3; ++p) {
      m[p][3] += v[p] * x[i];
      for (int q = 0; q < 3; ++q) m[p][q] += v[p] * v[q];
    }
  }
  for (int p = 0; p < 3; ++p)
    for (int r = p + 1; r < 3; ++r) {
      const double k = m[r][p] / m[p][p];
      for (int q = p; q < 4; ++q) m[r][q] -= k * m[p][q];
    }
  double c[3];
  for (int p = 2; p >= 0; --p) {
    double s = m[p][3];
    for (int q = p + 1; q < 3; ++q) s -= m[p][q] * c[q];
    c[p] = s / m[p][p];
  }
  double signal = 0, rest = 0;
  for (size_t i = a; i < e; ++i) {
    const double fit = c[0] * std::sin(w * i) + c[1] * std::cos(w * i) + c[2];
    signal += fit * fit;
    rest += (x[i] - fit) * (x[i] - fit);
  }
  return 10 * std::log10(rest / signal);
}

class Mp3DecodersTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { Dir = new testsupport::TTempDir; }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string Path(const std::string& Name) { return *Dir / Name; }

  // A stereo tone at Rate through lame at Kbps, joint stereo (ondel takes no other).
  static void Tone(const std::string& Mp3, int Rate, double Freq, int Kbps, double Seconds,
                   std::vector<std::string> Extra = {}) {
    const std::string wav = Path("tone.wav");
    ASSERT_EQ(RunProgram({"/usr/bin/sox", "-q", "-D", "-n", "-r", std::to_string(Rate), "-c", "2",
                          "-b", "16", wav, "synth", std::to_string(Seconds), "sine",
                          std::to_string(Freq), "vol", "0.5"})
                  .ExitCode,
              0);
    std::vector<std::string> argv = {"/usr/bin/lame",
                                     "--quiet",
                                     "-m",
                                     "j",
                                     "--cbr",
                                     "-b",
                                     std::to_string(Kbps),
                                     "--resample",
                                     std::to_string(Rate / 1000.0)};
    argv.insert(argv.end(), Extra.begin(), Extra.end());
    argv.push_back(wav);
    argv.push_back(Path(Mp3));
    ASSERT_EQ(RunProgram(argv, 120).ExitCode, 0);
  }

  // Sample frames of the WAV that FFmpeg makes of Mp3 at 44100 Hz.
  static long FfmpegFrames(const std::string& Mp3) {
    const std::string out = Path("ffmpeg.wav");
    EXPECT_EQ(RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", Path(Mp3), "-ar", "44100",
                          "-ac", "2", out})
                  .ExitCode,
              0);
    return std::stol(RunProgram({"/usr/bin/soxi", "-s", out}).Out);
  }

  static testsupport::TTempDir* Dir;
};

testsupport::TTempDir* Mp3DecodersTest::Dir = nullptr;

// Every MPEG rate comes out at 44100 Hz as clean as the stream itself, with FFmpeg's count
// of frames (its resampler rounds the count up).
TEST_P(Mp3DecodersTest, OtherRatesAreResampledCleanlyToFfmpegsFrameCount) {
  struct {
    int rate;
    double freq;
    int kbps;
  } rows[] = {
      {48000, 1000, 128}, {48000, 10000, 128}, {32000, 1000, 128}, {32000, 10000, 128},
      {24000, 1000, 64},  {22050, 1000, 64},   {22050, 5000, 64},  {16000, 1000, 64},
      {11025, 1000, 64},  {11025, 3000, 64},   {8000, 1000, 64},   {44100, 1000, 128},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rate << " Hz, " << row.freq << " Hz tone");
    const std::string mp3 = "r" + std::to_string(row.rate) + ".mp3", out = Path("r.wav");
    Tone(mp3, row.rate, row.freq, row.kbps, 2.301);
    const TRun r = Convert(GetParam(), Path(mp3), out);
    ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Boxes);
    const Bytes wav = ReadBytes(out);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(Le32(wav, 24), 44100u);
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
    const std::vector<double> left = Left(wav);
    EXPECT_EQ(static_cast<long>(left.size()), FfmpegFrames(mp3));
    EXPECT_LT(ThdN(left, row.freq, 44100), -70.0);
  }
}

// A source with nothing to decode is an error with a box, and leaves no WAV behind.
TEST_P(Mp3DecodersTest, SourcesWithoutAudioFailAndLeaveNoWav) {
  Tone("short.mp3", 44100, 440, 128, 0.5);
  const Bytes mp3 = ReadBytes(Path("short.mp3"));
  std::mt19937 rng(11);
  Bytes garbage(20000);
  for (auto& b : garbage) b = static_cast<uint8_t>(rng());
  // One frame header of ondel's kind (stereo, no CRC, 128 kbit/s) and then garbage.
  Bytes falseHeader = garbage;
  falseHeader[0] = 0xFF;
  falseHeader[1] = 0xFB;
  falseHeader[2] = 0x90;
  falseHeader[3] = 0x04;
  Bytes tagOnly = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x10, 0};
  tagOnly.resize(10 + 2048, 0);
  struct {
    const char* name;
    Bytes bytes;
  } rows[] = {
      {"empty.mp3", {}},         {"text.mp3", Bytes(5000, 'z')},
      {"garbage.mp3", garbage},  {"false_header.mp3", falseHeader},
      {"tag_only.mp3", tagOnly},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string src = Path(row.name), out = Path("none.wav");
    WriteBytes(src, row.bytes.data(), row.bytes.size());
    std::remove(out.c_str());
    // A first, good call: ondel keeps its bit rate, so the row is decoded, not refused
    // by the header test.
    host::TPluginLibrary lib;
    ASSERT_TRUE(lib.Load(GetParam()));
    ASSERT_EQ(Convert(GetParam(), Path("short.mp3"), Path("good.wav"), &lib).Result, 0);
    const TRun r = Convert(GetParam(), src, out, &lib);
    EXPECT_EQ(r.Result, 1);
    ASSERT_EQ(r.Boxes.size(), 1u);
    EXPECT_NE(r.Boxes[0].find(" VELLOR Error: "), std::string::npos) << r.Boxes[0];
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A FIFO, a device and a link to one are refused at once: the call never waits on them.
TEST_P(Mp3DecodersTest, SourcesThatWouldBlockAreRefusedAtOnce) {
  const std::string fifo = Path("pipe.mp3"), zero = Path("zero.mp3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& src : {fifo, zero, std::string("/dev/zero")}) {
    SCOPED_TRACE(src);
    const std::string out = Path("blocked.wav");
    std::remove(out.c_str());
    const TRunResult r = RunProgram({VELLOR_HOST, "--record", GetParam(), src, out}, 20);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_NE(r.Out.find("Can't open source file " + src), std::string::npos) << r.Out;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  std::remove(fifo.c_str());
  std::remove(zero.c_str());
}

// A disk that fills up: the failure box, and a WAV whose header states what it holds.
TEST_P(Mp3DecodersTest, FullDiskLeavesAWavWhoseHeaderMatchesItsData) {
  Tone("full.mp3", 44100, 440, 128, 20);
  for (rlim_t limit : {rlim_t{100000}, rlim_t{1500001}, rlim_t{3000003}}) {
    SCOPED_TRACE(limit);
    const std::string out = Path("full.wav");
    std::remove(out.c_str());
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    const TRun r = Convert(GetParam(), Path("full.mp3"), out);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{
                           "box dialog VELLOR Error: Can't write destination file " + out});
    const Bytes wav = ReadBytes(out);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_LE(wav.size(), limit);
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
    EXPECT_EQ((wav.size() - 44) % 4, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, Mp3DecodersTest, testing::Values("ONDEL.DLL", "XONDEL.DLL"), [](const auto& Info) {
      return std::string(Info.param).substr(0, std::string(Info.param).find('.'));
    });

// xondel gives the samples of a plain `mpg123 -w` for the audio that is there, whatever
// follows the last frame, sits between frames or is missing at the end.
TEST(XondelGaplessTest, SamplesAreThoseOfAPlainMpg123Decode) {
  testsupport::TTempDir dir;
  ASSERT_EQ(RunProgram({"/usr/bin/sox", "-q", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16",
                        dir / "a.wav", "synth", "5", "sine", "440", "sine", "660", "vol", "0.5"})
                .ExitCode,
            0);
  ASSERT_EQ(RunProgram({"/usr/bin/lame", "--quiet", "-b", "128", dir / "a.wav", dir / "a.mp3"}, 120)
                .ExitCode,
            0);
  const Bytes mp3 = ReadBytes(dir / "a.mp3");
  auto junk = [](size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
  };
  auto trailing = [&](const Bytes& j) {
    Bytes b = mp3;
    b.insert(b.end(), j.begin(), j.end());
    return b;
  };
  auto inside = [&](size_t at, const Bytes& j) {
    Bytes b = mp3;
    b.insert(b.begin() + static_cast<long>(at), j.begin(), j.end());
    return b;
  };
  auto cut = [&](size_t n) { return Bytes(mp3.begin(), mp3.begin() + static_cast<long>(n)); };
  struct {
    std::string name;
    Bytes bytes;
  } rows[] = {
      {"clean", mp3},
      {"trailing zeros", trailing(Bytes(3000, 0))},
      {"trailing text", trailing(Bytes(3000, 'x'))},
      {"trailing random 100", trailing(junk(100, 1))},
      {"trailing random 2000 a", trailing(junk(2000, 2))},
      {"trailing random 2000 b", trailing(junk(2000, 3))},
      {"trailing random 2000 c", trailing(junk(2000, 4))},
      {"trailing random 5000", trailing(junk(5000, 12))},
      {"random 700 at a third", inside(mp3.size() / 3, junk(700, 6))},
      {"random 700 at the middle", inside(mp3.size() / 2, junk(700, 7))},
      {"zeros 500 at the middle", inside(mp3.size() / 2, Bytes(500, 0))},
      {"cut at two thirds", cut(mp3.size() * 2 / 3 + 77)},
      {"cut at a third", cut(mp3.size() / 3 + 5)},
      {"cut after 10 frames", cut(10 * 418 + 100)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string src = dir / "s.mp3", out = dir / "ours.wav", ref = dir / "ref.wav";
    WriteBytes(src, row.bytes.data(), row.bytes.size());
    const TRun r = Convert("XONDEL.DLL", src, out);
    ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Boxes);
    ASSERT_EQ(RunProgram({"/usr/bin/mpg123", "-q", "-w", ref, src}).Started, true);
    const Bytes ours = ReadBytes(out), theirs = ReadBytes(ref);
    ASSERT_GT(theirs.size(), 44u);
    EXPECT_EQ(Le32(theirs, 24), 44100u);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(Bytes(ours.begin() + 44, ours.end()) == Bytes(theirs.begin() + 44, theirs.end()));
  }
}

}  // namespace
