/*
 * Drives TFormMainLogic with a fake view, reader, encoder and decoder that append their calls to
 * one shared log, so a test can compare whole sequences across the four. The controls' part is
 * played by hand: after a menu click a test raises events such as OnReadComplete or OnThreadEnded,
 * and these carry the job to its next step. Message boxes and choosers go to a scripted user
 * interface, which records them and gives prepared answers. Most job tests follow the same order:
 * fill the tree, tick tracks, set the fields, choose an action, clear the log, click go, raise
 * events, compare.
 */
#include "minirip/sorvexex/formlogic.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "minirip/sorvexex/settings.h"
#include "platform/win/registry.h"
#include "tests/minirip/sorvexex/fakes.h"
#include "tests/support/tempdir.h"

namespace {

using namespace sorvexextest;
using sorvexex::TFormMainLogic;

// Gives each test its own home folder, fakes and form logic. Form_Load has already run when a test
// body begins, so the log then holds the start-up calls until Mark is called.
class FormLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment and the two global interfaces come before Start, because Form_Load reads the
    // stored settings and may already need them.
    unsetenv("QUILLET_REGISTRY_FILE");
    setenv("XDG_CONFIG_HOME", Home.Path().c_str(), 1);
    ui::SetUserInterface(&Ui);
    ui::SetLauncher(&Launch);
    Start();
  }
  void TearDown() override {
    // The globals point at members of this fixture, so they are dropped before those members are
    // destroyed.
    ui::SetUserInterface(nullptr);
    ui::SetLauncher(nullptr);
  }
  // A start of the program: a new window on the same settings.
  void Start() {
    // The old logic goes first; otherwise make_unique would build the new one while the old one
    // still lived on the same view and controls.
    Logic.reset();
    Logic = std::make_unique<TFormMainLogic>(View, ACD, ENC, MP3);
    Logic->Form_Load();
  }
  // A disc of N tracks in the tree, each a minute and a bit long.
  void Refresh(int N) {
    // Track i lasts 60000 + 1000 * i ms, so its time tells the tracks apart: track 2 has 62000 ms
    // and is labelled "Track 02  (01.02)".
    ACD.Lengths.clear();
    for (int i = 1; i <= N; ++i) ACD.Lengths.push_back(60000 + 1000 * i);
    Logic->command_refresh_Click();
  }
  // Keeps only the texts of message boxes, in the order shown. Folder and file choosers are
  // recorded in the same call list and are skipped here.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& c : Ui.Calls())
      if (c.Kind == ui::TScriptedUserInterface::TKind::MessageBox) out.push_back(c.Text);
    return out;
  }
  // The log from now on.
  void Mark() {
    // Log and recorded calls are cleared together, so after a Mark both Boxes and Ui.Calls()[0]
    // speak only of what follows.
    L.clear();
    Ui.ClearCalls();
  }

  testsupport::TTempDir Home;
  ui::TScriptedUserInterface Ui;
  ui::TRecordingLauncher Launch;
  // Declared before the fakes that are built on it. Members are destroyed in reverse order, so
  // Logic goes first, then the fakes, and the log outlives them.
  TLog L;
  TFakeView View{L};
  TFakeReader ACD{L};
  TFakeEncoder ENC{L};
  TFakeDecoder MP3{L};
  std::unique_ptr<TFormMainLogic> Logic;
};

// Looks at the state that Form_Load alone leaves behind, on a store with nothing saved.
TEST_F(FormLogicTest, FirstStartShowsTheInfoPageEmptySettingsAndTheDefaultBitRate) {
  // The drive is opened before one is selected; both are the very first entries of the log.
  EXPECT_EQ(L[0], "ACD.Open");
  EXPECT_EQ(L[1], "ACD.SelectDrive(1)");
  EXPECT_EQ(View.ToolTip, "Fake drive");
  EXPECT_EQ(View.Frames, std::vector<std::string>{"frame_info"});
  EXPECT_EQ(View.Caption, "MP3Sorvex Extreme");
  EXPECT_EQ(Logic->action(), 0);
  for (TField f : {TField::TempFolder, TField::Mp3Target, TField::WavTarget, TField::WavSource,
                   TField::Mp3Source})
    EXPECT_EQ(View.FieldText(f), "");
  EXPECT_EQ(View.BitRate, "96000");
  // Before the first refresh the tree holds one hint node instead of tracks, and it cannot be
  // ticked.
  ASSERT_EQ(View.Nodes.size(), 1u);
  EXPECT_EQ(View.Nodes[0].Text, "insert CD and press REFRESH");
  EXPECT_FALSE(View.Nodes[0].Checkable);
  // "&Go" right after start.
  Logic->mnu_go_Click();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Please select an action"});
  // This is the first recorded call since the fixture started, so the start itself showed no box
  // or chooser.
  EXPECT_EQ(Ui.Calls()[0].Caption, "sorvexex");
}

