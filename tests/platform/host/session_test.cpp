// The host side of a conversion: the recording dialog's trace and scripts, plug-ins by
// name, no second call from inside a pump, and the vellor-host program's options and
// exit codes.
#include "platform/host/session.h"

#include <gtest/gtest.h>

#include "platform/host/progressids.h"
#include "tests/support/mp3check.h"
#include "tests/support/tempdir.h"

using namespace host;

namespace {

TEST(RecordingDialog, TracesEveryControlMessageAndClampsBars) {
  TRecordingDialog d;
  const HWND h = d.Handle();
  SendDlgItemMessage(h, idFullProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessage(h, idFullProgress, PBM_SETPOS, 1, 0);
  SendDlgItemMessage(h, idFullProgress, PBM_DELTAPOS, 150, 0);
  // The step travels in an unsigned parameter, so -300 is widened as a signed number first and
  // must be read back as signed. The trace keeps the steps as sent, while the bar goes from 1 to
  // 100, the end of its range, and then to 0 instead of -200.
  SendDlgItemMessage(h, idFullProgress, PBM_DELTAPOS, static_cast<uintptr_t>(intptr_t{-300}), 0);
  SetDlgItemText(h, idCompactPercent, "3 %");
  // A message without a form of its own is traced by number: WM_USER is 1024, so this one appears
  // as 1033 with its two parameters.
  SendDlgItemMessage(h, idElapsed, WM_USER + 9, 4, 5);
  EXPECT_EQ(d.Trace(),
            (std::vector<std::string>{"1059 range 0-100", "1059 pos 1", "1059 delta 150",
                                      "1059 delta -300", "1027 text 3 %", "1165 msg 1033 4 5"}));
  EXPECT_EQ(d.Bar(idFullProgress).Pos, 0);
  EXPECT_EQ(d.Text(idCompactPercent), "3 %");
}

TEST(PluginLibrary, KnowsTheConvertersByName) {
  // The lookup ignores case, a missing extension and a leading path, and it also knows the Linux
  // file name of a converter.
  struct {
    const char* name;
    const char* function;
    bool variant;
  } rows[] = {
      {"ONDEL.DLL", "do_mp3_decode", true},
      {"ondel", "do_mp3_decode", true},
      {"XONDEL.DLL", "do_mp3_xaudio_decode", true},
      {"EncBel.dll", "do_blade_mp3_code", false},
      {"EMBREL.DLL", "do_qdesign_code", false},
      {"/x/libquillet_tyvel.so", "do_vqf_decode", true},
  };
  for (const auto& r : rows) {
    const TPluginExport* e = FindPluginExport(r.name);
    ASSERT_NE(e, nullptr) << r.name;
    EXPECT_STREQ(e->Function, r.function);
    EXPECT_EQ(e->Variant, r.variant);
  }
  // A library that is no converter has no entry, so callers have to test for null.
  EXPECT_EQ(FindPluginExport("PLISTOR.DLL"), nullptr);
  TPluginLibrary lib;
  EXPECT_FALSE(lib.Load("NOSUCH.DLL"));
  // Hiding makes a known name behave as missing. The override outlives the TPluginLibrary object,
  // so it is reset below, or later tests in this process would not find the library.
  HideLibrary("TYVEL.DLL");  // known, but not installed
  EXPECT_FALSE(lib.Load("TYVEL.DLL"));
  EXPECT_FALSE(lib.Loaded());
  ResetLibraryOverrides();
}

class HostProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The input is made once for the suite because it is long: 70 seconds of stereo at 44100 Hz,
    // or 3087000 samples per channel. The tests share it for reading and give their outputs other
    // names in the same folder.
    Dir = new testsupport::TTempDir;
    ASSERT_EQ(RunProgram({"/usr/bin/sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16",
                          *Dir / "t.wav", "synth", "70", "sine", "500", "vol", "0.4"})
                  .ExitCode,
              0);
    ASSERT_EQ(
        RunProgram(
            {"/usr/bin/lame", "--quiet", "--cbr", "-b", "128", *Dir / "t.wav", *Dir / "t.mp3"}, 120)
            .ExitCode,
        0);
  }
  static void TearDownTestSuite() { delete Dir; }
  static TRunResult Host(std::vector<std::string> Args) {
    // The program's path goes first, so a test lists just the arguments it is about.
    Args.insert(Args.begin(), VELLOR_HOST);
    return RunProgram(Args, 120);
  }
  static testsupport::TTempDir* Dir;
};

testsupport::TTempDir* HostProgram::Dir = nullptr;

