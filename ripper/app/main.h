// TFMain, quillet's main window: a thin shell over its controls and the components of the
// two chains. The frame (this file's .cpp) holds the form handlers, the status log and the
// busy switch; main_form.cpp builds the controls; main_names.cpp names and tags finished
// files through names.h; main_disc.cpp, main_batch.cpp, main_progress.cpp and
// main_drop.cpp are the places of the disc and lookup, the batch, the progress display
// and the dropped files. UI thread only.
#pragma once

#include <QFrame>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "ripper/app/names.h"
#include "ripper/app/workqueue.h"

class QAction;
class QComboBox;

class QGroupBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TDnDForm;
class TMMACMConverter;
class TMMCDDB;
class TMMCDInfo;
class TMMCDReader;
class TMMCDReaderPlayer;
class TMMConnector;
class TMMHiTimer;
class TMMLevel;
class TMMMeter;
class TMMMP3Encoder;
class TMMRingBuffer;
class TMMTrigger;
class TMMWaveFile;
class TMMWaveIn;
class TMMWaveRecorder;
struct TQuillet_Reg;

// The names panel, whose double click shows whether the CD watcher runs.
class TMMPanel : public QFrame {
 public:
  using QFrame::QFrame;
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
};

class TFMain : public QMainWindow {
 public:
  explicit TFMain(QWidget* Parent = nullptr);
  ~TFMain() override;

  // The status log: a stamped line on top, and text appended to the newest line.
  void AddStatus(const std::string& Text);
  void AppendStatus(const std::string& Text);
  // Busy: the controls a batch must not see changed are disabled, drops refused and the
  // CD watcher rests.
  void EnableControls(bool Busy);

  // File names and tags.
  std::string ExpandMask(const std::string& Mask, int32_t TrackNo, const std::string& Album,
                         const std::string& OutputDir, const std::string& SongTitle,
                         const std::string& Artist) const;
  std::string CleanName(const std::string& Text) const { return names::CleanName(Text); }
  std::string MakeTargetName(const std::string& SourceFile) const {
    return names::MakeTargetName(SourceFile);
  }
  // Renames File by the file-name mask; false (after the error box) when it keeps its name.
  bool RenameByMask(const std::string& File, int32_t TrackNo, const TQuillet_Reg& Settings);
  // Writes the tag from the tag masks; false (after the error box) when it failed.
  bool WriteID3Tag(int32_t TrackNo, const TQuillet_Reg& Settings, const std::string& File);
  void ShowExampleName();
  // The caption of row TrackNo - 1; empty when there is no such row.
  std::string SongTitle(int32_t TrackNo) const;
  names::TRenamer& Renamer() { return FRenamer; }

  // Disc and lookup.
  void SelectDrive();
  // Closes the reader's device when one is selected; a failure to close is no error.
  void CloseDrive();
  void OnNewDisc();
  void ShowDiskSpace();
  void FillDriveList(int32_t Selected);
  void LoadTrackList();
  // The disc's cdplayer.ini entry into the names; false when it has none.
  bool ReadCDPlayerIni();
  // The CDDB client's record into cdplayer.ini; false (after a log line) when it failed.
  bool WriteCDPlayerIni();
  void QueryCDDB();
  // False when the user cancelled the e-mail prompt.
  bool SetupCDDBIdentity();
  void MapCDDBGenre(const std::string& Category);
  void UpdateEstimate();
  std::string CDPlayerIniFile() const;
  void cbCD_DriveChange();
  void Refresh1Click();
  void tbCDDBClick();
  void MMCDInfo1Timer();
  void MMCDInfo1DoorOpen();
  void MMCDInfo1DoorClose();
  void MMCDDB1State(const std::string& Text);
  void MMCDDB1Error(const std::string& Text, bool& Handled);
  void MMCDDB1SelectMatch(const std::vector<std::string>& Lines, int& Match);

  // Progress.
  void ResetProgress();
  void MMHiTimer1Timer();
  void MMHiTimer2Timer();
  // The CD panel's digits from the drive's current track and position.
  void UpdatePlayDisplay();
  // Starts the sound-card input that feeds the CD panel's bars; a failure is shown in a
  // box unless Quiet.
  void StartMonitor(bool Quiet);
  void MMBitmapButton1Click();
  void MMBitmapButton4Click();
  void MMBitmapButton2Click();
  void MMBitmapButton6Click();
  void MediaPlayer1Notify();
  // Launchers.
  void CDPlayer2Click();
  void VolumeControl1Click();
  void MP3Player1Click();
  void tbLaunchClick();
  void GettingStarted2Click();
  void Troubleshooting2Click();
  void OnlineSupportForum2Click();
  void BugReport1Click();
  // The clock of the progress page in days (tests set it); empty: the real time.
  std::function<double()> Clock;
  double Now() const;
  // Set by the batch: the start times of the batch and of its current track (Now()), its
  // mode.
  double FBatchStartTime = 0;
  double FTrackStartTime = 0;
  int FBatchMode = 0;