// Each row leaves out one or more things an action needs and names the one message expected. The
// order of the tests shows in rows with several gaps: action 1 with nothing set asks for
// CD-tracks, not for a folder. Actions 3 and 4 start without a ticked track, since they work on a
// single file.
TEST_F(FormLogicTest, CheckSettingsStopsAtTheFirstFailingTestAndStartsNothing) {
  struct TCase {
    int Action;
    bool Ticked;
    std::vector<TField> Set;
    std::string Message;  // empty: the job starts
  } cases[] = {
      {1, false, {TField::Mp3Target, TField::TempFolder}, "Please select CD-tracks"},
      {1, true, {TField::TempFolder}, "Please select MP3 target-folder"},
      {1, true, {TField::Mp3Target}, "Please select temporary folder"},
      {1, false, {}, "Please select CD-tracks"},
      {1, true, {TField::Mp3Target, TField::TempFolder}, ""},
      {2, false, {TField::WavTarget}, "Please select CD-tracks"},
      {2, true, {TField::Mp3Target}, "Please select WAV target-folder"},
      {2, true, {TField::WavTarget}, ""},
      {3, true, {TField::Mp3Target}, "Please select WAV source-file"},
      {3, false, {TField::WavSource}, "Please select MP3 target-folder"},
      {3, false, {TField::WavSource, TField::Mp3Target}, ""},
      {4, true, {TField::WavTarget, TField::WavSource}, "Please select MP3 source-file"},
      {4, false, {TField::Mp3Source, TField::Mp3Target}, "Please select WAV target-folder"},
      {4, false, {TField::Mp3Source, TField::WavTarget}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.Action) + " " + c.Message);
    // Rows with an empty message leave a job running, which has to end before the next row can
    // start its own.
    if (Logic->Running()) Logic->command_abort_Click();
    Refresh(3);
    // Refresh replaces the nodes, so the tick has to be set after it.
    View.Tick(2, c.Ticked);
    View.Fields.clear();
    for (TField f : c.Set) View.Fields[f] = "/x";
    // The empty entry at index 0 lets the action number serve as the index: action 3 gives
    // "wav_mp3".
    const char* keys[] = {"", "cd_mp3", "cd_wav", "wav_mp3", "mp3_wav"};
    Logic->show_frame(keys[c.Action]);
    switch (c.Action) {
      case 1:
        Logic->mnu_cd2mp3_Click();
        break;
      case 2:
        Logic->mnu_cd2wav_Click();
        break;
      case 3:
        Logic->mnu_wav2mp3_Click();
        break;
      case 4:
        Logic->mnu_mp32wav_Click();
        break;
    }
    // Choosing the frames and the action writes to the log too; clearing it here leaves just the
    // effect of the go click.
    Mark();
    Logic->mnu_go_Click();
    if (c.Message.empty()) {
      EXPECT_TRUE(Boxes().empty());
      EXPECT_TRUE(Logic->Running());
      EXPECT_EQ(View.Frames, std::vector<std::string>{"frame_progress"});
    } else {
      // Comparing the whole list also proves that checking ended at the first gap: a second
      // message would make the list longer.
      EXPECT_EQ(Boxes(), std::vector<std::string>{c.Message});
      EXPECT_TRUE(L.empty()) << L.front();  // nothing disabled, no control called, no frame changed
      EXPECT_EQ(Logic->action(), c.Action);
      EXPECT_TRUE(View.Enabled);
    }
  }
}

TEST_F(FormLogicTest, ThePlaceholderIsNeverRippedAsATrack) {
  View.Nodes[0].Checkable = true;  // even if a view let it be ticked
  View.Tick(1);
  View.Fields[TField::WavTarget] = "/out";
  Logic->mnu_cd2wav_Click();
  Logic->mnu_go_Click();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Please select CD-tracks"});
  // The refusal also leaves no track name collected for a later job.
  EXPECT_TRUE(Logic->Data().track_names.empty());
}

