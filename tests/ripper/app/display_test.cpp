// The displays of the main window with real widgets on the offscreen platform: the level
// bars and the needle meter of the progress page during a rip of a tone image, the CD
// panel's bars from a sound-card input played in from a WAV file, and the CD panel's
// play display on an image with its play clock held by the test. Levels are judged by
// sox's stats of the same audio.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/mmlevel.h"
#include "platform/ui/mmmeter.h"
#include "platform/ui/userinterface.h"
#include "platform/win/registry.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/audio/mmacmdlg.h"
#include "ripper/audio/wavein.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/cdreader.h"
#include "tests/fixtures/quillet_home.h"
#include "tests/support/acm_layer3.h"
#include "tests/support/grabs.h"

namespace {

namespace fs = std::filesystem;

void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Bytes;
}

// Processes events until Done() holds or Ms pass; whether it holds. (The QTRY_ macros
// report to QTestLib, which a GoogleTest run never reads.)
template <typename F>
bool WaitFor(F Done, int Ms) {
  QDeadlineTimer deadline(Ms);
  while (!Done()) {
    if (deadline.hasExpired()) return Done();
    QTest::qWait(5);
  }
  return true;
}

double DB(double Fraction) { return Fraction > 0 ? 20 * std::log10(Fraction) : -200; }

// sox's peak and RMS levels in dB of full scale, per channel (a mono file gives its one
// channel twice).
struct TSoxLevels {
  double Peak[2] = {0, 0};
  double RMS[2] = {0, 0};
};

std::vector<double> StatsRow(const std::string& Text, const std::string& Label) {
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(Label, 0) != 0) continue;
    std::istringstream row(line.substr(Label.size()));
    std::vector<double> v;
    double x;
    while (row >> x) v.push_back(x);
    return v;
  }
  return {};
}

TSoxLevels SoxLevels(const std::vector<std::string>& Input) {
  std::vector<std::string> args = Input;
  args.insert(args.end(), {"-n", "stats"});
  std::string out, err;
  EXPECT_TRUE(fixtures::RunTool("/usr/bin/sox", args, ".", &out, 60000, &err)) << err;
  TSoxLevels l;
  const std::vector<double> peak = StatsRow(err, "Pk lev dB");
  const std::vector<double> rms = StatsRow(err, "RMS lev dB");
  EXPECT_FALSE(peak.empty() || rms.empty()) << err;
  if (peak.empty() || rms.empty()) return l;
  // Stereo: overall, left, right; mono: one column.
  for (int ch = 0; ch < 2; ++ch) {
    const size_t at = peak.size() >= 3 ? 1 + ch : 0;
    l.Peak[ch] = peak[at];
    l.RMS[ch] = rms[std::min(at, rms.size() - 1)];
  }
  return l;
}

// A hold on the rip chain's worker: its Nth pull waits until released.
struct TGate {
  std::mutex Lock;
  std::condition_variable Cv;
  int Calls = 0;      // guarded by Lock
  int HoldAt = -1;    // guarded by Lock
  bool Held = false;  // guarded by Lock
  bool Released = false;

  void Pass() {
    std::unique_lock l(Lock);
    if (++Calls != HoldAt) return;
    Held = true;
    Cv.wait(l, [&] { return Released; });
  }
  void Arm(int At) {
    std::lock_guard l(Lock);
    Calls = 0;
    HoldAt = At;
    Held = false;
    Released = false;
  }
  bool IsHeld() {
    std::lock_guard l(Lock);
    return Held;
  }
  void Release() {
    std::lock_guard l(Lock);
    Released = true;
    Cv.notify_all();
  }
};