  // Dropped files: FDroppedFiles holds the names of the current drop.
  void FinishDroppedFiles();
  // Finishes the files of FDroppedFiles: converts, tags and names them after a confirmation.
  void FinishUpFiles();
  // Whether a dropped file may be finished, and its track number when it may.
  static bool AcceptDroppedFile(const std::string& Path, int32_t& TrackNo);

  // Batch.
  bool Busy() const;
  void mmbAbortClick();
  void mmbAbort_CurrentClick();
  void tbQuilletClick();
  void StartBatch();
  bool CheckInputs();
  void SetupEncoderParams();
  void SetupAudioPath();
  void StartTrackRip();
  // Starts the conversion of item Index to MP3; the batch goes on when it has ended.
  void ConvertTrack(int32_t Index);
  void MMTrigger1Start();
  void MMTrigger1Stop();
  void MMTrigger1Error();
  void MMTrigger1Close();
  void MMWaveFile1Close();
  void MMTrigger2Start();
  void MMTrigger2Stop();
  void MMTrigger2Error();
  void MMTrigger2Close();
  TWork_Queue FQueue;
  // Items that went their whole way in the last batch or finish-up run.
  int32_t QuilledCount() const { return FQuilled; }
  // Back to the idle page whatever the batch was doing (the way out of a stuck batch).
  void ForceIdle();

  // Form handlers; FormShow runs once, on the first showing.
  void FormCreate();
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void FormClose();
  void FormDestroy();
  void tbExitClick();
  void tbOptionsClick();
  void tbHelpClick();
  void About2Click();
  void TipoftheDay2Click();
  void Timer2Timer();
  void MMBitmapButton3Click();
  void MMBitmapButton5Click();
  void SpeedButton1Click();
  void eOutput_PathExit();
  void eFilename_MaskChange();
  void FormDblClick();
  void MMPanel3DblClick();
  void ProperCase1Click();
  void ProperCaseAll1Click();
  void Rename1Click();
  void SelectAll1Click();

  // How long a close waits for a batch to return to idle before it forces it.
  int CloseWaitMs = 15000;
  // Run by tbOptionsClick in place of the configuration window when set (tests).
  std::function<void()> ExecuteConfig;

  // Fields.
  bool FAutoQuery = false;
  bool FCDDetect = false;
  QStringList FDroppedFiles;
  bool FConvertDone = false;

  // Controls, by their names.
  QToolBar* MainToolbar;
  QToolButton* tbQuillet;
  QToolButton* tbCDDB;
  QToolButton* tbOptions;
  QToolButton* tbLaunch;
  QToolButton* tbHelp;
  QToolButton* tbExit;
  QMenu* pmQuillet;
  QAction* Refresh1;
  QMenu* pmLaunch;
  QAction* CDPlayer2;
  QAction* VolumeControl1;
  QAction* MP3Player1;
  QMenu* pmHelp;
  QAction* GettingStarted2;
  QAction* Troubleshooting2;
  QAction* BugReport1;
  QAction* OnlineSupportForum2;
  QAction* About2;
  QAction* TipoftheDay2;
  QTreeWidget* xlvTracks;
  QMenu* pmTracks;
  QAction* SelectAll1;
  QAction* PlayTrack1;
  QAction* ProperCase1;
  QAction* ProperCaseAll1;
  QAction* Rename1;
  QSplitter* Splitter1;
  QLabel* lMessages;
  QPlainTextEdit* mMessages;
  QStackedWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QGroupBox* gbTag;
  QLineEdit* eTag_Title;
  QLineEdit* eTag_Artist;
  QLineEdit* eTag_Album;
  QLineEdit* eTag_Comment;
  QLineEdit* eTag_Year;
  QComboBox* cbTag_Genre;
  QToolButton* MMBitmapButton5;
  TMMPanel* MMPanel3;
  QLineEdit* eArtist;
  QLineEdit* eAlbum;
  QLineEdit* eOutput_Path;
  QToolButton* SpeedButton1;
  QLineEdit* eFilename_Mask;
  QToolButton* MMBitmapButton3;
  QLineEdit* eFilename_Ex;
  QWidget* Dock971;
  QToolBar* EditToolbar;
  QComboBox* cbCD_Drive;
  QToolBar* Toolbar971;
  QFrame* MMPanel1;
  QLCDNumber* tt;
  QLCDNumber* mm;
  QLabel* Colon1;
  QLCDNumber* ss;
  QLabel* lblOpen;
  QLabel* lblTrack;
  QLabel* lblTime;
  TMMLevel* Level1;
  TMMLevel* Level2;
  QLabel* LevelScale;
  QToolButton* MMBitmapButton1;
  QToolButton* MMBitmapButton4;
  QToolButton* MMBitmapButton2;
  QToolButton* MMBitmapButton6;
  QToolButton* MMBitmapButton7;
  QToolButton* sbStop;
  QProgressBar* mgExtract;
  QProgressBar* mgEncode;
  QProgressBar* mgBatch;
  QLabel* lSpeed;
  QLabel* lFrames;
  QLabel* lStart_Time;
  QLabel* lElapsed_Track_Time;
  QLabel* lElapsed_Batch_Time;
  TMMMeter* MMMeter1;
  TMMLevel* MMLevel1;
  TMMLevel* MMLevel2;
  QLabel* MMLevelScale1;
  QPushButton* mmbAbort_Current;
  QPushButton* mmbAbort;
  QStatusBar* StatusBar1;
  QLabel* StatusPanels[2];
  int StatusBarTag = 0;  // thousandths of a megabyte
  QTimer* Timer2;

