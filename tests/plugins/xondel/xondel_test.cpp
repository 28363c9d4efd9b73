// xondel through the host like any plug-in: lame MP3s of several kinds decoded to 44100 Hz
// stereo, checked against soxi and mpg123 on the same library; a missing source; aborts.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

// Reads four bytes, lowest first; the caller must make sure that at + 3 lies inside the buffer.
// The top byte is made unsigned before its shift, since 0x80 << 24 would not fit a signed int. The
// bytes 44 AC 00 00 (hex) give 0x44 + 0xAC00 = 68 + 44032 = 44100.
uint32_t Le32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// What one conversion leaves behind for the checks. Boxes repeats, in order, the Trace lines that
// begin with "box "; Result starts at -1, so a run that was not filled in passes for neither 0 nor
// 1.
struct TRun {
  int32_t Result = -1;
  bool Aborted = false;
  std::vector<std::string> Trace;
  std::vector<std::string> Boxes;
};

class XondelTest : public ::testing::Test {
 protected:
  // Runs once for the suite. long.mp3, 30 seconds at 128 kbit/s, is the source of the damage,
  // abort and variant tests, so a test that wants other bytes has to write them to a file of its
  // own.
  static void SetUpTestSuite() {
    Dir = new testsupport::TTempDir;
    ASSERT_EQ(Sox("tone.wav", 44100, 2, 4), 0);
    ASSERT_EQ(Sox("long.wav", 44100, 2, 30), 0);
    ASSERT_EQ(Lame({"-b", "128"}, "long.wav", "long.mp3"), 0);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }

  static int Sox(const std::string& Out, int Rate, int Channels, int Seconds) {
    return RunProgram({"/usr/bin/sox", "-q", "-n", "-r", std::to_string(Rate), "-c",
                       std::to_string(Channels), "-b", "16", *Dir / Out, "synth",
                       std::to_string(Seconds), "sine", "440", "sine", "660", "vol", "0.5"})
        .ExitCode;
  }
  // The options go in front of the two file names, and both names are taken under the suite's
  // folder. The exit code is handed back so that the caller's ASSERT stops at the failing row.
  static int Lame(std::vector<std::string> Options, const std::string& In, const std::string& Out) {
    std::vector<std::string> argv = {"/usr/bin/lame", "--quiet"};
    argv.insert(argv.end(), Options.begin(), Options.end());
    argv.push_back(*Dir / In);
    argv.push_back(*Dir / Out);
    return RunProgram(argv, 120).ExitCode;
  }

  // Loads the library anew for each conversion and lets go of it on return, so that a test can
  // check afterwards that nothing kept it loaded. A negative AbortPercent means no abort; 0 is a
  // real request.
  static TRun Run(const std::string& Source, const std::string& Destination,
                  const host::THostSettings& Settings = {},
                  host::TVariant Variant = host::TVariant::Full, int AbortPercent = -1) {
    host::TPluginLibrary lib;
    EXPECT_TRUE(lib.Load("XONDEL.DLL")) << lib.Error();
    host::TRecordingDialog dialog;
    if (AbortPercent >= 0) dialog.AbortAtPercent(AbortPercent);
    host::TConversion job{Source, Destination, "title", Variant, false};
    const host::TConversionResult r = host::RunConversion(lib, dialog, Settings, job);
    // The initialisers follow the order of TRun's fields, and Boxes stays empty until the loop
    // below has gone through the trace.
    TRun out{r.Result, r.Aborted, dialog.Trace(), {}};
    for (const std::string& line : out.Trace)
      if (line.rfind("box ", 0) == 0) out.Boxes.push_back(line);
    return out;
  }