class DisplayTest : public fixtures::QuilletHomeTest {
 protected:
  void SetUp() override {
    QuilletHomeTest::SetUp();
    if (HasFatalFailure()) return;
    // No sound card unless a test names one.
    setenv("WAVEIN_DEVICE", "", 1);
    ui::SetUserInterface(&Ui);
    TQuillet_Reg r;
    LoadSettings(r);
    r.Show_Tips = false;
    r.CDDB_Auto_Query = false;
    r.Output.Use_Desktop = false;
    r.Output.Alt_Path = Out;
    r.Encode_MP3 = 0;
    r.Encoder_Type = 0;
    r.Ripper_Type = 1;
    r.Bitrate = 9;
    SaveSettings(r);
    Ui.ClearCalls();
  }
  void TearDown() override {
    Gate.Release();
    // A batch left running by a failed check ends before the window goes.
    for (int i = 0; W && W->Busy() && i < 600; ++i) QTest::qWait(100);
    W.reset();
    ui::SetUserInterface(nullptr);
    unsetenv("WAVEIN_DEVICE");
    unsetenv("CDDA_IMAGE_CLOCK");
    QuilletHomeTest::TearDown();
  }

  void Open() {
    W = std::make_unique<TFMain>();
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& c : Ui.Calls())
      if (c.Kind == ui::TScriptedUserInterface::TKind::MessageBox) texts.push_back(c.Text);
    return texts;
  }

  // A double click on an empty part of the window (the log's caption takes no clicks).
  void DoubleClickWindow() {
    const QPoint at = W->lMessages->mapTo(W.get(), W->lMessages->rect().center());
    QTest::mouseDClick(W->windowHandle(), Qt::LeftButton, {}, at);
  }

  ui::TScriptedUserInterface Ui;
  std::unique_ptr<TFMain> W;
  TGate Gate;
};

// ---------------------------------------------------------------------------------------
// The progress page during a mode-0 rip

TEST_F(DisplayTest, AModeZeroRipShowsEachTracksToneOnTheProgressPage) {
  // The tones grow louder with the track number; the bars and the needle follow the track
  // that is ripped.
  std::string lengths, patterns;
  for (int t = 1; t <= 12; ++t) {
    lengths += std::string(t > 1 ? "," : "") + "120";
    patterns += std::string(t > 1 ? "," : "") + "tone";
  }
  const fixtures::DiscImage image =
      fixtures::MakeDiscImage(Folder, "tones", {"--tracks", lengths, "--patterns", patterns});
  Open();
  ASSERT_TRUE(WaitFor([&] { return W->xlvTracks->topLevelItemCount() == 12; }, 10000));
  W->eArtist->setText("Band");
  W->eAlbum->setText("Album");
  W->eTag_Year->setText("1999");
  W->cbTag_Genre->setCurrentIndex(W->cbTag_Genre->findText("Rock"));
  W->MMCDReader1->OnDataRead = [this](TObject*) {
    if (QThread::currentThread() != W->thread()) Gate.Pass();
  };
  for (const int track : {1, 6, 12}) {
    SCOPED_TRACE("track " + std::to_string(track));
    const fixtures::ImageTrack& t = image.Tracks[track - 1];
    const std::string raw = Folder + "/track.raw";
    const std::vector<uint8_t> pcm = image.BinSlice(t.Start, t.Length);
    WriteAll(raw, std::string(pcm.begin(), pcm.end()));
    const TSoxLevels sox = SoxLevels(
        {"-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", raw});
    for (int i = 0; i < W->xlvTracks->topLevelItemCount(); ++i)
      W->xlvTracks->topLevelItem(i)->setCheckState(0, i + 1 == track ? Qt::Checked : Qt::Unchecked);
    // Two buffers have passed the connector when the third pull waits.
    Gate.Arm(3);
    QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Gate.IsHeld(); }, 30000));
    EXPECT_EQ(W->PageControl1->currentWidget(), W->TabSheet2);
    EXPECT_TRUE(WaitFor(
        [&] {
          return W->MMLevel1->Shown() > 0 && W->MMLevel2->Shown() > 0 &&
                 W->MMMeter1->Value() > TMMMeter::MinDB;
        },
        10000));
    EXPECT_NEAR(DB(W->MMLevel1->Shown()), sox.Peak[0], 0.3) << "left bar";
    EXPECT_NEAR(DB(W->MMLevel2->Shown()), sox.Peak[1], 0.3) << "right bar";
    // The needle shows the louder channel's loudness: the left one's on this image.
    EXPECT_NEAR(W->MMMeter1->Value(), std::max(sox.RMS[0], sox.RMS[1]), 0.3) << "meter";
    if (track == 12) {
      // For the picture: the progress timer's first tick, if it comes.
      WaitFor([&] { return W->lFrames->text() != "0/0 Frames"; }, 2000);
      testsupport::SaveGrab(W.get(), "progress-levels");
    }
    Gate.Release();
    ASSERT_TRUE(WaitFor([&] { return !W->Busy(); }, 60000));
    // Once the chain has stopped the displays rest.
    EXPECT_EQ(W->MMLevel1->Shown(), 0);
    EXPECT_EQ(W->MMMeter1->Value(), TMMMeter::MinDB);
  }
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
}

