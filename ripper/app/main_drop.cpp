// Files dropped on the window: collected here, one drop at a time, then finished up: a
// WAV file of a track is converted to MP3, tagged and named by the mask, an MP3 file
// tagged and named.
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>

#include "platform/ui/userinterface.h"
#include "platform/win/registry.h"
#include "ripper/app/dddest.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/app/utils.h"
#include "ripper/audio/mmacmdlg.h"

// Each drop empties FDroppedFiles at its start, fills it item by item and, when it finishes,
// queues FinishUpFiles on the event loop. FinishUpFiles has AcceptDroppedFile check every path,
// then turns the accepted ones into FQueue items and asks for confirmation. Only a Yes sets up the
// batch state and enters NextDroppedFile, which takes a queue index and ends the batch once that
// index reaches the queue's count.
void TFMain::WireDrops() {
  DnDForm1->OnDnDStart = [this](TObject*, int32_t, int32_t, int32_t) { FDroppedFiles.clear(); };
  DnDForm1->OnDnDItem = [this](TObject*, const std::string& Item) {
    FDroppedFiles << QString::fromStdString(Item);
  };
  DnDForm1->OnDnDFinish = [this](TObject*) { FinishDroppedFiles(); };
}

// The drag source waits for the drop to return: the files are finished afterwards.
void TFMain::FinishDroppedFiles() {
  QTimer::singleShot(0, this, [this] { FinishUpFiles(); });
}

bool TFMain::AcceptDroppedFile(const std::string& Path, int32_t& TrackNo) {
  TrackNo = 0;
  const QFileInfo info(QString::fromStdString(Path));
  if (!info.isFile()) return false;
  const QString name = info.fileName().toUpper();
  if (!name.endsWith(".WAV") && !name.endsWith(".MP3")) return false;
  // The two characters read as a number the way the class library reads one: leading
  // blanks and a sign are taken ("TRACK 7.WAV" is track 7), anything else counts 0.
  auto number = [&](int At) { return StrToIntSafe(name.mid(At, 2).toStdString()); };
  // The name is upper case by now, so "track02.wav" matches too: 11 characters, digits at index 5,
  // track 2. "TRACK 02.WAV" has 12 characters and its digits at index 6. "TRACK002.WAV" fits
  // neither form and keeps 0.
  if (name.size() == 11 && name.startsWith("TRACK"))
    TrackNo = number(5);
  else if (name.size() == 12 && name.startsWith("TRACK "))
    TrackNo = number(6);
  // Zero and negative numbers are refused as well: "TRACK00.WAV" gives 0 and "TRACK-1.WAV" gives
  // -1.
  return TrackNo > 0;
}

void TFMain::FinishUpFiles() {
  // This runs from a zero timer, after the drop has returned, so the state is tested here and not
  // when the files arrive.
  if (FBatchState != TBatchState::Idle || Busy()) return;
  TQuillet_Reg reg;
  LoadSettings(reg);
  struct TAccepted {
    std::string File;
    int32_t TrackNo;
  };
  std::vector<TAccepted> accepted;
  std::vector<std::string> refused;
  for (const QString& f : FDroppedFiles) {
    int32_t track = 0;
    if (AcceptDroppedFile(f.toStdString(), track))
      accepted.push_back({f.toStdString(), track});
    else
      refused.push_back(f.toStdString());
  }
  if (accepted.empty() && refused.empty()) return;
  // One refused file stops the whole drop, accepted files included; the queue has not been touched
  // yet.
  if (!refused.empty()) {
    std::string text =
        "I'm sorry, but the following files can not be Drag 'n Dropped on Quillet!\r\n\r\n";
    for (const std::string& f : refused) text += f + "\r\n";
    text +=
        "\r\nQuillet! can only 'Finish-Up' .WAV or .MP3's. Inaddition, the filename mst be "
        "like 'TRACK02.WAV'.";
    ui::MessageDlg(text, ui::TMsgDlgType::mtError);
    return;
  }
  if (reg.Encoder_Type == 1 && !LoadWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT")) {
    bool anyWav = false;
    // AcceptDroppedFile lets through only .WAV and .MP3, so whatever does not end in .MP3 is a
    // WAV. A drop of MP3 files alone goes on without a stored format.
    for (const TAccepted& a : accepted)
      if (!QString::fromStdString(a.File).toUpper().endsWith(".MP3")) anyWav = true;
    if (anyWav) {
      ui::MessageDlg("No MP3 format of the ACM codec is chosen. Choose one in the configuration.",
                     ui::TMsgDlgType::mtError);
      return;
    }
  }
  // The queue is filled before the question is asked. After a No the items stay in it with
  // FBatchState still Idle, and the next run clears them here.
  FQueue.ClearItems();
  std::string question = "Are you want Quillet! to 'Finish-Up' the following files?\r\n\r\n";
  for (const TAccepted& a : accepted) {
    auto item = std::make_unique<TWorkItem>();
    item->TrackNo = a.TrackNo;
    item->FileName = a.File;
    item->IsMP3 = QString::fromStdString(a.File).toUpper().endsWith(".MP3");
    FQueue.Add(std::move(item));
    question += a.File + "\r\n";
  }
  if (ui::MessageDlg(question, ui::TMsgDlgType::mtConfirmation, ui::btYes | ui::btNo) != ui::btYes)
    return;

  FFinishUp = true;
  FQuilled = 0;
  FRenamer.Reset();
  FQueue.EncoderType = reg.Encoder_Type;
  FQueue.Mode = 1;
  FQueue.Status = qsRunning;
  // Leaving Idle makes the test at the top turn away further drops while the batch runs.
  FBatchState = TBatchState::Waiting;
  EnableControls(true);
  ResetProgress();
  FQueue.StartTime = WorkNow();
  FBatchStartTime = FTrackStartTime = Now();
  FBatchMode = FQueue.Mode;
  lStart_Time->setText("Start Time: " + QDateTime::currentDateTime().toString("hh:mm:ss"));
  mgBatch->setMaximum(FQueue.Count());
  SetupEncoderParams();
  SetupAudioPath();
  PageControl1->setCurrentWidget(TabSheet2);
  TabSheet2->repaint();
  NextDroppedFile(0);
}

void TFMain::NextDroppedFile(int32_t From) {
  if (From >= FQueue.Count()) {
    FinishBatch(TBatchEnd::Done);
    return;
  }
  // A range of 0 to 1 with the value 1 shows the bar full: dropped files are already on disk and
  // go straight to ConvertTrack.
  mgExtract->setRange(0, 1);
  mgExtract->setValue(1);
  FAfterConvert = TAfterConvert::NextDropped;
  ConvertTrack(From);
}
