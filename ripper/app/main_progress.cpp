// The progress page and the CD panel: gauges and times while a batch runs, the play
// display and buttons of the idle page, and the helper programs of the launch menu. The
// arithmetic is progress.h's.
#include <QApplication>
#include <QDateTime>
#include <QLCDNumber>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <cstdio>
#include <filesystem>

#include "platform/ui/mmlevel.h"
#include "platform/ui/mmmeter.h"
#include "platform/ui/userinterface.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/main.h"
#include "ripper/app/progress.h"
#include "ripper/app/settings.h"
#include "ripper/audio/connector.h"
#include "ripper/audio/hitimer.h"
#include "ripper/audio/wave.h"
#include "ripper/audio/wavefile.h"
#include "ripper/audio/wavein.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/cdreader.h"

namespace {

// Connects the progress page, the CD panel and the launch and help menus to their handlers, and
// keeps the gauges and time labels up to date. WireProgress sets up the connections once; after
// that two timers drive the bars during a batch, and clicks drive the player and the helper
// programs. Handlers return quietly when the reader or player they need is absent, and turn the
// exceptions of player calls into a message box.
const std::string kHelpPage = std::string(kHomePage) + "help/";
const std::string kForumPage = std::string(kHomePage) + "forum/";

void ShowError(const std::string& Text) { ui::MessageDlg(Text, ui::TMsgDlgType::mtError); }
void ShowInfo(const std::string& Text) { ui::MessageDlg(Text, ui::TMsgDlgType::mtInformation); }

// Starts the first installed program of Names without arguments; false when none starts.
bool StartHelper(const std::vector<std::string>& Names) {
  const std::string program = progress::FindProgram(Names);
  return !program.empty() && ui::Launcher().StartProgram(program, {});
}

void OpenPage(const std::string& Address) {
  if (!ui::Launcher().OpenDocument(Address)) ShowError("Unable to launch '" + Address + "'.");
}

}  // namespace

// Needs the controls of BuildForm and the connectors and timers to exist already, as it calls
// through their pointers. A second call would connect every button again, and one click would then
// run its handler twice.
void TFMain::WireProgress() {
  // The rip chain's connector shows each buffer as it passes, on the chain's thread; the
  // sound-card input's shows its buffers in turns on this thread.
  MMConnector2->SetSynchronize(false);
  MMConnector2->SetRealTime(false);
  MMConnector2->SetEnterIdle(false);
  MMConnector2->SetLevel1(MMLevel1);
  MMConnector2->SetLevel2(MMLevel2);
  MMConnector2->SetMeter1(MMMeter1);
  MMConnector1->SetEnterIdle(false);
  MMConnector1->SetLevel1(Level1);
  MMConnector1->SetLevel2(Level2);
  // The first bar of each pair shows the left channel and the second the right.
  for (TMMLevel* l : {MMLevel1, Level1}) l->SetChannel(chLeft);
  for (TMMLevel* l : {MMLevel2, Level2}) l->SetChannel(chRight);
  MMHiTimer1->SetOnTimer([this](TObject*) { MMHiTimer1Timer(); });
  MMHiTimer2->SetOnTimer([this](TObject*) { MMHiTimer2Timer(); });
  connect(MMBitmapButton1, &QToolButton::clicked, this, [this] { MMBitmapButton1Click(); });
  connect(MMBitmapButton4, &QToolButton::clicked, this, [this] { MMBitmapButton4Click(); });
  connect(MMBitmapButton2, &QToolButton::clicked, this, [this] { MMBitmapButton2Click(); });
  connect(MMBitmapButton6, &QToolButton::clicked, this, [this] { MMBitmapButton6Click(); });
  connect(MMBitmapButton7, &QToolButton::clicked, this, [this] { MMBitmapButton6Click(); });
  connect(CDPlayer2, &QAction::triggered, this, [this] { CDPlayer2Click(); });
  connect(VolumeControl1, &QAction::triggered, this, [this] { VolumeControl1Click(); });
  connect(MP3Player1, &QAction::triggered, this, [this] { MP3Player1Click(); });
  connect(tbLaunch, &QToolButton::clicked, this, [this] { tbLaunchClick(); });
  connect(GettingStarted2, &QAction::triggered, this, [this] { GettingStarted2Click(); });
  connect(Troubleshooting2, &QAction::triggered, this, [this] { Troubleshooting2Click(); });
  connect(OnlineSupportForum2, &QAction::triggered, this, [this] { OnlineSupportForum2Click(); });
  connect(BugReport1, &QAction::triggered, this, [this] { BugReport1Click(); });
}