// Follows one job of three tracks from the go click to the completion box. Each track is read to
// the same temp.wav and encoded from there, so a read may start only after the encoding before it
// has ended.
TEST_F(FormLogicTest, CdToMp3RipsTheTickedTracksThroughTheTemporaryFileInOrder) {
  Refresh(9);
  for (int t : {2, 5, 9}) View.Tick(t);
  // Nodes count from 0, so this renames track 5. The label is what names the output: its file
  // becomes /music/Intro.mp3, while the progress line still says Track 05.
  View.Nodes[4].Text = "Intro";
  View.Fields[TField::Mp3Target] = "/music";
  // One folder ends in a slash and the other does not; both must give paths with a single
  // separator.
  View.Fields[TField::TempFolder] = "/scratch/";
  View.BitRate = "128000";
  Logic->mnu_cd2mp3_Click();
  Mark();
  Logic->mnu_go_Click();
  // The names follow from the lengths set by Refresh: 62000 ms is 1 minute 2 seconds, 69000 ms is
  // 1 minute 9 seconds.
  const std::string t2 = "Track 02  (01.02)", t9 = "Track 09  (01.09)";
  auto track = [&] {
    // One read, then one encoding, with a progress event each.
    ACD.OnActPosition(250);
    // The reader reports its position in thousandths, so 250 and 1000 log as 0.2500 and 1.0000.
    // The encoder reports frames, which are divided by its total: frame 25 logs as 0.2500, so the
    // total is 100 here.
    ACD.OnActPosition(1000);
    ACD.OnReadComplete();
    ENC.OnActFrame(25);
    ENC.OnThreadEnded();
  };
  track();
  // The end of the first encoding has already started the second track, which is why the index
  // stands at 2 without another click.
  EXPECT_EQ(Logic->current_index(), 2);
  track();
  track();
  // The bar "barg" shows the share of tracks finished before the current one: 0 of 3, then 1 of 3
  // as 0.3333, then 2 of 3 as 0.6667. The first track sets the count before the bars, the later
  // ones after them. The drive is taken once for the whole job and released once at its end, not
  // per track.
  const TLog expected = {
      "frames:frame_progress",
      "disable",
      "ACD.BeginDriveUse",
      "status:Sorving track from CD",
      "file:Track 02   \"" + t2 + "\"",
      "count:(01 of 03)",
      "bar:0.0000",
      "barg:0.0000",
      "ACD.ReadTrackToWav(2,/scratch/temp.wav)",
      "bar:0.2500",
      "bar:1.0000",
      "ENC.SetSamplingRate(44100)",
      "ENC.SetBitRate(128000)",
      "status:Encoding temporary wav-file to mp3",
      "ENC.SetFiles(/scratch/temp.wav,/music/" + t2 + ".mp3)",
      "ENC.StartEncoding",
      "bar:0.2500",
      "status:Sorving track from CD",
      "file:Track 05   \"Intro\"",
      "barg:0.3333",
      "bar:0.0000",
      "count:(02 of 03)",
      "ACD.ReadTrackToWav(5,/scratch/temp.wav)",
      "bar:0.2500",
      "bar:1.0000",
      "ENC.SetSamplingRate(44100)",
      "ENC.SetBitRate(128000)",
      "status:Encoding temporary wav-file to mp3",
      "ENC.SetFiles(/scratch/temp.wav,/music/Intro.mp3)",
      "ENC.StartEncoding",
      "bar:0.2500",
      "status:Sorving track from CD",
      "file:Track 09   \"" + t9 + "\"",
      "barg:0.6667",
      "bar:0.0000",
      "count:(03 of 03)",
      "ACD.ReadTrackToWav(9,/scratch/temp.wav)",
      "bar:0.2500",
      "bar:1.0000",
      "ENC.SetSamplingRate(44100)",
      "ENC.SetBitRate(128000)",
      "status:Encoding temporary wav-file to mp3",
      "ENC.SetFiles(/scratch/temp.wav,/music/" + t9 + ".mp3)",
      "ENC.StartEncoding",
      "bar:0.2500",
      "enable",
      "ACD.EndDriveUse",
      "frames:frame_info",
  };
  EXPECT_EQ(L, expected);
  // Exactly one call: no box appears between tracks.
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text, "CD to MP3 conversion complete");
  EXPECT_EQ(Ui.Calls()[0].Caption, "READY");
  EXPECT_EQ(Ui.Calls()[0].Icon, ui::TIcon::Information);
  EXPECT_EQ(Ui.Calls()[0].Buttons, static_cast<uint32_t>(ui::btOK));
  // Completion resets action and index, so another go click needs a new choice of action.
  EXPECT_EQ(Logic->action(), 0);
  EXPECT_EQ(Logic->current_index(), 0);
  EXPECT_EQ(ACD.Use, 0);
}