  // Checks the plain 44-byte header against the size of the file. One second of sound is 176400
  // bytes, so the file has 176444, offset 4 must hold 176436 and offset 40 must hold 176400. A
  // failed ASSERT leaves this helper, not the calling test.
  static void ExpectTrueHeader(const std::string& Path) {
    const Bytes b = ReadBytes(Path);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Le32(b, 40), b.size() - 44);
  }

  // The line ends are cut off so that the answer can be compared with a bare "44100" or "2".
  static std::string Soxi(const std::string& Flag, const std::string& Path) {
    std::string out = RunProgram({"/usr/bin/soxi", Flag, Path}).Out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // A log that cannot be opened gives an empty list, which the caller's check of the line count
  // then reports.
  static std::vector<std::string> LogLines(const std::string& Path) {
    std::ifstream f(Path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }

  static testsupport::TTempDir* Dir;
};

testsupport::TTempDir* XondelTest::Dir = nullptr;

// Each kind of stream comes out as 44100/2/16: at 44100 Hz stereo the samples of mpg123,
// else FFmpeg's count of frames (the quality of the conversion is mp3_decoders_test's).
TEST_F(XondelTest, DecodesEveryStreamKindLikeMpg123AtCdFormat) {
  // One row per stream kind. rate and channels describe the WAV given to lame, and version is 1, 2
  // or 25 for MPEG 1, 2 and 2.5.
  struct {
    const char* name;
    int rate, channels;
    std::vector<std::string> lame;
    int version;  // of the stream's first frame; 0: not looked at
  } rows[] = {
      {"s44", 44100, 2, {"-b", "128"}, 1},
      {"m22", 22050, 1, {"-m", "m", "-b", "32", "--resample", "22.05"}, 2},
      {"mpeg2", 24000, 2, {"-b", "64", "--resample", "24"}, 2},
      {"mpeg25", 11025, 2, {"-b", "24", "--resample", "11.025"}, 25},
      {"mpeg25m", 8000, 1, {"-m", "m", "-b", "16", "--resample", "8"}, 25},
      {"id3v2", 44100, 2, {"-b", "128", "--id3v2-only", "--tt", "A title", "--ta", "Someone"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string wav = std::string(row.name) + ".wav", mp3 = std::string(row.name) + ".mp3";
    ASSERT_EQ(Sox(wav, row.rate, row.channels, 3), 0);
    ASSERT_EQ(Lame(row.lame, wav, mp3), 0);
    const Bytes stream = ReadBytes(*Dir / mp3);
    ASSERT_GT(stream.size(), 4u);
    // With version 0 the file begins with an ID3v2 tag, so there is no frame header at byte 0 to
    // read and the tag's own mark is checked instead.
    if (row.version) {
      TFrameHeader h;
      ASSERT_TRUE(ReadFrameHeader(stream.data(), stream.size(), h));
      EXPECT_EQ(h.Version, row.version);
      EXPECT_EQ(h.Rate, row.rate);
    } else {
      EXPECT_EQ(std::string(stream.begin(), stream.begin() + 3), "ID3");
    }
    const std::string out = *Dir / (std::string(row.name) + ".out.wav"), ref = *Dir / "ref.wav";
    const TRun r = Run(*Dir / mp3, out);
    ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
    EXPECT_TRUE(r.Boxes.empty());
    EXPECT_EQ(Soxi("-r", out), "44100");
    EXPECT_EQ(Soxi("-c", out), "2");
    EXPECT_EQ(Soxi("-b", out), "16");
    ExpectTrueHeader(out);
    const Bytes ours = ReadBytes(out);
    if (row.rate == 44100 && row.channels == 2) {
      // Nothing to convert: the very samples of a plain mpg123 decode.
      ASSERT_EQ(RunProgram({"/usr/bin/mpg123", "-q", "-w", ref, *Dir / mp3}).ExitCode, 0);
      const Bytes theirs = ReadBytes(ref);
      // More than one second of sound (44 + 176400 bytes) is asked of the reference, so that two
      // nearly empty files cannot pass as equal.
      ASSERT_GT(theirs.size(), 44u + 44100 * 4);
      // The first 44 bytes are left out: the samples have to agree, the two headers need not.
      EXPECT_TRUE(Bytes(ours.begin() + 44, ours.end()) == Bytes(theirs.begin() + 44, theirs.end()));
    } else {
      // Resampled and mixed: as many frames as FFmpeg's conversion gives.
      ASSERT_EQ(RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", *Dir / mp3, "-ar",
                            "44100", "-ac", "2", ref})
                    .ExitCode,
                0);
      // A frame of 16-bit stereo takes 4 bytes, so the size without the header divided by 4 is the
      // count that soxi -s prints.
      EXPECT_EQ(std::to_string((ours.size() - 44) / 4), Soxi("-s", ref));
    }
    // The bar ends at 100 %.
    EXPECT_NE(std::find(r.Trace.begin(), r.Trace.end(), "1060 text 100 %"), r.Trace.end());
  }
}

// A stretch of garbage in the middle: decoding goes on past it.
TEST_F(XondelTest, DecodesOnPastADamagedStretch) {
  Bytes mp3 = ReadBytes(*Dir / "long.mp3");
  // A fixed seed gives the same damage in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int fill : {0, 1}) {
    SCOPED_TRACE(fill ? "random bytes" : "zeros");
    Bytes damaged = mp3;
    // Overwrites 8192 bytes in place, which keeps the file's length. At 128 kbit/s, or 16000 bytes
    // a second, that is about half a second of the 30.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 8192; ++i)
      damaged[i] = fill ? static_cast<uint8_t>(rng()) : 0;
    const std::string src = *Dir / "damaged.mp3", out = *Dir / "damaged.wav";
    WriteBytes(src, damaged.data(), damaged.size());
    const TRun r = Run(src, out);
    EXPECT_EQ(r.Result, 0);
    ExpectTrueHeader(out);
    // 44100 frames of 4 bytes make 176400 bytes a second. About 29.5 seconds should survive the
    // damage; a decoder that stopped at the stretch would end near 15.
    const double seconds = (ReadBytes(out).size() - 44) / 176400.0;
    EXPECT_GE(seconds, 29.0);
    EXPECT_LE(seconds, 30.2);
  }
}

