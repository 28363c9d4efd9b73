// The frame of the main window: its components, the form handlers with the settings they
// take and store, the status log and the busy switch.
#include "ripper/app/main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/userinterface.h"
#include "platform/win/paths.h"
#include "ripper/app/about2.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/config.h"
#include "ripper/app/dddest.h"
#include "ripper/app/legend.h"
#include "ripper/app/settings.h"
#include "ripper/app/totd.h"
#include "ripper/app/utils.h"
#include "ripper/app/versinfo.h"
#include "ripper/audio/connector.h"
#include "ripper/audio/hitimer.h"
#include "ripper/audio/mmacmcvt.h"
#include "ripper/audio/mp3encoder.h"
#include "ripper/audio/ringbuffer.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "ripper/audio/wavein.h"
#include "ripper/audio/waverecorder.h"
#include "ripper/cd/cddb.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/cdreader.h"
#include "ripper/cd/mpegaudio.h"

TFMain* FMain = nullptr;
TFLegend* FLegend = nullptr;
TFTotd* FTotd = nullptr;
TFAbout* FAbout = nullptr;
TFChoice* FChoice = nullptr;

namespace {

constexpr const char* kFileMaskDescription =
    "This features gives you the ability to tell Quillet! what to automatically name the "
    "resulting MP3's. You can mix and match any of the special codes in the legend, for your "
    "File Mask, to name your files anyway you wish. * I would just leave the default.";
constexpr const char* kTagDescription =
    "There is a small bit of space at the end every MP3, reserved for song information, this "
    "space is called the ID3 Tag. You can put anything you want into these fields. * I would "
    "just leave the defaults.";

std::string Text(const QLineEdit* E) { return E->text().toStdString(); }
void SetText(QLineEdit* E, const std::string& S) { E->setText(QString::fromStdString(S)); }

// Goes through QString so that letters outside ASCII are raised too; StoreOnClose uses it to
// compare folders without regard to case.
std::string Upper(std::string S) { return QString::fromStdString(S).toUpper().toStdString(); }

}  // namespace

void TMMPanel::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (OnDblClick) OnDblClick();
  QFrame::mouseDoubleClickEvent(Event);
}

// The order counts: WireEvents connects controls that BuildForm makes, and FormCreate already uses
// MMCDInfo1 from CreateComponents. Work that needs the visible window waits for FormShow.
TFMain::TFMain(QWidget* Parent) : QMainWindow(Parent) {
  ASSERT_UI_THREAD();
  BuildForm();
  CreateComponents();
  WireEvents();
  FormCreate();
}

// FormDestroy comes first, while the controls still exist, so that no timer or component calls
// into a half-destroyed window. The globals are cleared only for windows whose parent is this one,
// since Qt deletes those along with it.
TFMain::~TFMain() {
  FormDestroy();
  if (FMain == this) FMain = nullptr;
  // Windows made here go with this one.
  if (FLegend && FLegend->parent() == this) FLegend = nullptr;
  if (FTotd && FTotd->parent() == this) FTotd = nullptr;
  if (FAbout && FAbout->parent() == this) FAbout = nullptr;
}