  // Components; owned by FComponents and freed with the window. MMCDReader1 is null when
  // the CD library could not be loaded.
  TMMCDReader* MMCDReader1 = nullptr;
  TMMACMConverter* MMACMConverter1;
  TMMTrigger* MMTrigger1;
  TMMRingBuffer* MMRingBuffer1;
  TMMConnector* MMConnector2;
  TMMWaveFile* MMWaveFile1;
  TMMWaveFile* MMWaveFile2;
  TMMTrigger* MMTrigger2;
  TMMMP3Encoder* MMMP3Encoder1;
  TMMWaveIn* MMWaveIn1;
  TMMConnector* MMConnector1;
  TMMWaveRecorder* MMWaveRecorder1;
  TMMHiTimer* MMHiTimer1;
  TMMHiTimer* MMHiTimer2;
  TMMCDReaderPlayer* MediaPlayer1 = nullptr;
  TMMCDInfo* MMCDInfo1;
  TMMCDDB* MMCDDB1;
  TDnDForm* DnDForm1;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

 private:
  void BuildForm();
  void CreateComponents();
  void WireEvents();
  void WireDrops();
  void WireBatch();
  // The batch's own states: the window is busy from the start until FinishBatch.
  enum class TBatchState { Idle, Ripping, Converting, Waiting };
  // What follows the end of a conversion.
  enum class TAfterConvert { NextRip, NextFinal, NextDropped };
  enum class TBatchEnd { Done, Aborted, Failed };
  void WireRipChain();
  void AfterRip();
  void NextFinalConversion(int32_t From);
  void NextDroppedFile(int32_t From);
  void ConversionEnded();
  void FinishConversion(int32_t Index);
  void FinishBatch(TBatchEnd End);
  TBatchState FBatchState = TBatchState::Idle;
  TAfterConvert FAfterConvert = TAfterConvert::NextRip;
  bool FFinishUp = false;
  bool FConvertArmed = false;
  bool FConvertClosed = false;
  bool FConvertStarting = false;
  bool FCopyErrorPending = false;
  int32_t FQuilled = 0;
  void WireDisc();
  void WireProgress();
  void ShowLegend(const char* Caption, const char* Description);
  void PlaceWindow(int Left, int Top, int Width, int Height);
  // FormClose's settings: the window's place, the drive, the output rule and the masks.
  void StoreOnClose();

  std::unique_ptr<TComponent> FComponents;
  names::TRenamer FRenamer;
  bool FShown = false;
  bool FShowing = false;  // FormShow runs: the window is not on screen yet
  bool FClosing = false;
};

// The program's main window once it is made.
extern TFMain* FMain;

class TFLegend;
class TFTotd;
class TFAbout;
class TFChoice;
// The auto-created windows of the program; the main window makes one itself where a test
// left it null.
extern TFLegend* FLegend;
extern TFTotd* FTotd;
extern TFAbout* FAbout;
extern TFChoice* FChoice;