// A source that can't be opened fails with the box, and leaves no WAV behind; an existing
// destination is not touched.
TEST_F(XondelTest, MissingOrUnreadableSourceFailsWithItsBox) {
  const std::string out = *Dir / "none.wav";
  // A WAV left from before would make the checks for a missing destination fail, so it goes first.
  std::remove(out.c_str());
  struct {
    std::string source;
    bool exists;
  } rows[] = {{*Dir / "missing.mp3", false}, {*Dir / "afolder", true}};
  // The second row's source is a folder: it is there, but it holds no bytes to read, and it must
  // give the same box as a missing file.
  mkdir((*Dir / "afolder").c_str(), 0700);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    host::THostSettings s;
    s.SetLog(true, *Dir / "missing.log");
    const TRun r = Run(row.source, out, s);
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{"box dialog VELLOR Error: Can't open source file " +
                                                row.source});
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The source as its own destination is not cut to nothing; a disk that does not take
  // the sound is reported.
  const Bytes before = ReadBytes(*Dir / "long.mp3");
  TRun same = Run(*Dir / "long.mp3", *Dir / "long.mp3");
  EXPECT_EQ(same.Result, 1);
  EXPECT_EQ(same.Boxes,
            std::vector<std::string>{"box dialog VELLOR Error: Can't open destination file " +
                                     *Dir / "long.mp3"});
  EXPECT_EQ(ReadBytes(*Dir / "long.mp3"), before);
  // On Linux /dev/full can be opened but each write to it fails with "no space", so the box must
  // speak of writing, not of opening.
  TRun full = Run(*Dir / "long.mp3", "/dev/full");
  EXPECT_EQ(full.Result, 1);
  EXPECT_EQ(full.Boxes, std::vector<std::string>{
                            "box dialog VELLOR Error: Can't write destination file /dev/full"});
  // The other failures here leave no WAV behind; that removal must not take the device node away.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  // Not MPEG audio at all: nothing decoded is a failure, and no WAV is left.
  const std::string text = *Dir / "text.mp3";
  // Five bytes are too few for even one MPEG audio frame, so the source opens well and the failure
  // comes from decoding.
  WriteBytes(text, "hello", 5);
  const TRun r = Run(text, out);
  EXPECT_EQ(r.Result, 1);
  EXPECT_EQ(r.Boxes, std::vector<std::string>{
                         "box dialog VELLOR Error: No MPEG audio found in file " + text});
  EXPECT_FALSE(std::filesystem::exists(out));
}