// The box is modal, so what lies behind it can be checked only while it is open. OnCall runs at
// that moment and looks at the view from inside the event that ends the job.
TEST_F(FormLogicTest, CompletionBoxShowsWhileTheProgressFrameAndDisabledSettingsStay) {
  Refresh(1);
  View.Tick(1);
  View.Fields[TField::WavTarget] = "/w";
  Logic->mnu_cd2wav_Click();
  Logic->mnu_go_Click();
  bool seen = false;
  Ui.OnCall = [&](const ui::TScriptedUserInterface::TCall&, ui::TScriptedUserInterface::TAnswer&) {
    seen = true;
    EXPECT_EQ(View.Frames, std::vector<std::string>{"frame_progress"});
    EXPECT_FALSE(View.Enabled);
    // The index is already back at 0 at this point, although the frames and the disabled settings
    // still belong to the job.
    EXPECT_EQ(Logic->current_index(), 0);
    return false;
  };
  ACD.OnReadComplete();
  // Without this check the test would also pass if no box appeared and the expectations in the
  // callback never ran.
  EXPECT_TRUE(seen);
  // The callback refers to the local variable seen, so it is removed before that variable goes out
  // of scope.
  Ui.OnCall = nullptr;
}

// Reading to WAV needs no temporary file: each track goes straight to a file named after its
// label. Between tracks no "bar:0.0000" is logged, so the bar stays at 1.0000 from track 1 until
// the reader reports a position for track 4.
TEST_F(FormLogicTest, CdToWavNamesEachFileAndLeavesTheCurrentBarToTheReader) {
  Refresh(4);
  View.Tick(1);
  View.Tick(4);
  View.Fields[TField::WavTarget] = "/wav";
  Logic->mnu_cd2wav_Click();
  Mark();
  Logic->mnu_go_Click();
  ACD.OnActPosition(1000);
  ACD.OnReadComplete();
  ACD.OnActPosition(500);
  ACD.OnReadComplete();
  const TLog expected = {
      "frames:frame_progress",
      "disable",
      "ACD.BeginDriveUse",
      "status:Sorving track from CD",
      "file:Track 01   \"Track 01  (01.01)\"",
      "count:(01 of 02)",
      "bar:0.0000",
      "barg:0.0000",
      "ACD.ReadTrackToWav(1,/wav/Track 01  (01.01).wav)",
      "bar:1.0000",
      "status:Sorving track from CD",
      "file:Track 04   \"Track 04  (01.04)\"",
      "barg:0.5000",
      "count:(02 of 02)",
      "ACD.ReadTrackToWav(4,/wav/Track 04  (01.04).wav)",
      "bar:0.5000",
      "enable",
      "ACD.EndDriveUse",
      "frames:frame_info",
  };
  EXPECT_EQ(L, expected);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"CD to WAV conversion complete"});
  EXPECT_EQ(Logic->action(), 0);
  // The finished job has cleared the action, so a second go click is refused instead of repeating
  // the job with the same ticks.
  Mark();
  Logic->mnu_go_Click();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Please select an action"});
}