TEST_F(HostProgram, NoSecondCallFromInsideAPump) {
  TPluginLibrary lib;
  ASSERT_TRUE(lib.Load("ONDEL.DLL")) << lib.Error();
  TRecordingDialog d;
  // Starts at 0, so the -1 checked below shows both that a pump ran and that the nested call was
  // turned away. The outer conversion must still end with 0 and keep its library loaded.
  int nested = 0;
  d.OnPump = [&](int) {
    nested = lib.Call(d.Handle(), *Dir / "t.mp3", *Dir / "n.wav", d.AbortFlag(),
                      THostSettings().Data(), "x", 0);
    lib.Unload();  // refused as well while the call runs
  };
  const TConversionResult r = RunConversion(
      lib, d, THostSettings(), {*Dir / "t.mp3", *Dir / "o.wav", "t", TVariant::Full, false});
  EXPECT_EQ(r.Result, 0);
  EXPECT_EQ(nested, -1);
  EXPECT_TRUE(lib.Loaded());
}

TEST_F(HostProgram, NullDialogHandleStillPumpsAndAborts) {
  TPluginLibrary lib;
  ASSERT_TRUE(lib.Load("ONDEL.DLL"));
  TRecordingDialog d;
  d.AbortAtPump(1);
  const TConversionResult r = RunConversion(
      lib, d, THostSettings(), {*Dir / "t.mp3", *Dir / "o.wav", "t", TVariant::Full, true});
  EXPECT_EQ(r.Result, 1);
  EXPECT_TRUE(r.Aborted);
  // No control message reached the dialog, yet the pump ran and the abort raised there ended the
  // conversion with result 1.
  EXPECT_EQ(d.Trace(), std::vector<std::string>{"pump 1"});
}

TEST_F(HostProgram, ExitCodesAndTrace) {
  const TRunResult done =
      Host({"--record", "--title", "Song", "ONDEL.DLL", *Dir / "t.mp3", *Dir / "a.wav"});
  EXPECT_EQ(done.ExitCode, 0) << done.Out;
  // rfind with position 0 can match nowhere but at the start, so this asks whether the output
  // begins with these lines: the dialog is set up before the first pump.
  EXPECT_EQ(
      done.Out.rfind("1059 range 0-100\n1059 pos 1\n1199 text Song\n1060 text 0 %\npump 1\n", 0),
      0u)
      << done.Out;
  // The newlines on both sides make it a whole line, not part of a longer one.
  EXPECT_NE(done.Out.find("\nresult 0\n"), std::string::npos);

  // The exit code tells the endings apart: 0 for done, 2 for cancelled, 1 for a failure such as a
  // missing source or an unknown library.
  const TRunResult cancelled =
      Host({"--record", "--abort-at-pump", "1", "ONDEL.DLL", *Dir / "t.mp3", *Dir / "b.wav"});
  EXPECT_EQ(cancelled.ExitCode, 2);
  EXPECT_NE(cancelled.Out.find("result 1 aborted"), std::string::npos) << cancelled.Out;

  const TRunResult failed = Host({"--record", "ONDEL.DLL", *Dir / "missing.mp3", *Dir / "c.wav"});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Out.find("box none VELLOR error: Can't open source file"), std::string::npos);

  // 64 is the usual Unix code for wrong usage. It covers a missing output name, a bad priority and
  // an overlong log name. The NOSUCH.DLL line is well formed, so it fails with 1 instead.
  EXPECT_EQ(Host({"ONDEL.DLL", *Dir / "t.mp3"}).ExitCode, 64);
  EXPECT_EQ(Host({"--priority", "x", "ONDEL.DLL", "a", "b"}).ExitCode, 64);
  EXPECT_EQ(Host({"--log", std::string(300, 'l'), "ONDEL.DLL", "a", "b"}).ExitCode, 64);
  EXPECT_EQ(Host({"--record", "NOSUCH.DLL", "a", "b"}).ExitCode, 1);
}

// The Qt dialog run (offscreen): a user's conversion with the real widgets.
TEST_F(HostProgram, QtDialogRunWritesTheWav) {
  const TRunResult r = Host({"--compact", "ONDEL.DLL", *Dir / "t.mp3", *Dir / "qt.wav"});
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  // soxi -s prints samples per channel: 70 * 44100 = 3087000. That is no multiple of the
  // 1152-sample MP3 frame, so the encoder's delay and padding must have been cut from the output.
  EXPECT_EQ(RunProgram({"/usr/bin/soxi", "-s", *Dir / "qt.wav"}).Out, "3087000\n");
}

}  // namespace
