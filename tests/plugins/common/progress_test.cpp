// The progress protocol towards the host's dialog: the exact, ordered messages of the
// progress start and of each step, per library configuration and dialog variant, over the
// recording dialog with an injected clock.
#include "plugins/common/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/progressdialog.h"
#include "platform/host/progressids.h"
#include "plugins/common/frame.h"

using namespace plugin;
using Lines = std::vector<std::string>;

namespace {

constexpr uint32_t KiB = 1024;

struct TStep {
  uint32_t Done;
  std::time_t At;  // seconds after the start
};

struct TCase {
  const char* Name;
  TLibrary Library;
  bool Compact;
  uint32_t Total;
  // Length of the audio; 0 means unknown and suppresses the speed factor.
  double AudioSeconds;
  std::vector<TStep> Steps;
  Lines Expected;  // after the start lines
};

class ProgressProtocol : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    // The clock reads FNow through this, so a test moves time by assigning FNow.
    SetClock([this] { return FNow; });
    FDialog.BeginCall();
  }
  void TearDown() override {
    FDialog.EndCall();
    // Takes the clock out before the fixture it refers to is destroyed.
    SetClock({});
  }
  std::time_t FNow = 1000000;
  host::TRecordingDialog FDialog;
};

TEST_P(ProgressProtocol, SendsTheStepsMessagesInOrder) {
  const TCase& c = GetParam();
  TProgress p(TFrameConfig::For(c.Library), FDialog.Handle(), c.Compact, FDialog.AbortFlag());
  p.SetAudioSeconds(c.AudioSeconds);
  p.Start("Track 01");
  // Start's own messages are checked by ProgressStart below, so the trace begins with the first
  // step.
  FDialog.ClearTrace();
  const std::time_t start = FNow;
  for (const TStep& s : c.Steps) {
    FNow = start + s.At;
    // Step returns true once the abort flag is set; nothing sets it here.
    EXPECT_FALSE(p.Step(s.Done, c.Total));
  }
  EXPECT_EQ(FDialog.Trace(), c.Expected);
}

// In the first row 100 of 400 KiB is 25 %, and 75 s elapsed give an estimated total of 75 * 400 /
// 100 = 300 s, shown as 5:00. With 60 s of audio the factor is 300 / 60 = 5.0. The controls change
// only with the percentage: 4 KiB - 1 is three whole KiB of 400, still 0 %, and 30 KiB + 5 repeats
// 30 %, so those steps just pump. A source under one KiB is counted in bytes, and an empty one is
// done at once.
const TCase kCases[] = {
    {"quarter_after_75s",
     TLibrary::Ondel,
     false,
     400 * KiB,
     0,
     {{0, 0}, {100 * KiB, 75}},
     {"pump 1", "1059 delta 25", "1060 text 25 %", "1165 text 1:15", "1166 text 5:00", "pump 2"}},
    {"speed_factor_over_60_audio_seconds",
     TLibrary::Encbel,
     false,
     400 * KiB,
     60,
     {{100 * KiB, 75}},
     {"1059 delta 25", "1060 text 25 %", "1165 text 1:15", "1166 text 5:00", "1290 text 5.0",
      "pump 1"}},
    {"no_speed_factor_without_audio_length",
     TLibrary::Embrel,
     false,
     400 * KiB,
     0,
     {{100 * KiB, 75}},
     {"1059 delta 25", "1060 text 25 %", "1165 text 1:15", "1166 text 5:00", "pump 1"}},
    {"below_one_kib_of_progress_nothing_changes",
     TLibrary::Ondel,
     false,
     400 * KiB,
     0,
     {{1023, 3}, {4 * KiB - 1, 4}},
     {"pump 1", "pump 2"}},
    {"a_jump_moves_the_bar_in_one_message",
     TLibrary::Ondel,
     false,
     100 * KiB,
     0,
     {{30 * KiB, 9}, {30 * KiB + 5, 10}, {100 * KiB, 30}},
     {"1059 delta 30", "1060 text 30 %", "1165 text 0:09", "1166 text 0:30", "pump 1", "pump 2",
      "1059 delta 70", "1060 text 100 %", "1165 text 0:30", "1166 text 0:30", "pump 3"}},
    {"compact_sets_only_its_percentage",
     TLibrary::Ondel,
     true,
     400 * KiB,
     0,
     {{100 * KiB, 75}, {200 * KiB, 150}},
     {"1028 delta 25", "1027 text 25 %", "pump 1", "1028 delta 25", "1027 text 50 %", "pump 2"}},
    {"source_under_one_kib_counts_bytes",
     TLibrary::Encbel,
     false,
     500,
     0,
     {{250, 2}, {500, 4}},
     {"1059 delta 50", "1060 text 50 %", "1165 text 0:02", "1166 text 0:04", "pump 1",
      "1059 delta 50", "1060 text 100 %", "1165 text 0:04", "1166 text 0:04", "pump 2"}},
    {"empty_source_is_done",
     TLibrary::Ondel,
     true,
     0,
     0,
     {{0, 1}},
     {"1028 delta 100", "1027 text 100 %", "pump 1"}},
};

// The case names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frame, ProgressProtocol, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The progress start per library and variant.
struct TStartCase {
  TLibrary Library;
  bool Compact;
  Lines Expected;
};

class ProgressStart : public ::testing::TestWithParam<TStartCase> {};