// get_name drops the folder and then what follows the last dot of the file name. "song.one.wav"
// therefore keeps "song.one", and the dot in "/a.b/song" is not taken for an extension because it
// belongs to the folder.
TEST_F(FormLogicTest, BaseNamesAndLabels) {
  struct TCase {
    std::string Path, Base;
  } cases[] = {
      {"/music/song.one.wav", "song.one"},
      {"/a.b/song", "song"},
      {"song", "song"},
      {".wav", ""},
      {"/x/y.", "y"},
      {"dir/", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(sorvexex::get_name(c.Path), c.Base) << c.Path;
  EXPECT_EQ(sorvexex::CdFileLabel(7, "Intro"), "Track 07   \"Intro\"");
  // Two digits are a minimum width, not a limit: 7 becomes 07, while 123 and 100 keep their three
  // digits.
  EXPECT_EQ(sorvexex::CdFileLabel(123, "x"), "Track 123   \"x\"");
  EXPECT_EQ(sorvexex::CountLabel(2, 12), "(02 of 12)");
  EXPECT_EQ(sorvexex::CountLabel(100, 100), "(100 of 100)");
  // A slash is added only where the folder does not end in one.
  EXPECT_EQ(sorvexex::JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(sorvexex::JoinPath("/a", "b"), "/a/b");
}

// Runs the two single-file jobs one after the other on the same form, so the second also shows
// that the first left nothing behind that blocks it.
TEST_F(FormLogicTest, WavToMp3AndMp3ToWavNameTheTargetAfterTheSource) {
  // A marker value: jobs on one file have no track count, so this text must still be there after
  // both of them.
  View.Count = "(04 of 09)";
  View.Fields[TField::WavSource] = "/music/song.one.wav";
  View.Fields[TField::Mp3Target] = "/mp3";
  View.BitRate = "320000";
  Logic->mnu_wav2mp3_Click();
  Mark();
  Logic->mnu_go_Click();
  // The drive is taken for this job too, although it reads no CD, and it is released at the end as
  // in the CD jobs.
  const TLog wav = {
      "frames:frame_progress",
      "disable",
      "ACD.BeginDriveUse",
      "bar:0.0000",
      "barg:0.0000",
      "file:song.one.wav -> song.one.mp3",
      "ENC.SetSamplingRate(44100)",
      "ENC.SetBitRate(320000)",
      "status:Encoding wav-file to mp3",
      "ENC.SetFiles(/music/song.one.wav,/mp3/song.one.mp3)",
      "ENC.StartEncoding",
  };
  EXPECT_EQ(L, wav);
  ENC.OnThreadEnded();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"WAV to MP3 conversion complete"});
  EXPECT_EQ(View.Count, "(04 of 09)");

  // This source has no extension. The label still reads "live.mp3 -> live.wav", but the decoder
  // must receive the path exactly as chosen.
  View.Fields[TField::Mp3Source] = "/music/live";
  View.Fields[TField::WavTarget] = "/wav";
  Logic->mnu_mp32wav_Click();
  Mark();
  Logic->mnu_go_Click();
  const TLog mp3 = {
      "frames:frame_progress",
      "disable",
      "ACD.BeginDriveUse",
      "bar:0.0000",
      "barg:0.0000",
      "status:Decoding mp3-file to wav",
      "file:live.mp3 -> live.wav",
      "MP3.SetFiles(/music/live,/wav/live.wav)",
      "MP3.StartDecoding",
  };
  EXPECT_EQ(L, mp3);
  MP3.OnActFrame(50);
  // Frame 50 of the fake decoder's total gives half a bar, by the same division as for the
  // encoder.
  EXPECT_EQ(View.Bar, 0.5);
  MP3.OnThreadEnded();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"MP3 to WAV conversion complete"});
  EXPECT_EQ(View.Count, "(04 of 09)");
  // Both jobs took the drive, so a job that forgot to release it would leave a count other than 0.
  EXPECT_EQ(ACD.Use, 0);
}

// Starts a job of Action and brings it to Phase (0 read, 1 encode).
void StartJob(TFakeView& View, TFormMainLogic& Logic, TFakeReader& ACD, int Action, int Phase) {
  // Sets each field that one of the four actions asks for, so the go click passes the checks
  // whichever action is given. Tracks 1 and 3 are ticked, which leaves more work after the first
  // read: a stray completion event would start something and show in the log.
  ACD.Lengths = {1000, 2000, 3000};
  Logic.command_refresh_Click();
  View.Tick(1);
  View.Tick(3);
  View.Fields[TField::Mp3Target] = "/m";
  View.Fields[TField::TempFolder] = "/t";
  View.Fields[TField::WavTarget] = "/w";
  View.Fields[TField::WavSource] = "/s.wav";
  View.Fields[TField::Mp3Source] = "/s.mp3";
  switch (Action) {
    case 1:
      Logic.mnu_cd2mp3_Click();
      break;
    case 2:
      Logic.mnu_cd2wav_Click();
      break;
    case 3:
      Logic.mnu_wav2mp3_Click();
      break;
    case 4:
      Logic.mnu_mp32wav_Click();
      break;
  }
  Logic.mnu_go_Click();
  // Only action 1 has a second phase: when its read completes, the encoder starts on the temporary
  // file. The other actions are used with phase 0.
  if (Phase == 1) ACD.OnReadComplete();
}