TEST_F(DisplayTest, AModeZeroRipThroughTheACMCodecShowsTheDecodedTone) {
  // The connector gets MPEG Layer-3 frames on this path and decodes them for the displays.
  const std::vector<uint8_t> f = acmtest::Layer3(3);  // 128 kbit/s, 44.1 kHz, stereo
  ASSERT_FALSE(f.empty()) << "no Layer-3 codec";
  SaveWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT",
                 reinterpret_cast<const WAVEFORMATEX*>(f.data()));
  TQuillet_Reg r;
  LoadSettings(r);
  r.Encoder_Type = 1;
  SaveSettings(r);
  const fixtures::DiscImage image =
      fixtures::MakeDiscImage(Folder, "tone", {"--tracks", "1500", "--patterns", "tone"});
  const std::string raw = Folder + "/track.raw";
  const std::vector<uint8_t> pcm = image.BinSlice(0, 1500);
  WriteAll(raw, std::string(pcm.begin(), pcm.end()));
  const TSoxLevels sox = SoxLevels(
      {"-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", raw});
  Open();
  ASSERT_TRUE(WaitFor([&] { return W->xlvTracks->topLevelItemCount() == 1; }, 10000));
  W->eArtist->setText("Band");
  W->eAlbum->setText("Album");
  W->eTag_Year->setText("1999");
  W->cbTag_Genre->setCurrentIndex(W->cbTag_Genre->findText("Rock"));
  W->xlvTracks->topLevelItem(0)->setCheckState(0, Qt::Checked);
  W->MMCDReader1->OnDataRead = [this](TObject*) {
    if (QThread::currentThread() != W->thread()) Gate.Pass();
  };
  // A buffer of MPEG data holds about two seconds: eleven of the reader's pulls. The first
  // one starts with the codec's delay, whose first frame is silent; the later ones do not.
  Gate.Arm(60);
  QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return Gate.IsHeld(); }, 30000));
  EXPECT_TRUE(WaitFor(
      [&] {
        return W->MMLevel1->Shown() > 0 && W->MMLevel2->Shown() > 0 &&
               W->MMMeter1->Value() > TMMMeter::MinDB;
      },
      10000));
  // The decoder's output of a steady tone: within a decibel of the tone.
  EXPECT_NEAR(DB(W->MMLevel1->Shown()), sox.Peak[0], 1.0) << "left bar";
  EXPECT_NEAR(DB(W->MMLevel2->Shown()), sox.Peak[1], 1.0) << "right bar";
  EXPECT_NEAR(W->MMMeter1->Value(), std::max(sox.RMS[0], sox.RMS[1]), 1.0) << "meter";
  Gate.Release();
  ASSERT_TRUE(WaitFor([&] { return !W->Busy(); }, 60000));
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
}

// ---------------------------------------------------------------------------------------
// The CD panel's bars from the sound-card input