void TFMain::CreateComponents() {
  // This one owner holds each component made below, and resetting it in FormDestroy frees them
  // together. The member pointers are plain views and must not be used after that.
  FComponents = std::make_unique<TComponent>();
  TComponent* owner = FComponents.get();
  try {
    MMCDReader1 = new TMMCDReader(owner);
    MMCDReader1->SetBlockCount(26);
    MMCDReader1->SetCopyMode(cmBurst);
    MMCDReader1->SetDeviceType(dtAUTO);
  } catch (const Exception& E) {
    // The program goes on without a reader, so code that uses MMCDReader1 must test it for null.
    // If a setter threw, the object itself stays with its owner and only the pointer is dropped.
    MMCDReader1 = nullptr;
    ui::MessageDlg(E.Message(), ui::TMsgDlgType::mtError);
  }
  MMACMConverter1 = new TMMACMConverter(owner);
  MMTrigger1 = new TMMTrigger(owner);
  MMTrigger1->SetBufferSize(35280);
  MMTrigger1->SetInterval(0);
  MMRingBuffer1 = new TMMRingBuffer(owner);
  MMRingBuffer1->SetBufferSize(35280);
  MMRingBuffer1->SetNumBuffers(25);
  MMRingBuffer1->SetQueueMode(qmWrite);
  MMRingBuffer1->SetWaitIfFull(true);
  MMConnector2 = new TMMConnector(owner);
  MMWaveFile1 = new TMMWaveFile(owner);
  MMWaveFile2 = new TMMWaveFile(owner);
  MMTrigger2 = new TMMTrigger(owner);
  MMTrigger2->SetBufferSize(35280);
  MMTrigger2->SetInterval(0);
  MMMP3Encoder1 = new TMMMP3Encoder(owner);
  MMMP3Encoder1->SetFileType(TMMFileType::ftWAV);
  MMWaveIn1 = new TMMWaveIn(owner);
  MMConnector1 = new TMMConnector(owner);
  MMWaveRecorder1 = new TMMWaveRecorder(owner);

  // The design-time links; a batch rewires the rip chain for its mode.
  if (MMCDReader1) MMCDReader1->SetOutput(MMACMConverter1);
  // Together with the reader this makes the chain converter, trigger, ring buffer, connector, wave
  // file. The two links at the end start separate chains, from MMWaveFile2 and from MMWaveIn1.
  MMACMConverter1->SetOutput(MMTrigger1);
  MMTrigger1->SetOutput(MMRingBuffer1);
  MMRingBuffer1->SetOutput(MMConnector2);
  MMConnector2->SetOutput(MMWaveFile1);
  MMWaveFile2->SetOutput(MMTrigger2);
  MMWaveIn1->SetOutput(MMConnector1);

  MMHiTimer1 = new TMMHiTimer(owner);
  MMHiTimer1->SetInterval(70);
  MMHiTimer1->SetEnabled(false);
  MMHiTimer2 = new TMMHiTimer(owner);
  MMHiTimer2->SetInterval(70);
  MMHiTimer2->SetEnabled(false);

  MMCDInfo1 = new TMMCDInfo(owner);
  // Stays off during start-up; Timer2Timer switches it on after the tip, and EnableControls
  // whenever the window turns idle.
  MMCDInfo1->SetEnabled(false);
  if (MMCDReader1) {
    MediaPlayer1 = new TMMCDReaderPlayer(owner);
    MediaPlayer1->SetCDReader(MMCDReader1);
    MMCDInfo1->SetPlayer(MediaPlayer1);
  }
  MMCDDB1 = new TMMCDDB(owner);
  DnDForm1 = new TDnDForm(this, owner);
  DnDForm1->SetActive(true);
}