// An abort at 40 %: result 0, a valid WAV with about 40 % of the audio, the cancel line and
// the end line in the log.
TEST_F(XondelTest, AbortAtFortyPercentKeepsAValidPartialWavAndReturnsZero) {
  for (auto variant : {host::TVariant::Full, host::TVariant::Compact}) {
    host::THostSettings s;
    const std::string log = *Dir / "abort.log", out = *Dir / "abort.wav";
    // The log is counted line by line below, so lines of the first variant must not be there when
    // the second one runs.
    std::remove(log.c_str());
    s.SetLog(true, log);
    s.SetPriority(2);
    const TRun r = Run(*Dir / "long.mp3", out, s, variant, 40);
    EXPECT_EQ(r.Result, 0);
    EXPECT_TRUE(r.Aborted);
    ExpectTrueHeader(out);
    const double seconds = (ReadBytes(out).size() - 44) / 176400.0;
    // 40 % of 30 seconds is 12; the bounds allow 10.5 to 13.5 seconds, as the abort takes effect
    // between two pieces of work.
    EXPECT_GE(seconds, 0.35 * 30);
    EXPECT_LE(seconds, 0.45 * 30);
    EXPECT_EQ(Soxi("-c", out), "2");
    const auto lines = LogLines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Starting decompression using XAUDIO " + *Dir / "long.mp3", 0), 0u);
    EXPECT_EQ(lines[1], "Operation canceled by user");
    // Compared up to the minutes, because the seconds depend on the machine.
    EXPECT_EQ(lines[2].rfind("Decompression using XAUDIO ended 0:", 0), 0u) << lines[2];
  }
}

// Which controls each variant touches; no range message in either.
TEST_F(XondelTest, VariantsTouchTheirOwnControlsOnly) {
  // The position in ids matters: ids[0] is the bar, ids[1] the title and ids[2] the percentage.
  // never lists the other variant's controls.
  struct {
    host::TVariant variant;
    std::vector<std::string> ids, never;
  } rows[] = {
      {host::TVariant::Full, {"1059", "1199", "1060", "1165", "1166"}, {"1028", "1029", "1027"}},
      {host::TVariant::Compact, {"1028", "1029", "1027"}, {"1059", "1199", "1060", "1165", "1166"}},
  };
  for (const auto& row : rows) {
    const TRun r = Run(*Dir / "long.mp3", *Dir / "v.wav", {}, row.variant);
    ASSERT_EQ(r.Result, 0);
    ASSERT_GE(r.Trace.size(), 2u);
    EXPECT_EQ(r.Trace[0], row.ids[1] + " text title");
    EXPECT_EQ(r.Trace[1], row.ids[0] + " pos 1");
    for (const std::string& line : r.Trace) {
      EXPECT_EQ(line.find("range"), std::string::npos) << line;
      EXPECT_NE(line, row.ids[2] + " text 0 %");
      // The blank after the number keeps an id from matching a longer one that begins with the
      // same digits.
      for (const std::string& id : row.never) EXPECT_NE(line.rfind(id + " ", 0), 0u) << line;
    }
    // Starts at the 1 that "pos 1" has set; the deltas must add 100 steps to it. In "1059 delta 3"
    // the number begins after the id's 4 characters and the 7 of " delta ", at index 11.
    int sum = 1;
    for (const std::string& l : r.Trace)
      if (l.rfind(row.ids[0] + " delta ", 0) == 0)
        sum += std::stoi(l.substr(row.ids[0].size() + 7));
    EXPECT_EQ(sum, 101);
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so null shows
    // that Run has unloaded it.
    EXPECT_EQ(dlopen(XONDEL_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
}

}  // namespace