// The time is in days, with the time of day as the fraction: 43200000 ms make 0.5. When Clock is
// set it replaces the system time and must return the same unit, as the result is compared with
// the stored start times.
double TFMain::Now() const {
  if (Clock) return Clock();
  return QDateTime::currentMSecsSinceEpoch() / 86400000.0;
}

void TFMain::ResetProgress() {
  lFrames->setText("0/0 Frames");
  lSpeed->setText("Speed: 0.0x");
  lElapsed_Track_Time->setText("Elapsed Track Time: 00:00:00");
  lElapsed_Batch_Time->setText("Elapsed Batch Time: 00:00:00");
  // A range of 0..0 makes a Qt bar a busy indicator: 0..1 at 0 shows it empty instead.
  for (QProgressBar* g : {mgExtract, mgEncode, mgBatch}) {
    // The maximum of mgExtract is also the frame total that MMHiTimer1Timer reads, so after a
    // reset the total is 1 until a real range is set.
    g->setRange(0, 1);
    g->setValue(0);
  }
}

void TFMain::MMHiTimer1Timer() {
  // A tick that still arrives after the timer was disabled must not write over the labels.
  if (!MMHiTimer1->GetEnabled() || !MMCDReader1) return;
  const progress::TRipTick t =
      progress::RipTick(MMCDReader1->CurrentSector(), MMCDReader1->CopyStart(),
                        mgExtract->maximum(), Now(), FTrackStartTime, FBatchStartTime, FBatchMode);
  // A Qt progress bar ignores a value beyond its range instead of clamping it. With a maximum of
  // 1000 and 1003 frames, the bar would stay where it was; the minimum takes it to 1000.
  mgExtract->setValue(std::min(t.Frames, mgExtract->maximum()));
  lFrames->setText(QString::fromStdString(t.FramesText));
  lSpeed->setText(QString::fromStdString(t.SpeedText));
  lElapsed_Batch_Time->setText(QString::fromStdString(t.ElapsedBatch));
  lElapsed_Track_Time->setText(QString::fromStdString(t.ElapsedTrack));
  // A negative percentage means this tick has no encoding figure, and the bar is left as it is.
  if (t.EncodePercent >= 0) {
    mgEncode->setRange(0, 100);
    mgEncode->setValue(std::min(t.EncodePercent, 100));
  }
}

// Encoding progress is how far the wave file has been read, against its data size. Without an open
// wave the bar keeps its value.
void TFMain::MMHiTimer2Timer() {
  if (!MMHiTimer2->GetEnabled()) return;
  TMMWave* wave = MMWaveFile2->Wave();
  if (!wave) return;
  mgEncode->setRange(0, 100);
  mgEncode->setValue(progress::EncodePercent(wave->GetPosition(), wave->DataSize()));
}

// Calling it again while the input runs does nothing. Quiet only suppresses the message; a failed
// start leaves the monitor off either way.
void TFMain::StartMonitor(bool Quiet) {
  if (MMWaveIn1->State() & TMMCustomWaveIn::wsStarted) return;
  try {
    MMWaveIn1->Start();
  } catch (const Exception& E) {
    if (!Quiet) ShowError(E.Message());
  }
}