TEST_F(DisplayTest, TheSoundCardInputMovesTheCDPanelsBarsFromATickOrADoubleClick) {
  struct Case {
    const char* Name;
    double Volume;
    bool FromTick;
  };
  const Case cases[] = {
      {"quiet tone, watcher tick", 0.25, true},
      {"loud tone, watcher tick", 0.7, true},
      {"quiet tone, double click", 0.25, false},
      {"loud tone, double click", 0.7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A WAV in the input's own format: 11025 Hz, 8 bits, mono.
    const std::string wav = Folder + "/card.wav";
    ASSERT_TRUE(fixtures::RunTool(
        "/usr/bin/sox",
        {"-D", "-n", "-r", "11025", "-b", "8", "-c", "1", "-e", "unsigned-integer", wav, "synth",
         "30", "sine", "500", "vol", std::to_string(c.Volume)},
        "."));
    const TSoxLevels sox = SoxLevels({wav});
    setenv("WAVEIN_DEVICE", wav.c_str(), 1);
    Open();
    ASSERT_EQ(W->Level1->Shown(), 0);
    if (c.FromTick) {
      // A player without an open device: the tick starts the input.
      TMMCDReaderPlayer idle;
      W->MMCDInfo1->SetPlayer(&idle);
      W->MMCDInfo1->SetEnabled(true);
      W->MMCDInfo1->TimerTick();
      W->MMCDInfo1->SetPlayer(nullptr);
    } else {
      DoubleClickWindow();
    }
    EXPECT_TRUE(WaitFor([&] { return W->Level1->Shown() > 0 && W->Level2->Shown() > 0; }, 10000));
    // A mono input shows its one channel on both bars.
    EXPECT_NEAR(DB(W->Level1->Shown()), sox.Peak[0], 0.3) << "left bar";
    EXPECT_NEAR(DB(W->Level2->Shown()), sox.Peak[0], 0.3) << "right bar";
    EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
    W.reset();
  }
}

TEST_F(DisplayTest, WithoutARecordingDeviceTicksAreQuietAndADoubleClickSaysSo) {
  Open();
  TMMCDReaderPlayer idle;
  W->MMCDInfo1->SetPlayer(&idle);
  W->MMCDInfo1->SetEnabled(true);
  for (int i = 0; i < 4; ++i) W->MMCDInfo1->TimerTick();
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
  DoubleClickWindow();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"No wave audio recording device found"}));
  for (int i = 0; i < 4; ++i) W->MMCDInfo1->TimerTick();
  EXPECT_EQ(Boxes().size(), 1u);
  W->MMCDInfo1->SetPlayer(nullptr);
  EXPECT_EQ(W->Level1->Shown(), 0);
}

// ---------------------------------------------------------------------------------------
// The CD panel's play display on an image, its clock held by the test

TEST_F(DisplayTest, ThePlayDisplayAndTheTrackButtonsFollowTheImagesPlay) {
  const std::string clock = Folder + "/clock";
  const auto setClock = [&](int64_t Ms) { std::ofstream(clock, std::ios::trunc) << Ms << "\n"; };
  setClock(0);
  setenv("CDDA_IMAGE_CLOCK", clock.c_str(), 1);
  // Track 1 is longer than a minute; tracks 2 and 3 last 4 seconds each.
  fixtures::MakeDiscImage(Folder, "player", {"--tracks", "4700,300,300"});
  Open();
  ASSERT_TRUE(WaitFor([&] { return W->xlvTracks->topLevelItemCount() == 3; }, 10000));
  enum TButton { None, Previous, Stop, Play, Next };
  struct Step {
    const char* Name;
    int64_t Ms;
    TButton Button;
    int Track, Minute, Second;  // the digits after the watcher's tick
    bool Playing;
  };
  const Step steps[] = {
      {"play starts track 1", 0, Play, 1, 0, 0, true},
      {"a second and a half in", 1500, None, 1, 0, 1, true},
      {"past a minute", 62500, None, 1, 1, 2, true},
      {"next plays track 2", 62500, Next, 2, 0, 0, true},
      {"two seconds into track 2", 64600, None, 2, 0, 2, true},
      {"previous restarts track 2", 64600, Previous, 2, 0, 0, true},
      {"previous at its start goes to track 1", 64700, Previous, 1, 0, 0, true},
      {"three seconds into track 1", 67800, None, 1, 0, 3, true},
      {"next from track 1", 67800, Next, 2, 0, 0, true},
      {"next from track 2", 67900, Next, 3, 0, 0, true},
      {"next on the last track keeps it", 70000, Next, 3, 0, 2, true},
      {"stop", 71000, Stop, 3, 0, 2, false},
      {"stopped: the digits stay", 90000, None, 3, 0, 2, false},
      {"next while stopped does nothing", 90000, Next, 3, 0, 2, false},
      {"play again starts track 1", 91000, Play, 1, 0, 0, true},
      {"near the end of track 1", 91000 + 62600, None, 1, 1, 2, true},
      {"track 1 played to its end", 91000 + 62700, None, 1, 1, 2, false},
  };
  QToolButton* buttons[] = {nullptr, W->MMBitmapButton1, W->MMBitmapButton4, W->MMBitmapButton2,
                            W->MMBitmapButton6};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    setClock(s.Ms);
    if (s.Button != None) QTest::mouseClick(buttons[s.Button], Qt::LeftButton);
    W->MMCDInfo1->TimerTick();
    EXPECT_EQ(W->MMCDReader1->GetStatus() == 2, s.Playing);
    EXPECT_EQ(W->tt->intValue(), s.Track);
    EXPECT_EQ(W->mm->intValue(), s.Minute);
    EXPECT_EQ(W->ss->intValue(), s.Second);
    if (s.Ms == 62500 && s.Button == None) {
      testsupport::SaveGrab(W.get(), "cdpanel-playing");
      testsupport::SaveGrab(W->Toolbar971, "cdpanel-playing-panel");
    }
  }
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
}