// Runs before the settings are loaded, so handlers can already fire while FormCreate and FormShow
// fill the controls. Passing this as the context ends each connection with the window.
void TFMain::WireEvents() {
  connect(tbExit, &QToolButton::clicked, this, [this] { tbExitClick(); });
  connect(tbOptions, &QToolButton::clicked, this, [this] { tbOptionsClick(); });
  connect(tbHelp, &QToolButton::clicked, this, [this] { tbHelpClick(); });
  connect(tbQuillet, &QToolButton::clicked, this, [this] { tbQuilletClick(); });
  connect(About2, &QAction::triggered, this, [this] { About2Click(); });
  connect(TipoftheDay2, &QAction::triggered, this, [this] { TipoftheDay2Click(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  connect(MMBitmapButton3, &QToolButton::clicked, this, [this] { MMBitmapButton3Click(); });
  connect(MMBitmapButton5, &QToolButton::clicked, this, [this] { MMBitmapButton5Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  // Qt sends editingFinished for the user's editing, not for setText, so filling the box from the
  // settings does not store the path again. Code that wants the handler's effect must call it, as
  // SpeedButton1Click does.
  connect(eOutput_Path, &QLineEdit::editingFinished, this, [this] { eOutput_PathExit(); });
  // In contrast to editingFinished, textChanged also fires when code changes the text, so loading
  // a different mask refreshes the example name.
  connect(eFilename_Mask, &QLineEdit::textChanged, this, [this] { eFilename_MaskChange(); });
  connect(mmbAbort, &QPushButton::clicked, this, [this] { mmbAbortClick(); });
  connect(mmbAbort_Current, &QPushButton::clicked, this, [this] { mmbAbort_CurrentClick(); });
  connect(SelectAll1, &QAction::triggered, this, [this] { SelectAll1Click(); });
  connect(ProperCase1, &QAction::triggered, this, [this] { ProperCase1Click(); });
  connect(ProperCaseAll1, &QAction::triggered, this, [this] { ProperCaseAll1Click(); });
  connect(Rename1, &QAction::triggered, this, [this] { Rename1Click(); });
  // A scroll area reports the menu position in its viewport's coordinates, hence the mapping
  // through viewport() and not through the tree itself.
  connect(xlvTracks, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& P) { pmTracks->popup(xlvTracks->viewport()->mapToGlobal(P)); });
  connect(xlvTracks, &QTreeWidget::itemChanged, this, [this] { ShowExampleName(); });
  MMPanel3->OnDblClick = [this] { MMPanel3DblClick(); };
  WireDrops();
  WireBatch();
  WireDisc();
  WireProgress();
}

// ---------------------------------------------------------------------------------------
// The status log

void TFMain::AddStatus(const std::string& Text) {
  ASSERT_UI_THREAD();
  const QString line =
      QDateTime::currentDateTime().toString("hh:mm:ss") + "\t" + QString::fromStdString(Text);
  QTextCursor c(mMessages->document());
  // The newest line goes on top. The first line into an empty log gets no line break, so the log
  // never ends in a blank line on its account.
  c.movePosition(QTextCursor::Start);
  if (mMessages->document()->isEmpty()) {
    c.insertText(line);
  } else {
    c.insertText(line + "\n");
  }
}

void TFMain::AppendStatus(const std::string& Text) {
  ASSERT_UI_THREAD();
  // Extends the top line, which is the latest one AddStatus wrote: "12:00:00", a tab and
  // "Ripping..." followed by "done" reads "Ripping...done". If another status came in between, the
  // text lands on that one. An empty log has no line to extend and stays empty.
  if (mMessages->document()->isEmpty()) return;
  QTextCursor c(mMessages->document()->firstBlock());
  c.movePosition(QTextCursor::EndOfBlock);
  c.insertText(QString::fromStdString(Text));
}

// Mind the sense of the argument: true means a job runs and locks the controls, false gives them
// back. The abort buttons are not in the list.
void TFMain::EnableControls(bool Busy) {
  ASSERT_UI_THREAD();
  for (QWidget* w : std::initializer_list<QWidget*>{
           eArtist, eAlbum, eTag_Title, eTag_Artist, eTag_Album, eTag_Year, eTag_Comment,
           cbTag_Genre, eOutput_Path, eFilename_Mask, SpeedButton1, tbQuillet, tbCDDB, tbOptions,
           tbLaunch, tbHelp, tbExit, xlvTracks})
    w->setEnabled(!Busy);
  DnDForm1->SetActive(!Busy);
  // A palette colour set on the tree stays until replaced, so the idle colour is fetched from the
  // application's palette and not remembered from before.
  QPalette p = xlvTracks->palette();
  p.setColor(QPalette::Base, Busy ? QColor(0xC0, 0xC0, 0xC0)
                                  : QApplication::palette(xlvTracks).color(QPalette::Base));
  xlvTracks->setPalette(p);
  // Follows Busy alone: going idle switches it on even if it was off before the job.
  MMCDInfo1->SetEnabled(!Busy);
}

// ---------------------------------------------------------------------------------------
// Form handlers

void TFMain::FormCreate() {
  TQuillet_Reg reg;
  LoadSettings(reg);
  // StoreOnClose saves the combo box's current index, which is -1 for an empty list; that value
  // becomes the first drive here.
  const int drive = reg.CD_Drive < 0 ? 0 : reg.CD_Drive;
  FillDriveList(drive);
  ResetProgress();
  MMCDInfo1->SetIniFile(IncludeTrailingPathDelimiter(GetWindowsDir()) + "cdplayer.ini");
  StatusPanels[0]->setText(
      QString("%1 v%2").arg(kAppTitle, QString::fromStdString(GetOwnFileVersion())));
}

void TFMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Qt shows a window again after a minimise; the form is set up on the first showing.
  if (FShown) return;
  // Set before FormShow runs, because its message boxes run their own event loops and a further
  // show event in there would start the set-up again.
  FShown = true;
  FormShow();
}

void TFMain::PlaceWindow(int Left, int Top, int Width, int Height) {
  // The stored place is the client area's, set here and read back by FormClose the same
  // way: before the window manager has framed the window its frame is not known, so a
  // frame corner set now would come back shifted by the title bar at every close.
  QRect wanted(Left, Top, std::max(Width, minimumWidth()), std::max(Height, minimumHeight()));
  // Touching one screen by any part is enough to keep the stored place; a window that is partly
  // off the edge is not moved.
  bool visible = false;
  for (QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(wanted)) visible = true;
  // A place on no screen (a monitor since removed) would hide the window: centre it.
  if (!visible)
    if (QScreen* s = QGuiApplication::primaryScreen())
      wanted.moveCenter(s->availableGeometry().center());
  setGeometry(wanted);
}

void TFMain::FormShow() {
  ASSERT_UI_THREAD();
  TQuillet_Reg reg;
  LoadSettings(reg);
  // The fields copied here and below are the window's own working copies; tbOptionsClick refreshes
  // the ones the settings window may have changed.
  FAutoQuery = reg.CDDB_Auto_Query;
  SetText(eOutput_Path, reg.Output.Path);
  SetText(eFilename_Mask, reg.Filename_Mask);
  FCDDetect = reg.CD_Detect;
  SetText(eTag_Title, reg.Tag_Title_Mask);
  SetText(eTag_Artist, reg.Tag_Artist_Mask);
  SetText(eTag_Album, reg.Tag_Album_Mask);
  SetText(eTag_Year, reg.Tag_Year_Mask);
  SetText(eTag_Comment, reg.Tag_Comment_Mask);

  mMessages->clear();
  mMessages->setPlainText("MP3 Quillet! Digital Ready");

  QStringList genres;
  // Entry 0 of the table is left out. Each name is built from pointer and length, so it needs no
  // terminating zero.
  for (size_t i = 1; i < GenreTable.size(); ++i)
    genres << QString::fromUtf8(GenreTable[i].data(), static_cast<int>(GenreTable[i].size()));
  // After sorting, a position in the box no longer matches the index in GenreTable, so a genre has
  // to be looked up by its text.
  std::sort(genres.begin(), genres.end(), [](const QString& A, const QString& B) {
    return QString::compare(A, B, Qt::CaseInsensitive) < 0;
  });
  // Read before clear(), which would lose the selection. An empty or unknown genre falls back to
  // the first entry.
  const QString chosen = cbTag_Genre->currentText();
  cbTag_Genre->clear();
  cbTag_Genre->addItems(genres);
  const int at = chosen.isEmpty() ? -1 : cbTag_Genre->findText(chosen);
  cbTag_Genre->setCurrentIndex(at < 0 ? 0 : at);

  ShowExampleName();
  sbStop->setEnabled(false);
  PageControl1->setCurrentWidget(TabSheet1);
  PlaceWindow(reg.Main_XPos, reg.Main_YPos, reg.Main_Width, reg.Main_Height);

  std::string out = reg.Output.Path;
  if (out.empty()) {
    // No folder at all: take the default one rather than stop here.
    out = GetDesktopFolder() + "mp3";
    ui::MessageDlg("The output folder is not set; using '" + out + "'.",
                   ui::TMsgDlgType::mtWarning);
  }
  std::error_code ec;
  // A folder that already exists is no error. On failure the path is still shown below, so the
  // user can correct it.
  std::filesystem::create_directories(out, ec);
  if (ec)
    ui::MessageDlg("Unable to create the output folder '" + out + "': " + ec.message(),
                   ui::TMsgDlgType::mtError);
  SetText(eOutput_Path, out);
  ShowDiskSpace();

  FillDriveList(reg.CD_Drive);
  if (cbCD_Drive->count() == 0) {
    AddStatus("No CD drive found.");
  } else {
    // Tells the code called below that the window is still being set up. The catch sits inside, so
    // a failing drive shows its message and the flag is cleared all the same.
    FShowing = true;
    try {
      SelectDrive();
      OnNewDisc();
    } catch (const Exception& E) {
      ui::MessageDlg(E.Message(), ui::TMsgDlgType::mtError);
    }
    FShowing = false;
  }

  // Declared outside the lambda because Show_Tips is read after it. The load inside is a fresh
  // one, so that saving the raised counter does not write back values read at the start of
  // FormShow.
  TQuillet_Reg stats;
  SettingsOperation([&] {
    LoadSettings(stats);
    stats.Stats_Launched += 1;
    SaveSettings(stats);
  });
  if (stats.Show_Tips) Timer2->start();
}

void TFMain::closeEvent(QCloseEvent* Event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) {
    Event->ignore();
    return;
  }
  // Runs only once the close is certain, since it stores the settings and closes the drive.
  FormClose();
  Event->accept();
}

void TFMain::FormCloseQuery(bool& CanClose) {
  ASSERT_UI_THREAD();
  CanClose = true;
  // A second close request can arrive while the loop below waits. FClosing lets it return at once
  // with CanClose still true, instead of aborting again and nesting another wait.
  if (!Busy() || FClosing) return;
  FClosing = true;
  mmbAbortClick();
  // The batch returns to idle from its stop events; a batch that cannot is forced back
  // after the wait, so a close never hangs.
  QDeadlineTimer deadline(CloseWaitMs);
  while (Busy() && !deadline.hasExpired()) {
    // The batch can only end if its events are delivered, so each pass runs an event loop for
    // about 100 ms; a plain sleep would block those events until the deadline. The deadline is
    // checked between passes.
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (Busy()) ForceIdle();
  FClosing = false;
}

void TFMain::FormClose() {
  ASSERT_UI_THREAD();
  // A store that cannot be written costs the values, not the close.
  SettingsOperation([this] { StoreOnClose(); });
  // The batch can still be busy here when a second close request went past the wait in
  // FormCloseQuery. The settings are stored before this, while the drive is still open.
  if (Busy()) MMTrigger1->Stop();
  MMCDInfo1->SetEnabled(false);
  CloseDrive();
}

void TFMain::StoreOnClose() {
  // Starts from a fresh load and replaces only what this window shows, so other values, such as
  // the launch counter, are saved back as they were.
  TQuillet_Reg reg;
  LoadSettings(reg);
  const QRect place = geometry();  // the client area, as PlaceWindow sets it
  reg.Main_XPos = place.x();
  reg.Main_YPos = place.y();
  reg.Main_Width = place.width();
  reg.Main_Height = place.height();
  reg.CD_Drive = cbCD_Drive->currentIndex();
  const std::string desktopMp3 = GetDesktopFolder() + "mp3";
  const std::string out = AbsoluteFolder(Text(eOutput_Path));
  // When the box shows the desktop's mp3 folder, in whatever case, both output settings are left
  // as stored. With any other folder the desktop choice is switched off and the path kept.
  if (Upper(out) != Upper(desktopMp3)) {
    reg.Output.Use_Desktop = false;
    // A path typed and not yet left is the one shown: it is the one kept.
    reg.Output.Alt_Path = out;
  }
  reg.Filename_Mask = Text(eFilename_Mask);
  reg.Tag_Title_Mask = Text(eTag_Title);
  reg.Tag_Artist_Mask = Text(eTag_Artist);
  reg.Tag_Album_Mask = Text(eTag_Album);
  reg.Tag_Year_Mask = Text(eTag_Year);
  reg.Tag_Comment_Mask = Text(eTag_Comment);
  SaveSettings(reg);
}

void TFMain::FormDestroy() {
  Timer2->stop();
  FDroppedFiles.clear();
  // The test makes a second call harmless. The timers and the disc watcher are switched off before
  // the owner frees them, so they are quiet while the components go one after another.
  if (FComponents) {
    MMHiTimer1->SetEnabled(false);
    MMHiTimer2->SetEnabled(false);
    MMCDInfo1->SetEnabled(false);
    FComponents.reset();
  }
}

void TFMain::tbExitClick() {
  if (ui::MessageDlg("Are you sure you want to exit?", ui::TMsgDlgType::mtConfirmation,
                     ui::btYes | ui::btNo) == ui::btYes)
    close();
}

void TFMain::tbOptionsClick() {
  // A function set in ExecuteConfig takes the place of the built-in window. Otherwise the window
  // is made on first use and kept for later calls.
  if (ExecuteConfig) {
    ExecuteConfig();
  } else {
    if (!FConfig) FConfig = new TFConfig(this);
    FConfig->Execute();
  }
  // Reloads after a cancel as well as after an accept, since the result of Execute is not looked
  // at. The tag masks are left alone, as the settings window has no controls for them.
  TQuillet_Reg reg;
  LoadSettings(reg);
  FAutoQuery = reg.CDDB_Auto_Query;
  SetText(eOutput_Path, reg.Output.Path);
  SetText(eFilename_Mask, reg.Filename_Mask);
  FCDDetect = reg.CD_Detect;
}

void TFMain::tbHelpClick() { About2Click(); }

void TFMain::About2Click() {
  if (!FAbout) FAbout = new TFAbout(this);
  FAbout->exec();
}

void TFMain::TipoftheDay2Click() {
  if (!FTotd) FTotd = new TFTotd(this);
  FTotd->Execute();
}

void TFMain::Timer2Timer() {
  // Stopped first, so the timer acts once and cannot fire again while the tip window is open.
  Timer2->stop();
  TipoftheDay2Click();
  MMCDInfo1->SetEnabled(true);
}

void TFMain::ShowLegend(const char* Caption, const char* Description) {
  // One window serves both legends, so opening the second replaces the title and text of the
  // first. A visible one is closed and then shown again with the new text.
  if (!FLegend) FLegend = new TFLegend(this);
  if (FLegend->isVisible()) FLegend->close();
  FLegend->setWindowTitle(Caption);
  FLegend->lDesc->setText(Description);
  FLegend->show();
}

void TFMain::MMBitmapButton3Click() { ShowLegend("Filemask Legend", kFileMaskDescription); }
void TFMain::MMBitmapButton5Click() { ShowLegend("ID3v1 Tagging Legend", kTagDescription); }

void TFMain::SpeedButton1Click() {
  std::string folder;
  // A cancelled choice leaves the box and the stored path as they were.
  if (!ui::UserInterface().ChooseFolder("Select Directory", folder)) return;
  SetText(eOutput_Path, folder);
  eOutput_PathExit();
}

void TFMain::eOutput_PathExit() {
  // Made absolute before anything else, so the example name, the stored path and the disk-space
  // line all work from the same text.
  SetText(eOutput_Path, AbsoluteFolder(Text(eOutput_Path)));
  ShowExampleName();
  SettingsOperation([this] {
    // Loads and saves within one operation, so only the two output values change. Use_Desktop goes
    // off because a folder entered here takes its place.
    TQuillet_Reg reg;
    LoadSettings(reg);
    reg.Output.Use_Desktop = false;
    reg.Output.Alt_Path = Text(eOutput_Path);
    SaveSettings(reg);
  });
  ShowDiskSpace();
}

void TFMain::eFilename_MaskChange() { ShowExampleName(); }

void TFMain::mouseDoubleClickEvent(QMouseEvent* Event) {
  FormDblClick();
  QMainWindow::mouseDoubleClickEvent(Event);
}

void TFMain::FormDblClick() { StartMonitor(false); }

// Shows whether the disc watcher is enabled at the moment, which EnableControls and Timer2Timer
// change while the program runs.
void TFMain::MMPanel3DblClick() { ui::ShowMessage(MMCDInfo1->Enabled() ? "TRUE" : "FALSE"); }