// Aborts jobs in different phases and then raises the events that the controls could still have
// under way.
TEST_F(FormLogicTest, AbortStopsEveryControlInOrderAndLateEventsChangeNothing) {
  struct TCase {
    int Action, Phase;
    bool Throw;
  } cases[] = {{1, 0, false}, {1, 1, false}, {2, 0, true}, {3, 0, false}, {4, 0, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.Action) + " phase " + std::to_string(c.Phase));
    // The expected log is the same with Throw set on the fakes, so trouble in stopping one control
    // must not keep the others from being stopped or the info page from coming back.
    ACD.Throw = ENC.Throw = MP3.Throw = c.Throw;
    StartJob(View, *Logic, ACD, c.Action, c.Phase);
    Mark();
    Logic->command_abort_Click();
    // The settings are enabled and the drive is released before the controls are stopped. All
    // three are told to stop whatever the job was using: a WAV to MP3 job also logs ACD.AbortRead
    // and MP3.StopDecoding.
    const TLog expected = {"enable",           "ACD.EndDriveUse",  "ACD.AbortRead",
                           "MP3.StopDecoding", "ENC.StopEncoding", "frames:frame_info"};
    EXPECT_EQ(L, expected);
    EXPECT_EQ(Logic->action(), 0);
    EXPECT_EQ(ACD.Use, 0);
    // Whatever a control still raises belongs to the aborted job.
    Mark();
    ACD.OnActPosition(500);
    ACD.OnReadComplete();
    // A late failure is the event most likely to be noticed, since it would open a box for a job
    // the user has already ended.
    ACD.OnFailure(1, "late");
    ENC.OnActFrame(5);
    ENC.OnThreadEnded();
    ENC.OnFailure(1, "late");
    MP3.OnActFrame(5);
    MP3.OnThreadEnded();
    MP3.OnFailure(1, "late");
    EXPECT_TRUE(L.empty()) << L.front();
    EXPECT_TRUE(Ui.Calls().empty());
    EXPECT_EQ(ACD.Use, 0);
  }
}

