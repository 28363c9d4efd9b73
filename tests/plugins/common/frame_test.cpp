// The rest of the frame: the log lines, the settings record's fields, the priority codes
// (read back as the thread's nice value), the message pump and the error box.
#include "plugins/common/frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/host/progressdialog.h"
#include "platform/host/settings.h"
#include "platform/win/dialogs.h"
#include "plugins/common/pluginlog.h"
#include "plugins/common/progress.h"
#include "plugins/common/settings.h"
#include "tests/support/mp3check.h"
#include "tests/support/tempdir.h"

using namespace plugin;

namespace {

std::string ReadText(const std::string& Path) {
  std::ifstream f(Path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The calling thread's nice value as the kernel reports it.
int ThreadNice() {
  // thread-self names the thread that opens it; /proc/self would give the figures of the process's
  // main thread.
  std::ifstream f("/proc/thread-self/stat");
  std::string all((std::istreambuf_iterator<char>(f)), {});
  // The program name stands in parentheses and may itself hold blanks or brackets, so counting
  // starts after the last closing one; +2 skips it and the blank.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19; ++i) rest >> field;  // fields 3..19; 19 is the nice value
  return std::stoi(field);
}

// Looks for bit 23, CAP_SYS_NICE on Linux, in the effective capability mask, which the kernel
// prints in hexadecimal. The user id alone wouldn't tell, since root in a container may lack the
// capability.
bool MayRaisePriority() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0)
      return std::stoull(line.substr(7), nullptr, 16) & (1ull << 23);
  return false;
}

// A day below ten is padded with a blank, hence the blank or digit in the pattern.
const char* const kTime = R"(\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})";

TEST(PluginLog, StartAndEndLinesOfEveryLibrary) {
  struct {
    TLibrary lib;
    const char* start;
    // Already a regular expression, while start is plain text whose dots are escaped below.
    const char* end;
  } rows[] = {
      {TLibrary::Ondel, "Starting decompression using L3CODECP /m/a b.mp3 ",
       R"(Decompression using L3CODECP ended 1:15 min\. )"},
      {TLibrary::Encbel, "Starting compression using BladeEnc.DLL /m/a b.mp3 ",
       R"(Compression using BladeEnc.DLL ended 1:15 min\., Tessaro factor: 2\.5 )"},
      {TLibrary::Embrel, "Starting compression using QDesign CODEC /m/a b.mp3 ",
       R"(Compression using QDesign CODEC ended 1:15 min\., Tessaro factor: 2\.5 )"},
      {TLibrary::Xondel, "Starting decompression using XAUDIO /m/a b.mp3 ",
       R"(Decompression using XAUDIO ended 1:15 min\. )"},
      {TLibrary::Tyvel, "Starting VQF decompression /m/a b.mp3 ",
       R"(VQF Decompression ended 1:15 min\. )"},
  };
  for (const auto& r : rows) {
    testsupport::TTempDir dir;
    host::THostSettings s;
    ASSERT_TRUE(s.SetLog(true, dir / "vellor.log"));
    {
      TPluginLog log(TFrameConfig::For(r.lib));
      log.Start(TSettingsView(s.Data()), "/m/a b.mp3");
      // 75 seconds become 1:15; the factor 2.5 appears only in the rows that compress.
      log.End(false, 75, 2.5);
    }
    const std::string text = ReadText(dir / "vellor.log");
    SCOPED_TRACE(text);
    const std::regex want("^" +
                          std::regex_replace(std::string(r.start), std::regex(R"([.])"), R"(\.)") +
                          kTime + "\n" + r.end + kTime + "\n$");
    // The pattern must cover the whole text, so an extra line would fail.
    EXPECT_TRUE(std::regex_match(text, want));
  }
}

TEST(PluginLog, CanceledEndHasTheCancelLineFirst) {
  testsupport::TTempDir dir;
  host::THostSettings s;
  s.SetLog(true, dir / "v.log");
  TPluginLog log(TFrameConfig::For(TLibrary::Xondel));
  log.Start(TSettingsView(s.Data()), "in.mp3");
  log.End(true, 5, 0);
  // log is still alive here, so End itself must have got the lines into the file.
  const std::string text = ReadText(dir / "v.log");
  EXPECT_NE(text.find("\nOperation canceled by user\nDecompression using XAUDIO ended 0:05 min. "),
            std::string::npos)
      << text;
}

TEST(PluginLog, ClosedWithoutEndAfterAbortAndAppendsToWhatIsThere) {
  testsupport::TTempDir dir;
  { std::ofstream(dir / "v.log") << "earlier\n"; }
  host::THostSettings s;
  s.SetLog(true, dir / "v.log");
  {
    TPluginLog log(TFrameConfig::For(TLibrary::Ondel));
    log.Start(TSettingsView(s.Data()), "in.mp3");
    log.Close();
    log.End(false, 1, 0);  // too late: nothing more is written
  }
  const std::string text = ReadText(dir / "v.log");
  // rfind with position 0 tests for a prefix: the earlier line must still come first.
  EXPECT_EQ(text.rfind("earlier\nStarting decompression using L3CODECP in.mp3 ", 0), 0u) << text;
  EXPECT_EQ(text.find("ended"), std::string::npos);
}

TEST(PluginLog, NoLogWithoutTheFlagOrAPlaceOrANul) {
  testsupport::TTempDir dir;
  struct {
    const char* what;
    std::function<void(host::THostSettings&)> set;
  } rows[] = {
      {"flag off", [&](host::THostSettings& s) { s.SetLog(false, dir / "v.log"); }},
      {"missing folder", [&](host::THostSettings& s) { s.SetLog(true, dir / "no/such/v.log"); }},
      {"path without its NUL",
       [&](host::THostSettings& s) {
         s.SetLog(true, dir / "v.log");
         // Filling the whole field with letters overwrites the NUL that ended the path, so no end
         // is found inside the field.
         for (size_t i = 0; i < TSettingsView::LogPathField; ++i)
           s.SetByte(TSettingsView::ofLogPath + i, 'a');
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    host::THostSettings s;
    r.set(s);
    TPluginLog log(TFrameConfig::For(TLibrary::Ondel));
    log.Start(TSettingsView(s.Data()), "in.mp3");
    EXPECT_FALSE(log.IsOpen());
    // End on a log that didn't open must do nothing.
    log.End(false, 0, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "v.log"));
    // The missing folder must not be created on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
  }
}

TEST(Settings, FieldsAtTheirOffsetsRoundTrip) {
  host::THostSettings s;
  s.SetRealTimeStream(true);
  s.SetRiffOutput(true);
  s.SetBitrate(128000);
  s.SetPriority(6);
  s.SetMono(true);
  s.SetFormatIndex(-1);
  ASSERT_TRUE(s.SetLog(true, "/var/log/v.log"));
  const TSettingsView v(s.Data());
  EXPECT_TRUE(v.RealTimeStream());
  EXPECT_TRUE(v.RiffOutput());
  EXPECT_EQ(v.Bitrate(), 128000);
  EXPECT_EQ(v.PriorityCode(), 6);
  EXPECT_TRUE(v.Mono());
  EXPECT_EQ(v.FormatIndex(), -1);
  EXPECT_EQ(v.LogPath().value_or(""), "/var/log/v.log");
  // Getters and setters that shared a wrong offset would still agree with each other, so the raw
  // bytes pin the field to offset 3140.
  EXPECT_EQ(s.Data()[3140], 0x00);
  EXPECT_EQ(s.Data()[3141], 0xF4);
  EXPECT_EQ(s.Data()[3142], 0x01);  // 128000 = 0x0001F400, little-endian
  // A path that needs the whole field leaves no room for its NUL.
  EXPECT_FALSE(s.SetLog(true, std::string(TSettingsView::LogPathField, 'x')));
  EXPECT_TRUE(s.SetLog(true, std::string(TSettingsView::LogPathField - 1, 'x')));
  // A view over no record answers with code 0 instead of reading through the null pointer.
  EXPECT_EQ(TSettingsView(nullptr).PriorityCode(), 0);
}

// The nice value while the loop pumps and after the call, per code and library. Without
// the right to raise the priority nothing changes at all: a lowering could not be undone.
// The test may start at any nice value (under nice): a code that changes nothing leaves
// the value each row starts at, and a restore goes to normal, nice 0.
TEST(PriorityTable, CodesRaiseForTheCallAndRestoreAfterIt) {
  const bool privileged = MayRaisePriority();
  // Outside the nice range of -20 to 19, so it can't be mistaken for a real value.
  constexpr int kUnchanged = 99;
  // Codes 2 and 4 act for Encbel but not for Ondel: the library decides which codes count.
  struct {
    TLibrary lib;
    int32_t code;
    int during;  // with the right to raise
  } rows[] = {
      {TLibrary::Encbel, 2, 17},         {TLibrary::Encbel, 4, 19},
      {TLibrary::Encbel, 6, -12},        {TLibrary::Encbel, 3, kUnchanged},
      {TLibrary::Encbel, 0, kUnchanged}, {TLibrary::Ondel, 6, -12},
      {TLibrary::Ondel, 2, kUnchanged},  {TLibrary::Ondel, 4, kUnchanged},
      {TLibrary::Xondel, 4, 19},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "library " << static_cast<int>(r.lib) << " code " << r.code);
    // Taken afresh for each row, because a row that changed the priority leaves nice 0 behind,
    // whatever the test started with.
    const int before = ThreadNice();
    const bool changes = privileged && r.during != kUnchanged;
    host::TRecordingDialog dialog;
    // Stays 99 if the pump is not reached, which fails the check below.
    int seen = 99;
    // Runs inside p.Step, while the raise is in force.
    dialog.OnPump = [&](int) { seen = ThreadNice(); };
    dialog.BeginCall();
    {
      // Its destructor restores the priority, so the block must end before the nice value is read
      // again.
      TPriorityRaise priority(TFrameConfig::For(r.lib));
      priority.Raise(r.code);
      TProgress p(TFrameConfig::For(r.lib), dialog.Handle(), false, dialog.AbortFlag());
      p.Step(0, 100);
    }  // every exit restores
    dialog.EndCall();
    EXPECT_EQ(seen, changes ? r.during : before);
    // With the right to raise, the first row started at nice 5 shows 17 in the pump and 0
    // afterwards, not 5.
    EXPECT_EQ(ThreadNice(), changes ? 0 : before);
  }
}

// The same table once more without privileges, where the process can't take them back.
TEST(PriorityTable, UnprivilegedRunLeavesTheNiceValueAlone) {
  if (getuid() != 0) GTEST_SKIP() << "already unprivileged: the table above is that run";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink adds no NUL, which is why one byte of the buffer was held back.
  self[n] = 0;
  // Runs this very program as nobody. The filter picks only the table test, so the child doesn't
  // come back here and start itself again.
  const TRunResult r =
      RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "--inh-caps=-all", self, "--gtest_filter=PriorityTable.CodesRaise*"},
                 120);
  if (r.ExitCode == 126 || r.ExitCode == 127 || r.ExitCode == -1)
    GTEST_SKIP() << "could not run the test as nobody (exit " << r.ExitCode << ")";
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  // A filter that matches nothing also exits with 0, so the count of passed tests is checked too.
  EXPECT_NE(r.Out.find("[  PASSED  ] 1 test"), std::string::npos) << r.Out;
}