void TFMain::UpdatePlayDisplay() {
  if (!MediaPlayer1) return;
  // Track, minute and second of the player's TMSF position, two digits each.
  const uint32_t at = MediaPlayer1->Position();
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", (at & 0xFF) % 100);
  tt->display(buf);
  std::snprintf(buf, sizeof buf, "%02u", ((at >> 8) & 0xFF) % 100);
  mm->display(buf);
  std::snprintf(buf, sizeof buf, "%02u", (at >> 16) & 0xFF);
  ss->display(buf);
}

void TFMain::MMBitmapButton1Click() {
  if (!MediaPlayer1) return;
  // Qt does not support exceptions leaving a slot, so they are caught here and shown, as in the
  // other player handlers.
  try {
    MediaPlayer1->Previous();
  } catch (const Exception& E) {
    ShowError(E.Message());
  }
}

void TFMain::MMBitmapButton4Click() {
  if (!MediaPlayer1) return;
  try {
    MediaPlayer1->Stop();
  } catch (const Exception& E) {
    ShowError(E.Message());
  }
}

void TFMain::MMBitmapButton2Click() {
  if (!MMCDReader1) return;
  try {
    // The table of contents must be read first, since the track count passed to PlayIndex comes
    // from it. A negative index means there is nothing to play; the display is refreshed all the
    // same.
    if (!MMCDReader1->TableValid()) MMCDReader1->ReadTOC();
    const int at =
        progress::PlayIndex(MMCDReader1->GetCurrentTrack(), MMCDReader1->TrackList().GetCount());
    if (at >= 0) MMCDReader1->PlayTrack(at);
    UpdatePlayDisplay();
  } catch (const Exception& E) {
    ShowError(E.Message());
  }
}

void TFMain::MMBitmapButton6Click() {
  if (!MediaPlayer1) return;
  try {
    MediaPlayer1->Next();
  } catch (const Exception& E) {
    ShowError(E.Message());
  }
}

// Lets pending events run at once, so other handlers, clicks included, can run inside this call
// before it returns.
void TFMain::MediaPlayer1Notify() { QApplication::processEvents(); }

void TFMain::CDPlayer2Click() {
  if (!StartHelper(progress::CDPlayerPrograms()))
    ShowError("Unable to launch cdplayer.exe. You'll have to manually launch 'CD Player'.");
}

void TFMain::VolumeControl1Click() {
  if (!StartHelper(progress::VolumeControlPrograms()))
    ShowError("Unable to launch sndvol32.exe. You'll have to manually launch 'Volume Controller'.");
}

void TFMain::MP3Player1Click() {
  TQuillet_Reg reg;
  // The settings are loaded on each click, so a changed player path counts without a restart.
  LoadSettings(reg);
  const std::string& player = reg.MP3_Player;
  if (player.empty()) {
    ShowInfo(
        "You're MP3 Player has not been defined. Click on View|Options to tell Quillet! where "
        "to find it.");
    return;
  }
  // With an error code exists does not throw; a path that cannot be examined is reported as not
  // existing.
  std::error_code ec;
  if (!std::filesystem::exists(player, ec)) {
    ShowInfo(player + " does not exist.");
    return;
  }
  // The player runs as a program of its own, without a shell and without arguments.
  if (!ui::Launcher().StartProgram(player, {})) ShowError("Unable to launch " + player);
}

// This is the face of the split button; the arrow beside it opens the menu with all three helpers.
void TFMain::tbLaunchClick() { MP3Player1Click(); }
void TFMain::GettingStarted2Click() { OpenPage(kHelpPage); }
void TFMain::Troubleshooting2Click() { OpenPage(kHelpPage); }
void TFMain::OnlineSupportForum2Click() { OpenPage(kForumPage); }

// Only shows the address to write to; nothing is sent from here.
void TFMain::BugReport1Click() {
  ShowInfo(std::string("Please send any report of bugs to ") + kSupportEMail +
           " - Be sure to detail the problem as much as possible.");
}
