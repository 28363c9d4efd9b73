// ondel through the host like any plug-in: decodes checked against sox, soxi and mpg123,
// the bit-rate table, the kept bit rate, aborts, failure boxes and hostile sources.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/plugin.h"
#include "platform/host/progressdialog.h"
#include "platform/host/session.h"
#include "platform/host/settings.h"
#include "tests/support/mp3check.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The calling thread's nice value (field 19 of its stat line).
int ThreadNice() {
  std::ifstream f("/proc/thread-self/stat");
  std::string all((std::istreambuf_iterator<char>(f)), {});
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19; ++i) rest >> field;
  return std::stoi(field);
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// MPEG Layer-3 in RIFF WAVE as quillet's encoder writes it: a 30-byte fmt chunk, the
// data, then a fact chunk.
Bytes RiffWrap(const Bytes& Mp3, int Kbps, uint16_t CbSize = 12, uint32_t FmtSize = 30) {
  Bytes b;
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  Put32(b, 0);
  tag("WAVE");
  tag("fmt ");
  Put32(b, FmtSize);
  Put16(b, 85);
  Put16(b, 2);
  Put32(b, 44100);
  Put32(b, static_cast<uint32_t>(Kbps) * 125);
  Put16(b, 1);
  Put16(b, 0);
  Put16(b, CbSize);
  Put16(b, 1);
  Put32(b, 2);
  Put16(b, static_cast<uint16_t>(144 * Kbps * 1000 / 44100));
  Put16(b, 1);
  Put16(b, 1393);
  b.resize(20 + FmtSize, 0);
  tag("data");
  Put32(b, static_cast<uint32_t>(Mp3.size()));
  b.insert(b.end(), Mp3.begin(), Mp3.end());
  if (Mp3.size() & 1) b.push_back(0);
  tag("fact");
  Put32(b, 4);
  Put32(b, 0);
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  return b;
}

struct TRun {
  int32_t Result = -1;
  bool Aborted = false;
  std::vector<std::string> Trace;
  std::vector<std::string> Boxes;
};

class OndelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new testsupport::TTempDir;
    ASSERT_EQ(
        RunProgram({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16",
                    *Dir / "tone.wav", "synth", "4", "sine", "440", "sine", "660", "vol", "0.5"})
            .ExitCode,
        0);
    // Over three input buffers of the plug-in.
    ASSERT_EQ(RunProgram({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16",
                          *Dir / "long.wav", "synth", "200", "sine", "300", "vol", "0.3"})
                  .ExitCode,
              0);
    ASSERT_EQ(Lame({"-b", "128"}, "long.wav", "long.mp3"), 0);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }

  static int Lame(std::vector<std::string> Options, const std::string& In, const std::string& Out) {
    std::vector<std::string> argv = {"/usr/bin/lame", "--quiet", "--cbr", "--resample", "44.1"};
    argv.insert(argv.end(), Options.begin(), Options.end());
    argv.push_back(*Dir / In);
    argv.push_back(*Dir / Out);
    return RunProgram(argv, 120).ExitCode;
  }

  static TRun Run(const std::string& Source, const std::string& Destination,
                  const host::THostSettings& Settings = {},
                  host::TVariant Variant = host::TVariant::Full, int AbortPump = 0,
                  host::TPluginLibrary* Loaded = nullptr) {
    host::TPluginLibrary own;
    host::TPluginLibrary& lib = Loaded ? *Loaded : own;
    if (!Loaded) {
      EXPECT_TRUE(lib.Load("ONDEL.DLL")) << lib.Error();
    }
    host::TRecordingDialog dialog;
    if (AbortPump) dialog.AbortAtPump(AbortPump);
    dialog.OnPump = [](int) { NiceInPump = ThreadNice(); };
    host::TConversion job{Source, Destination, "title", Variant, false};
    const host::TConversionResult r = host::RunConversion(lib, dialog, Settings, job);
    TRun out{r.Result, r.Aborted, dialog.Trace(), {}};
    for (const std::string& line : out.Trace)
      if (line.rfind("box ", 0) == 0) out.Boxes.push_back(line);
    return out;
  }

  // A fresh host process: the plug-in as just loaded.
  static TRunResult RunHost(std::vector<std::string> Args) {
    std::vector<std::string> argv = {VELLOR_HOST, "--record"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return RunProgram(argv, 120);
  }

  // The WAV's header describes the bytes on disk.
  static void ExpectTrueHeader(const std::string& Path) {
    const Bytes b = ReadBytes(Path);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "fmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Le32(b, 40), b.size() - 44);
  }

  static std::string Soxi(const std::string& Flag, const std::string& Path) {
    std::string out = RunProgram({"/usr/bin/soxi", Flag, Path}).Out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static testsupport::TTempDir* Dir;
  static inline int NiceInPump = 0;
};

testsupport::TTempDir* OndelTest::Dir = nullptr;

// sox tone -> lame -> ondel: a 44100/2/16 WAV whose samples are mpg123's for the same file.
TEST_F(OndelTest, DecodesLikeMpg123AtEachCbrRateRawAndInRiff) {
  for (int kbps : {96, 112, 128}) {
    for (bool tagless : {false, true}) {
      for (bool riff : {false, true}) {
        SCOPED_TRACE(testing::Message() << kbps << " kbit/s" << (tagless ? " no LAME tag" : "")
                                        << (riff ? " in RIFF" : " raw"));
        const std::string mp3 = "t" + std::to_string(kbps) + (tagless ? "n" : "") + ".mp3";
        std::vector<std::string> opts = {"-b", std::to_string(kbps)};
        if (tagless) opts.push_back("-t");
        ASSERT_EQ(Lame(opts, "tone.wav", mp3), 0);
        std::string source = *Dir / mp3;
        if (riff) {
          // No ".mp3" in the name: that would make it a raw stream.
          source = *Dir / ("w" + std::to_string(kbps) + (tagless ? "n" : "") + ".wav");
          const Bytes wrapped = RiffWrap(ReadBytes(*Dir / mp3), kbps);
          WriteBytes(source, wrapped.data(), wrapped.size());
        }
        const std::string out = *Dir / "out.wav", ref = *Dir / "ref.wav";
        const TRun r = Run(source, out);
        ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
        EXPECT_TRUE(r.Boxes.empty());
        EXPECT_EQ(Soxi("-r", out), "44100");
        EXPECT_EQ(Soxi("-c", out), "2");
        EXPECT_EQ(Soxi("-b", out), "16");
        ExpectTrueHeader(out);
        ASSERT_EQ(RunProgram({"/usr/bin/mpg123", "-q", "-w", ref, *Dir / mp3}).ExitCode, 0);
        const Bytes ours = ReadBytes(out), theirs = ReadBytes(ref);
        ASSERT_GT(theirs.size(), 44u);
        EXPECT_EQ(Bytes(ours.begin() + 44, ours.end()), Bytes(theirs.begin() + 44, theirs.end()));
      }
    }
  }
}

// The codec's format list decides which raw streams it takes.
TEST_F(OndelTest, BitRateTable) {
  struct {
    int kbps;
    const char* box;  // none: decoded
  } rows[] = {
      {48, nullptr},
      {56, nullptr},
      {64, nullptr},
      {112, nullptr},
      {160, nullptr},
      {192, nullptr},
      {256, nullptr},
      {32, "box dialog VELLOR Error: Can't open stream for L3CODEC!"},
      {80, "box dialog VELLOR Error: Can't open stream for L3CODEC!"},
      {224, "box dialog VELLOR Error: Can't open stream for L3CODEC!"},
      // 22050 Hz format: the codec does not change the rate.
      {40, "box dialog VELLOR Error: Can't open stream for L3CODEC!"},
      {320, "box dialog VELLOR Error: Unsuitable bitrate for l3codec. Max. <= 128 kb!"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kbps);
    const std::string mp3 = "r" + std::to_string(row.kbps) + ".mp3";
    ASSERT_EQ(Lame({"-b", std::to_string(row.kbps)}, "tone.wav", mp3), 0);
    const TRun r = Run(*Dir / mp3, *Dir / "rate.wav");
    if (!row.box) {
      EXPECT_EQ(r.Result, 0);
      EXPECT_TRUE(r.Boxes.empty()) << r.Boxes[0];
      EXPECT_EQ(Soxi("-r", *Dir / "rate.wav"), "44100");
    } else {
      EXPECT_EQ(r.Result, 1);
      EXPECT_EQ(r.Boxes, std::vector<std::string>{row.box});
    }
  }
}

// The bit rate is the one value kept between calls: a stream whose header test fails
// (mono) decodes with the previous call's, and is refused by a freshly loaded library.
TEST_F(OndelTest, RememberedBitRateServesTheNextCallOnly) {
  ASSERT_EQ(Lame({"-b", "128"}, "tone.wav", "s128.mp3"), 0);
  ASSERT_EQ(Lame({"-b", "128", "-m", "m"}, "tone.wav", "mono.mp3"), 0);
  host::TPluginLibrary lib;
  ASSERT_TRUE(lib.Load("ONDEL.DLL"));
  const auto full = host::TVariant::Full;
  ASSERT_EQ(Run(*Dir / "s128.mp3", *Dir / "a.wav", {}, full, 0, &lib).Result, 0);
  const TRun r = Run(*Dir / "mono.mp3", *Dir / "m.wav", {}, full, 0, &lib);
  EXPECT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
  EXPECT_EQ(Soxi("-c", *Dir / "m.wav"), "2");
  EXPECT_EQ(Soxi("-r", *Dir / "m.wav"), "44100");

  const TRunResult fresh = RunHost({"ONDEL.DLL", *Dir / "mono.mp3", *Dir / "m2.wav"});
  EXPECT_EQ(fresh.ExitCode, 1);
  EXPECT_NE(fresh.Out.find("box dialog VELLOR Error: Can't open stream for L3CODEC!"),
            std::string::npos)
      << fresh.Out;
}

// Aborts: result 1, no end line, priority back to normal, nothing left open or loaded,
// and a destination whose header describes what was written. The test may start at any
// nice value (under nice): without the rights to raise it, the plug-in's changes are
// refused and the value stays where it started.
TEST_F(OndelTest, AbortMatrix) {
  const int start = ThreadNice();
  for (int pump : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "abort in pump " << pump);
    const int fds = OpenDescriptors();
    host::THostSettings s;
    s.SetPriority(6);
    s.SetLog(true, *Dir / "abort.log");
    std::remove((*Dir / "abort.log").c_str());
    const std::string out = *Dir / "aborted.wav";
    const TRun r = Run(*Dir / "long.mp3", out, s, host::TVariant::Full, pump);
    EXPECT_EQ(r.Result, 1);
    EXPECT_TRUE(r.Aborted);
    EXPECT_TRUE(r.Boxes.empty());
    EXPECT_EQ(std::count_if(r.Trace.begin(), r.Trace.end(),
                            [](auto& l) { return l.rfind("pump", 0) == 0; }),
              pump);
    std::ifstream log(*Dir / "abort.log");
    std::string line, all;
    int lines = 0;
    while (std::getline(log, line)) ++lines, all += line + "\n";
    log.close();
    EXPECT_EQ(lines, 1) << all;
    EXPECT_EQ(all.rfind("Starting decompression using L3CODECP ", 0), 0u) << all;
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(NiceInPump, getuid() == 0 ? -12 : start);  // code 6 as far as the rights go
    EXPECT_EQ(ThreadNice(), getuid() == 0 ? 0 : start);
    EXPECT_EQ(dlopen(ONDEL_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
    ExpectTrueHeader(out);
    const size_t pcm = ReadBytes(out).size() - 44;
    EXPECT_EQ(pcm > 0, pump > 1);  // the first pump comes before any data
    if (pcm) {
      EXPECT_EQ(Soxi("-c", out), "2");
    }
  }
}

TEST_F(OndelTest, FullRunEndsAtOneHundredWithBothLogLinesAndNormalPriority) {
  host::THostSettings s;
  s.SetPriority(6);
  s.SetLog(true, *Dir / "full.log");
  const TRun r = Run(*Dir / "long.mp3", *Dir / "long.wav", s, host::TVariant::Compact);
  ASSERT_EQ(r.Result, 0);
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(r.Trace[0], "1028 range 0-100");
  EXPECT_EQ(r.Trace[3], "1027 text 0 %");
  int sum = 1;
  for (const std::string& l : r.Trace)
    if (l.rfind("1028 delta ", 0) == 0) sum += std::stoi(l.substr(11));
  EXPECT_GE(sum, 60);  // three steps over a 3 MB source: 0, 31, 63 %
  EXPECT_EQ(std::find(r.Trace.begin(), r.Trace.end(), "1060 text 0 %"), r.Trace.end());
  std::ifstream log(*Dir / "full.log");
  std::string a, b;
  std::getline(log, a);
  std::getline(log, b);
  EXPECT_EQ(b.rfind("Decompression using L3CODECP ended 0:", 0), 0u) << b;
  EXPECT_EQ(Soxi("-D", *Dir / "long.wav").substr(0, 3), "200");
}

// Boxes of set-up failures: their texts, captions and owners.
TEST_F(OndelTest, FailureBoxes) {
  ASSERT_EQ(Lame({"-b", "128"}, "tone.wav", "f.mp3"), 0);
  const TRun missing = Run(*Dir / "none.mp3", *Dir / "x.wav");
  EXPECT_EQ(missing.Result, 1);
  EXPECT_EQ(missing.Boxes,
            std::vector<std::string>{"box none VELLOR error: Can't open source file " +
                                     *Dir / "none.mp3"});

  const TRun noFolder = Run(*Dir / "f.mp3", *Dir / "no/such/x.wav");
  EXPECT_EQ(noFolder.Result, 1);
  EXPECT_EQ(noFolder.Boxes,
            std::vector<std::string>{"box none VELLOR Error: Can't open destination file " +
                                     *Dir / "no/such/x.wav"});

  // Decoding a file onto itself would cut it to nothing first.
  const Bytes before = ReadBytes(*Dir / "f.mp3");
  const TRun self = Run(*Dir / "f.mp3", *Dir / "f.mp3");
  EXPECT_EQ(self.Result, 1);
  EXPECT_EQ(ReadBytes(*Dir / "f.mp3"), before);

  const TRunResult hidden =
      RunProgram({"/usr/bin/env", "QUILLET_ACM_HIDE_DRIVERS=MPEG Layer-3", VELLOR_HOST, "--record",
                  "ONDEL.DLL", *Dir / "f.mp3", *Dir / "h.wav"});
  EXPECT_EQ(hidden.ExitCode, 1);
  EXPECT_NE(hidden.Out.find("box dialog VELLOR Error: Can't find L3CODEC!"), std::string::npos)
      << hidden.Out;
}

// Hostile and cut-short sources end in the Part's boxes or a sound WAV.
TEST_F(OndelTest, HostileSources) {
  ASSERT_EQ(Lame({"-b", "128"}, "tone.wav", "h.mp3"), 0);
  const Bytes mp3 = ReadBytes(*Dir / "h.mp3");
  const std::string unsuitable = "box none VELLOR Error: Unsuitable WAV format for file ";
  const std::string noStream = "box dialog VELLOR Error: Can't open stream for L3CODEC!";

  struct {
    const char* name;
    Bytes bytes;
    std::string box;  // empty: decodes; a box ending in "file " gets the source path
  } rows[] = {
      {"cbsize_past_chunk.wav", RiffWrap(mp3, 128, 0xFFFF), unsuitable},
      {"cbsize_past_buffer.wav", RiffWrap(mp3, 128, 4000, 4018), unsuitable},
      {"fmt_too_short.wav", RiffWrap(mp3, 128, 12, 14), unsuitable},
      // The codec is asked before the file is opened: it has no mono-to-stereo stream.
      {"mono_riff.wav",
       [&] {
         Bytes b = RiffWrap(mp3, 128);
         b[22] = 1;
         return b;
       }(),
       noStream},
      // A format tag the codec does not know.
      {"odd_tag.wav",
       [&] {
         Bytes b = RiffWrap(mp3, 128);
         b[20] = 0x34;
         b[21] = 0x12;
         return b;
       }(),
       "box dialog VELLOR Error: Can' find an appropriate driver!"},
      // No format from the file: the kept bit rate opens the stream, the open refuses it.
      {"no_riff_form.wav", Bytes(mp3.begin(), mp3.end()), unsuitable},
      {"truncated.mp3", Bytes(mp3.begin(), mp3.begin() + static_cast<long>(mp3.size() / 2 + 77)),
       ""},
      {"truncated_riff.wav",
       [&] {
         Bytes b = RiffWrap(mp3, 128);
         b.resize(b.size() / 2);
         return b;
       }(),
       ""},
      // A tag that claims the whole file leaves nothing to decode.
      {"id3_past_end.mp3",
       [&] {
         Bytes b = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
         b.insert(b.end(), mp3.begin(), mp3.end());
         return b;
       }(),
       "box dialog VELLOR Error: No MPEG audio found in file "},
  };
  // One library for all rows, with 128 kbit/s kept from a first call.
  host::TPluginLibrary lib;
  ASSERT_TRUE(lib.Load("ONDEL.DLL"));
  ASSERT_EQ(Run(*Dir / "h.mp3", *Dir / "first.wav", {}, host::TVariant::Full, 0, &lib).Result, 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string src = *Dir / row.name, out = *Dir / "hostile.wav";
    WriteBytes(src, row.bytes.data(), row.bytes.size());
    std::remove(out.c_str());
    const TRun r = Run(src, out, {}, host::TVariant::Full, 0, &lib);
    if (row.box.empty()) {
      EXPECT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
      EXPECT_TRUE(r.Boxes.empty());
      ExpectTrueHeader(out);
    } else {
      const bool withPath =
          row.box.size() > 5 && row.box.compare(row.box.size() - 5, 5, "file ") == 0;
      EXPECT_EQ(r.Result, 1);
      EXPECT_EQ(r.Boxes, std::vector<std::string>{withPath ? row.box + src : row.box});
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

TEST_F(OndelTest, ZeroByteSourceInAFreshHost) {
  const std::string src = *Dir / "empty.mp3";
  WriteBytes(src, "", 0);
  const TRunResult r = RunHost({"ONDEL.DLL", src, *Dir / "e.wav"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find("box dialog VELLOR Error: Can't open stream for L3CODEC!"),
            std::string::npos)
      << r.Out;
  // With a bit rate kept from a call before, the empty stream decodes to nothing: a
  // failure, and no WAV left.
  ASSERT_EQ(Lame({"-b", "128"}, "tone.wav", "z.mp3"), 0);
  host::TPluginLibrary lib;
  ASSERT_TRUE(lib.Load("ONDEL.DLL"));
  ASSERT_EQ(Run(*Dir / "z.mp3", *Dir / "z.wav", {}, host::TVariant::Full, 0, &lib).Result, 0);
  std::remove((*Dir / "e.wav").c_str());
  const TRun kept = Run(src, *Dir / "e.wav", {}, host::TVariant::Full, 0, &lib);
  EXPECT_EQ(kept.Result, 1);
  EXPECT_EQ(kept.Boxes, std::vector<std::string>{
                            "box dialog VELLOR Error: No MPEG audio found in file " + src});
  EXPECT_FALSE(std::filesystem::exists(*Dir / "e.wav"));
}

TEST_F(OndelTest, OnlyExportIsDoMp3Decode) {
  const TRunResult nm = RunProgram({"/usr/bin/nm", "-D", "--defined-only", ONDEL_LIBRARY});
  ASSERT_EQ(nm.ExitCode, 0);
  std::vector<std::string> names;
  std::istringstream in(nm.Out);
  std::string addr, kind, name;
  while (in >> addr >> kind >> name) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{"do_mp3_decode"});
}

}  // namespace