// Each row names the one control the job is waiting for. Events of the others come first and must
// be ignored, then that control fails.
TEST_F(FormLogicTest, AFailureShowsTheControlsTextAndReturnsToTheInfoPage) {
  struct TCase {
    int Action, Phase;
    int Source;  // 0 reader, 1 encoder, 2 decoder
  } cases[] = {{1, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 0, 1}, {4, 0, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("action " + std::to_string(c.Action) + " source " + std::to_string(c.Source));
    StartJob(View, *Logic, ACD, c.Action, c.Phase);
    // Remembered because a failure leaves the index where the job stopped, unlike completion,
    // which sets it to 0.
    const int16_t index = Logic->current_index();
    Mark();
    // An event of a control the job does not wait for changes nothing.
    if (c.Source != 0) ACD.OnFailure(9, "other");
    if (c.Source != 1) ENC.OnFailure(9, "other");
    if (c.Source != 2) MP3.OnFailure(9, "other");
    if (c.Source != 2) MP3.OnThreadEnded();
    if (c.Source != 0) ACD.OnReadComplete();
    EXPECT_TRUE(L.empty());
    const std::string text = "Cannot write /w/x.wav: No space left on device";
    if (c.Source == 0) ACD.OnFailure(5, text);
    if (c.Source == 1) ENC.OnFailure(5, text);
    if (c.Source == 2) MP3.OnFailure(5, text);
    // The text appears unchanged and alone. The calls were cleared before the stray events, so
    // this also shows that none of those opened a box.
    EXPECT_EQ(Boxes(), std::vector<std::string>{text});
    EXPECT_EQ(Ui.Calls()[0].Caption, "sorvexex");
    // Unlike an abort, a failure sends no stop call to the controls; it just enables the settings,
    // frees the drive and shows the info page.
    EXPECT_EQ(L, (TLog{"enable", "ACD.EndDriveUse", "frames:frame_info"}));
    EXPECT_EQ(Logic->action(), 0);
    EXPECT_EQ(Logic->current_index(), index);
    EXPECT_EQ(ACD.Use, 0);
  }
}

// The bar is frame divided by total, held at 1: 50 of 200 gives 0.25 and 260 of 200 still gives
// 1.0. A total of 0 or -1 gives 0.0 instead of a division. The row before those two leaves the bar
// at 1.0, so the 0.0 has to be written anew.
TEST_F(FormLogicTest, ProgressIsAFractionOfTheTotalAndNoneWithoutOne) {
  // A job has to be running on the encoder, since its frame events are ignored otherwise.
  StartJob(View, *Logic, ACD, 3, 0);
  struct TCase {
    int32_t Total, Frame;
    double Bar;
  } cases[] = {{200, 50, 0.25}, {200, 200, 1.0}, {200, 260, 1.0}, {0, 10, 0.0}, {-1, 10, 0.0}};
  for (const TCase& c : cases) {
    ENC.Total = c.Total;
    ENC.OnActFrame(c.Frame);
    EXPECT_DOUBLE_EQ(View.Bar, c.Bar) << c.Total << " " << c.Frame;
  }
}

// One box per refused character, repeats included: "a/b\c" gives 2 and "§§§" gives 3. Characters
// are counted, not bytes: § takes two bytes in UTF-8 yet gives one box, and umlauts pass. An empty
// name or one of blanks gives a single box.
TEST_F(FormLogicTest, TheNamingRuleRefusesEachBannedCharacterWithOneBox) {
  struct TCase {
    std::string Text;
    int Boxes;
  } cases[] = {
      {"a:b", 1},
      {"a/b\\c", 2},
      {"§§§", 3},
      {"°", 1},
      {"x?y|z", 0},
      {"Track 01  (03.05)", 0},
      {"Intro", 0},
      {"", 1},
      {"   ", 1},
      {"a*b=c\"d$e%f&g", 6},
      {"<>'+`[]{}#,;^", 13},
      {"Ärger über Öl", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Ui.ClearCalls();
    // Starts as false, so a refusal is seen only if the handler sets it; an accepted name must
    // leave it alone.
    bool cancel = false;
    Logic->tree_AfterLabelEdit(cancel, c.Text);
    EXPECT_EQ(cancel, c.Boxes > 0);
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(static_cast<int>(boxes.size()), c.Boxes);
    for (const std::string& b : boxes)
      EXPECT_EQ(b, "Please enter only characters and numbers\nThis name will be used as filename");
  }
}

// Times are minutes and seconds, with the rest of a second cut off, not rounded: 185900 ms is 185
// whole seconds, so 03.05. Minutes may grow past two digits, as 6000000 ms gives 100.00.
TEST_F(FormLogicTest, RefreshListsTheDiscAndSurvivesAReaderError) {
  struct TCase {
    int32_t Ms;
    std::string Time;
  } times[] = {
      {0, "00.00"}, {185900, "03.05"}, {257000, "04.17"}, {5999999, "99.59"}, {6000000, "100.00"}};
  for (const TCase& t : times) EXPECT_EQ(sorvexex::gettime(t.Ms), t.Time);

  Refresh(12);
  ASSERT_EQ(View.Nodes.size(), 12u);
  EXPECT_EQ(View.Nodes[0].Key, "t1");
  EXPECT_EQ(View.Nodes[11].Key, "t12");
  EXPECT_EQ(View.Nodes[0].Text, "Track 01  (01.01)");
  EXPECT_EQ(View.Nodes[11].Text, "Track 12  (01.12)");
  EXPECT_EQ(ACD.Use, 0);

  // An empty disc gives an empty tree without a message; the hint node of the first start does not
  // return.
  Refresh(0);  // no disc
  EXPECT_TRUE(View.Nodes.empty());
  EXPECT_TRUE(Boxes().empty());

  // From here the reader fails while re-reading, although Refresh still sets three track lengths.
  // The tree must stay empty and the reader's own text must be shown.
  ACD.ReReadError = "Reading the disc: The disc image cannot be read";
  Mark();
  Refresh(3);
  EXPECT_TRUE(View.Nodes.empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{ACD.ReReadError});
  // The drive is released even though the re-read failed; otherwise it would stay in use after the
  // error.
  EXPECT_EQ(L, (TLog{"ACD.BeginDriveUse", "ACD.ReReadDisc", "ACD.EndDriveUse"}));
  // With the error gone the next refresh works, so the failure has left no lasting state.
  ACD.ReReadError.clear();
  Refresh(2);
  EXPECT_EQ(View.Nodes.size(), 2u);
}

// Stores settings through the choosers, builds a new form on the same home folder and compares.
// The scripted answers are queued before each click, because the click opens the chooser and
// returns with its result.
TEST_F(FormLogicTest, SettingsSurviveARestartAndCancelledChoosersChangeNothing) {
  Ui.AnswerText("/home/u/mp3 ");  // a trailing blank is not stored
  Logic->command_mp3target_Click();
  EXPECT_EQ(Ui.Calls().back().Caption, "Select MP3 Target Folder");
  Ui.AnswerCancel();  // the shared chooser still holds the MP3 folder: cancel must not copy it
  Logic->command_tempfolder_Click();
  EXPECT_EQ(Ui.Calls().back().Caption, "Select Temp Folder");
  EXPECT_EQ(View.FieldText(TField::TempFolder), "");
  Ui.AnswerText("/home/u/wav");
  Logic->command_wavtarget_Click();
  EXPECT_EQ(Ui.Calls().back().Caption, "Select WAV Target Folder");
  Ui.AnswerFiles({"/home/u/a.wav"});
  Logic->command_wavsource_Click();
  Ui.AnswerFiles({"/home/u/b.mp3"});
  Logic->command_mp3source_Click();
  // A second open starts at the file before; a cancel leaves it.
  Ui.AnswerCancel();
  Logic->command_mp3source_Click();
  EXPECT_EQ(Ui.Calls().back().Text, "/home/u/b.mp3");
  EXPECT_EQ(Logic->dialog_file().Filter, "MP3 Files (*.mp3)|*.mp3");
  // Setting the view's value stores nothing by itself; the combo's click handler saves it.
  View.BitRate = "192000";
  Logic->combo_bitrate_Click();

  // The view outlives the restart, so it is emptied first. Values found afterwards can then come
  // only from the store.
  View.Fields.clear();
  View.BitRate.clear();
  Start();
  EXPECT_EQ(View.FieldText(TField::Mp3Target), "/home/u/mp3");
  // Read directly from the store as well, since the view could trim a value that was saved with
  // its blank.
  EXPECT_EQ(GetSetting("sorvexex", "data", "mp3target"), "/home/u/mp3");
  EXPECT_EQ(View.FieldText(TField::TempFolder), "");
  EXPECT_EQ(View.FieldText(TField::WavTarget), "/home/u/wav");
  EXPECT_EQ(View.FieldText(TField::WavSource), "/home/u/a.wav");
  EXPECT_EQ(View.FieldText(TField::Mp3Source), "/home/u/b.mp3");
  EXPECT_EQ(View.BitRate, "192000");

  // Where the settings live in the store.
  const std::vector<uint8_t> store = [] {
    std::ifstream in(RegistryFileName(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  const std::string text(store.begin(), store.end());
  // This is the key under which Visual Basic's SaveSetting and GetSetting keep their values:
  // program name, then section.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\sorvexex\\data]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"bitrate\"=\"192000\""), std::string::npos) << text;

  // A stored rate that is none of the rows shows the default row.
  SaveSetting("sorvexex", "data", "bitrate", "112000");
  Start();
  EXPECT_EQ(View.BitRate, "96000");
}

// Checks the layout table itself first, and then how show_frame treats a key that is not in it.
TEST_F(FormLogicTest, ShowFramePlacesTheFramesOfEachKey) {
  struct TCase {
    std::string Key;
    std::vector<std::string> Frames;
    bool TempRow;
    std::string Caption;
  } cases[] = {
      {"info", {"frame_info"}, true, "MP3Sorvex Extreme"},
      {"progress", {"frame_progress"}, true, "MP3Sorvex Extreme"},
      {"cd_mp3", {"frame_from_cd", "frame_to_mp3"}, true, "CD to MP3"},
      {"cd_wav", {"frame_from_cd", "frame_to_wav"}, true, "CD to WAV"},
      {"wav_mp3", {"frame_from_wav", "frame_to_mp3"}, false, "WAV to MP3"},
      {"mp3_wav", {"frame_from_mp3", "frame_to_wav"}, true, "MP3 to WAV"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    const sorvexex::TFrameLayout l = sorvexex::FrameLayoutFor(c.Key);
    ASSERT_EQ(l.Frames.size(), c.Frames.size());
    for (size_t i = 0; i < l.Frames.size(); ++i) {
      EXPECT_EQ(l.Frames[i].Frame, c.Frames[i]);
      // The first frame sits on the left and a second one beside it at 3720, both at the same
      // height.
      EXPECT_EQ(l.Frames[i].Left, i == 0 ? 120 : 3720);
      EXPECT_EQ(l.Frames[i].Top, 120);
    }
    // The row for the temporary folder is part of frame_to_mp3, so it is compared only for keys
    // that show this frame. It appears for cd_mp3, which goes through a temporary file, and not
    // for wav_mp3.
    if (c.Frames.size() > 1 && c.Frames[1] == "frame_to_mp3") {
      EXPECT_EQ(l.TempRow, c.TempRow);
    }
    // A key without a caption of its own compares as an empty string here.
    EXPECT_EQ(l.Caption.value_or(""), c.Caption);
  }
  Logic->show_frame("cd_wav");
  Logic->show_frame("nonsense");
  // An unknown key removes the frames shown before but leaves the caption of the last known key.
  EXPECT_TRUE(View.Frames.empty());
  EXPECT_EQ(View.Caption, "CD to WAV");
}

// The address is launched as a document, not as a program, and exit closes the view.
TEST_F(FormLogicTest, HomePageAndExit) {
  Logic->label_http_link_Click();
  ASSERT_EQ(Launch.Launches().size(), 1u);
  EXPECT_TRUE(Launch.Launches()[0].Document);
  EXPECT_EQ(Launch.Launches()[0].Target, sorvexex::kHomePage);
  Logic->mnu_exit_Click();
  EXPECT_TRUE(View.Closed);
}

}  // namespace