// ---------------------------------------------------------------------------------------
// The toolbar's drop-down menus from the keyboard

TEST_F(DisplayTest, EveryToolbarMenuOpensFromTheKeyboardAndRunsItsCommands) {
  Open();
  struct Case {
    const char* Name;
    QToolButton* Button;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QMenu* Menu;
    int Downs;        // Down presses in the open menu before Return; -1: Escape
    QAction* Chosen;  // the command that runs; null for none
  };
  const Case cases[] = {
      {"Quillet! with F4: Refresh", W->tbQuillet, Qt::Key_F4, Qt::NoModifier, W->pmQuillet, 1,
       W->Refresh1},
      {"Quillet! with Down, closed again", W->tbQuillet, Qt::Key_Down, Qt::NoModifier, W->pmQuillet,
       -1, nullptr},
      {"Launch with Down: MP3 Player", W->tbLaunch, Qt::Key_Down, Qt::NoModifier, W->pmLaunch, 3,
       W->MP3Player1},
      {"Launch with Alt+Down, closed again", W->tbLaunch, Qt::Key_Down, Qt::AltModifier,
       W->pmLaunch, -1, nullptr},
      {"Help with Alt+Down: Bug Report", W->tbHelp, Qt::Key_Down, Qt::AltModifier, W->pmHelp, 3,
       W->BugReport1},
      {"Help with F4: Online Support Forum", W->tbHelp, Qt::Key_F4, Qt::NoModifier, W->pmHelp, 4,
       W->OnlineSupportForum2},
  };
  ui::TRecordingLauncher launch;
  ui::SetLauncher(&launch);
  std::vector<QAction*> ran;
  for (QMenu* m : {W->pmQuillet, W->pmLaunch, W->pmHelp})
    for (QAction* a : m->actions())
      QObject::connect(a, &QAction::triggered, W.get(), [&ran, a] { ran.push_back(a); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ran.clear();
    // The buttons are in the tab order.
    EXPECT_TRUE(c.Button->focusPolicy() & Qt::TabFocus);
    c.Button->setFocus();
    ASSERT_TRUE(WaitFor([&] { return c.Button->hasFocus(); }, 5000));
    QWidget* opened = nullptr;
    // The menu runs in a loop of its own: it is answered from there.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup || !popup->isVisible()) return;
      answer.stop();
      opened = popup;
      if (c.Downs < 0) {
        QTest::keyClick(popup, Qt::Key_Escape);
        return;
      }
      for (int i = 0; i < c.Downs; ++i) QTest::keyClick(popup, Qt::Key_Down);
      QTest::keyClick(popup, Qt::Key_Return);
    });
    answer.start();
    QTest::keyClick(c.Button, c.Key, c.Modifiers);
    WaitFor([&] { return opened != nullptr && !QApplication::activePopupWidget(); }, 3000);
    answer.stop();
    EXPECT_EQ(opened, c.Menu);
    EXPECT_EQ(ran, c.Chosen ? std::vector<QAction*>{c.Chosen} : std::vector<QAction*>{});
  }
  ui::SetLauncher(nullptr);
}

}  // namespace