TEST(Pump, DeliversEveryPostedMessageThenReturns) {
  host::TRecordingDialog dialog;
  std::vector<uint32_t> got;
  THiddenWindow other([&](TMessage& m) { got.push_back(m.Msg); });
  for (uint32_t m = 1; m <= 3; ++m) PostMessage(other.Handle(), WM_USER + m);
  PostMessage(dialog.Handle(), WM_COMMAND, 2);  // the dialog's own: taken as a dialog message
  dialog.BeginCall();
  dispatch_pending_messages(dialog.Handle());
  dialog.EndCall();
  // The dialog's WM_COMMAND is absent from got yet gone from the queue, and the other messages
  // keep the order they were posted in.
  EXPECT_EQ(got, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // One call counts as one pump however many messages it delivers.
  EXPECT_EQ(dialog.Pumps(), 1);
  EXPECT_EQ(PendingMessageCount(0), 0);
}

TEST(ErrorBox, CaptionOwnerAndTextAsGiven) {
  host::TRecordingDialog dialog;
  dialog.BeginCall();
  // Without a caption argument the default one appears in the trace.
  ShowErrorBox(dialog.Handle(), "Can't find L3CODEC!");
  // Owner 0 shows up as none, and the angle brackets reach the box unchanged.
  ShowErrorBox(0, "Can't open source file <b>x</b>", "VELLOR error");
  dialog.EndCall();
  ASSERT_EQ(dialog.Calls().size(), 2u);
  EXPECT_EQ(dialog.Calls()[0].Buttons, ui::btOK);
  EXPECT_EQ(dialog.Trace(),
            (std::vector<std::string>{"box dialog VELLOR Error: Can't find L3CODEC!",
                                      "box none VELLOR error: Can't open source file <b>x</b>"}));
}

}  // namespace