TEST_P(ProgressStart, SetsBarTitleAndPercentageAsTheLibraryDoes) {
  host::TRecordingDialog dialog;
  dialog.BeginCall();
  TProgress p(TFrameConfig::For(GetParam().Library), dialog.Handle(), GetParam().Compact,
              dialog.AbortFlag());
  p.Start("Song");
  dialog.EndCall();
  EXPECT_EQ(dialog.Trace(), GetParam().Expected);
}

// Ondel sends range, position, title and 0 %; Encbel and Embrel leave out the percentage, Xondel
// and Tyvel the range too. The bar starts at 1, and the compact dialog has its own control
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Frame, ProgressStart,
    ::testing::Values(
        TStartCase{TLibrary::Ondel,
                   false,
                   {"1059 range 0-100", "1059 pos 1", "1199 text Song", "1060 text 0 %"}},
        TStartCase{TLibrary::Ondel,
                   true,
                   {"1028 range 0-100", "1028 pos 1", "1029 text Song", "1027 text 0 %"}},
        TStartCase{TLibrary::Encbel, false, {"1059 range 0-100", "1059 pos 1", "1199 text Song"}},
        TStartCase{TLibrary::Embrel, false, {"1059 range 0-100", "1059 pos 1", "1199 text Song"}},
        TStartCase{TLibrary::Xondel, false, {"1059 pos 1", "1199 text Song"}},
        TStartCase{TLibrary::Tyvel, true, {"1028 pos 1", "1029 text Song"}}));

TEST(ProgressAbort, FlagSetInThePumpEndsThatStep) {
  host::TRecordingDialog dialog;
  // The steps at 0 and 10 KiB pass; the one at 20 KiB pumps for the third time, and Step tests the
  // flag after pumping, so that same call returns true.
  dialog.AbortAtPump(3);
  dialog.BeginCall();
  TProgress p(TFrameConfig::For(TLibrary::Ondel), dialog.Handle(), false, dialog.AbortFlag());
  p.Start("x");
  int steps = 0;
  while (!p.Step(static_cast<uint32_t>(steps) * 10 * KiB, 100 * KiB)) ++steps;
  dialog.EndCall();
  EXPECT_EQ(steps, 2);  // the third step saw the flag
  EXPECT_EQ(dialog.Pumps(), 3);
}

TEST(ProgressAbort, ScriptedAtAPercentageAbortsInTheNextPump) {
  host::TRecordingDialog dialog;
  // 30 % is below the mark; 45 % passes it, and the pump of that same step raises the flag.
  dialog.AbortAtPercent(40);
  dialog.BeginCall();
  TProgress p(TFrameConfig::For(TLibrary::Encbel), dialog.Handle(), false, dialog.AbortFlag());
  p.Start("x");
  EXPECT_FALSE(p.Step(30 * KiB, 100 * KiB));
  EXPECT_TRUE(p.Step(45 * KiB, 100 * KiB));
  dialog.EndCall();
  // The text is set before the pump, so the aborted step still shows.
  EXPECT_EQ(dialog.Text(host::idFullPercent), "45 %");
}

TEST(ProgressBar, DeltasAreClampedToTheRangeLikeTheControl) {
  host::TRecordingDialog dialog;
  dialog.BeginCall();
  TProgress p(TFrameConfig::For(TLibrary::Ondel), dialog.Handle(), false, dialog.AbortFlag());
  p.Start("x");
  p.Step(100 * KiB, 100 * KiB);  // 1 + 100 would be past the end
  dialog.EndCall();
  EXPECT_EQ(dialog.Bar(host::idFullProgress).Pos, 100);
}

TEST(ProgressBar, NullDialogStillPumpsAndMeasuresTime) {
  std::time_t now = 5000;
  SetClock([&] { return now; });
  // Still needed with handle 0: it supplies the abort flag and records the pump.
  host::TRecordingDialog dialog;
  dialog.BeginCall();
  TProgress p(TFrameConfig::For(TLibrary::Ondel), 0, false, dialog.AbortFlag());
  p.Start("x");
  now += 125;
  p.Step(50 * KiB, 100 * KiB);
  dialog.EndCall();
  // The clock refers to the local now and must be gone before the test returns.
  SetClock({});
  EXPECT_EQ(dialog.Trace(), Lines{"pump 1"});
  EXPECT_EQ(p.ElapsedSeconds(), 125u);
}

TEST(ProgressPercentage, IsWholeKibPerWholeKib) {
  // Results are rounded down: 2047 of 3048 bytes is 1 of 2 whole KiB, so 50 and not 67. Counted in
  // KiB the largest product, 4194303 * 100, fits 32 bits, while 0xFFFFFFFF * 100 doesn't. A total
  // under one KiB is counted in bytes, so 999 of 1000 gives 99.
  struct {
    uint32_t done, total;
    uint16_t p;
  } rows[] = {
      {0, 400 * KiB, 0},
      {1023, 400 * KiB, 0},
      {4 * KiB, 400 * KiB, 1},
      {100 * KiB, 400 * KiB, 25},
      {2047, 2 * KiB + 1000, 50},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
      {3u << 30, 0xFFFFFFFFu, 75},
      {0, 0, 100},
      {999, 1000, 99},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.done << "/" << r.total);
    EXPECT_EQ(TProgress::Percentage(r.done, r.total), r.p);
  }
}

}  // namespace
