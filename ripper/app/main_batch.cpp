// The rip batch: the work queue of the checked tracks, the wiring of the two chains, the
// start of each track, the handlers of both triggers, the conversion of one WAV file to MP3
// and the abort buttons.
//
// The batch is driven by the triggers' events. Each handler does its step and the batch
// goes on from a posted continuation, so no step waits inside another: the window is busy
// from StartBatch until FinishBatch, its one exit, and never idle in between.
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/cdda/msf.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/userinterface.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/audio/connector.h"
#include "ripper/audio/hitimer.h"
#include "ripper/audio/mmacmcvt.h"
#include "ripper/audio/mmacmdlg.h"
#include "ripper/audio/mp3encoder.h"
#include "ripper/audio/ringbuffer.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wave.h"
#include "ripper/audio/wavefile.h"
#include "ripper/audio/waverecorder.h"
#include "ripper/cd/cdreader.h"

namespace {

constexpr const char* kQuillFailed = "Error! MP3 Quillet! did not sucessfully quill the tracks.";
constexpr const char* kConvertFailed =
    "Error! MP3 Quillet! did not sucessfully convert the tracks.";
constexpr const char* kAborted = "Aborted by User!";

// Format must hold one int conversion, and the result is cut to 63 characters. "Track%02.02d" with
// track 7 gives "Track07".
std::string Track2(const char* Format, int32_t TrackNo) {
  char text[64];
  std::snprintf(text, sizeof text, Format, TrackNo);
  return text;
}

// Removes File when it exists; false when it is there and cannot be removed.
bool RemoveOld(const std::string& File) {
  std::error_code ec;
  // symlink_status does not follow a link, so what is removed below is the link itself and not the
  // file it points to. A status that cannot be read counts as no file in the way.
  const auto st = std::filesystem::symlink_status(File, ec);
  if (ec || st.type() == std::filesystem::file_type::not_found) return true;
  // std::filesystem::remove would delete an empty folder, so a folder is refused here before it
  // gets that far.
  if (st.type() == std::filesystem::file_type::directory) return false;
  return std::filesystem::remove(File, ec) && !ec;
}

bool IsFolder(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::symlink_status(Path, ec).type() == std::filesystem::file_type::directory;
}

bool IsRegularFile(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::symlink_status(Path, ec).type() == std::filesystem::file_type::regular;
}

void DeleteFileBox(const std::string& File) {
  ui::MessageDlg("Error!\r\nUnable to DeleteFile(" + File + ")", ui::TMsgDlgType::mtError);
}

}  // namespace

// Busy goes by the page on screen, not by FBatchState. StartBatch leaves Idle some steps before it
// shows TabSheet2, which is why tbQuilletClick tests the state instead.
bool TFMain::Busy() const { return PageControl1->currentWidget() == TabSheet2; }

// The handlers capture this window, so the components must not fire them once it is gone.
// MMWaveFile1 serves both chains, as the writer of the rip and of the ACM conversion, so its one
// close handler has to find out which trigger is running.
void TFMain::WireBatch() {
  MMTrigger1->OnStart = [this](TObject*) { MMTrigger1Start(); };
  MMTrigger1->OnStop = [this](TObject*) { MMTrigger1Stop(); };
  MMTrigger1->OnError = [this](TObject*) { MMTrigger1Error(); };
  MMTrigger1->OnClose = [this](TObject*) { MMTrigger1Close(); };
  MMWaveFile1->OnClose = [this](TObject*) { MMWaveFile1Close(); };
  MMTrigger2->OnStart = [this](TObject*) { MMTrigger2Start(); };
  MMTrigger2->OnStop = [this](TObject*) { MMTrigger2Stop(); };
  MMTrigger2->OnError = [this](TObject*) { MMTrigger2Error(); };
  MMTrigger2->OnClose = [this](TObject*) { MMTrigger2Close(); };
  // MMWaveFile1 writes its file, and StartTrackRip and ConvertTrack remove an old one of that name
  // first, so the name it is given normally has no file yet.
  MMWaveFile1->Wave()->SetFileMustExist(false);
}

void TFMain::tbQuilletClick() {
  if (FBatchState != TBatchState::Idle) return;
  // SongTitle reads these captions, so they are cleaned in the list itself before the batch
  // starts. They stay cleaned even when StartBatch then refuses to run.
  for (int i = 0; i < xlvTracks->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = xlvTracks->topLevelItem(i);
    row->setText(0, QString::fromStdString(CleanName(row->text(0).toStdString())));
  }
  StartBatch();
}

bool TFMain::CheckInputs() {
  struct TCheck {
    QWidget* Control;
    const char* Message;
  };
  const TCheck checks[] = {
      {eArtist, "Oops! In order to Quillet!, you need to specify an Artist for the Album."},
      {eAlbum, "Oops! In order to Quillet!, you need to specify an Album Title."},
      {eFilename_Mask,
       "Oops! In order to Quillet!, you need to specify a File Naming Mask. I suggest "
       "\"%O\\[%A] %S.mp3\", typed in without the [\"] of course."},
      {eTag_Title,
       "Oops! In order to Quillet!, you need to specify an ID3 Tag Title. I suggest %S."},
      {eTag_Year,
       "Oops! In order to Quillet!, you need to specify an ID3 Tag Year. I suggest the current "
       "year."},
      {eTag_Artist,
       "Oops! In order to Quillet!, you need to specify an ID3 Tag Artist. I suggest %A."},
      {eTag_Album,
       "Oops! In order to Quillet!, you need to specify an ID3 Tag Album Title. I suggest %L."},
      {cbTag_Genre,
       "Oops! In order to Quillet!, you need to specify an ID3 Tag for the Genre. Use the "
       "pulldown menu and select one."},
  };
  // The loop does not stop at the first empty field, so the last empty one in the table gives the
  // message: with both the artist and the genre empty, the box asks for the genre. One box is
  // shown per call.
  const char* message = nullptr;
  for (const TCheck& c : checks) {
    QString text;
    if (auto* e = qobject_cast<QLineEdit*>(c.Control)) text = e->text();
    if (auto* b = qobject_cast<QComboBox*>(c.Control)) text = b->currentText();
    if (text.isEmpty()) message = c.Message;
  }
  if (!message) return true;
  ui::MessageDlg(message, ui::TMsgDlgType::mtError);
  return false;
}

// Everything that can refuse the batch is checked first, while the window is still idle, so those
// exits simply return. Once the output lock is held and the state has left Idle, the way out is
// FinishBatch, which undoes both.
void TFMain::StartBatch() {
  if (!CheckInputs()) return;
  TQuillet_Reg reg;
  LoadSettings(reg);
  if (reg.Ripper_Type == 0) {
    ui::MessageDlg(
        "Analogue ripping is not implemented. Choose the digital ripper type in the "
        "configuration.",
        ui::TMsgDlgType::mtError);
    return;
  }
  if (!MMCDReader1) {
    ui::MessageDlg("There is no CD drive to rip from.", ui::TMsgDlgType::mtError);
    return;
  }
  // Mode 3 ends with the WAV files and encodes nothing, so it needs no stored ACM format.
  if (reg.Encoder_Type == 1 && reg.Encode_MP3 != 3 &&
      !LoadWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT")) {
    ui::MessageDlg("No MP3 format of the ACM codec is chosen. Choose one in the configuration.",
                   ui::TMsgDlgType::mtError);
    return;
  }
  FQueue.ClearItems();
  std::vector<int32_t> dataTracks;
  TMMCDTrackList& toc = MMCDReader1->TrackList();
  for (int i = 0; i < xlvTracks->topLevelItemCount(); ++i) {
    if (xlvTracks->topLevelItem(i)->checkState(0) != Qt::Checked) continue;
    TMMCDTrack t;
    // Rows and the track list count from 0 and track numbers from 1: row 0 is track 1. A checked
    // row that the disc's list does not know is passed over silently.
    if (!toc.GetTrack(i, t)) continue;
    if (t.Kind != 1) {
      dataTracks.push_back(i + 1);
      continue;
    }
    auto item = std::make_unique<TWorkItem>();
    item->TrackNo = i + 1;
    item->Start = t.Start;
    item->Length = t.Length;
    item->Frames = static_cast<int32_t>(MSFToFrames(t.Length));
    FQueue.Add(std::move(item));
  }
  FQueue.EncoderType = reg.Encoder_Type;
  FQueue.Mode = std::min<uint8_t>(reg.Encode_MP3, 3);
  FQueue.Status = qsRunning;
  FQueue.Current = -1;
  // Logged before the empty-queue test, so a selection of nothing but data tracks leaves its
  // reason in the log next to the box.
  for (int32_t n : dataTracks) AddStatus(Track2("Skipping Track %02.02d: it is a data track.", n));
  if (FQueue.Count() == 0) {
    ui::MessageDlg("You need to select a track or tracks you want to Quill.",
                   ui::TMsgDlgType::mtError);
    return;
  }
  std::string lockError;
  // The lock on the output folder is held for the whole batch and given back by FinishBatch or
  // ForceIdle.
  if (!FQueue.OutputLock.Acquire(reg.Output.Path, lockError)) {
    ui::MessageDlg(lockError, ui::TMsgDlgType::mtError);
    return;
  }

  FFinishUp = false;
  FQuilled = 0;
  FRenamer.Reset();
  // From here a second click on the button is turned away by tbQuilletClick, although no trigger
  // has started yet.
  FBatchState = TBatchState::Waiting;
  EnableControls(true);
  ResetProgress();
  FQueue.StartTime = WorkNow();
  FBatchStartTime = Now();
  FBatchMode = FQueue.Mode;
  lStart_Time->setText("Start Time: " + QDateTime::currentDateTime().toString("hh:mm:ss"));
  // The batch bar counts tracks. AfterRip advances it, except in mode 2, where ConversionEnded
  // does so once per conversion.
  mgBatch->setMaximum(FQueue.Count());
  SetupEncoderParams();
  SetupAudioPath();
  AddStatus("Setting CDRom Reader Parameters...");
  MMCDReader1->SetDeviceType(static_cast<TCDDeviceType>(reg.Personality));
  MMCDReader1->SetBlockCount(reg.BlockCount);
  MMCDReader1->SetCopyMode(static_cast<TMMCDCopyMode>(reg.CopyMode));
  MMCDReader1->SetCopyVolume(16384);
  AppendStatus("Done");
  PageControl1->setCurrentWidget(TabSheet2);
  // Paints the page at once; the first track is started from this same handler, before the event
  // loop could get to an ordinary update.
  TabSheet2->repaint();
  FQueue.Current = FQueue.FindState(wsPending);
  StartTrackRip();
}

void TFMain::SetupEncoderParams() {
  TQuillet_Reg reg;
  LoadSettings(reg);
  AddStatus("Setting up Encoder Parameters...");
  // The stored value is capped at 13 before the cast, so a stored 200 becomes 13.
  MMMP3Encoder1->Bitrate = static_cast<TMMBitrates>(std::min<uint8_t>(reg.Bitrate, 13));
  MMMP3Encoder1->ChannelMode = TMMChannelMode::cmStereo;
  MMMP3Encoder1->Copyright = reg.Copyright;
  MMMP3Encoder1->CRC = reg.CRC;
  MMMP3Encoder1->SetFileName("");
  MMMP3Encoder1->SetFileType(TMMFileType::ftWAV);
  MMMP3Encoder1->Original = OriginalBit(reg);  // the option reads "Copy (Clear the original-bit)"
  MMMP3Encoder1->Privat = reg.Private;
  PWaveFormatEx format = LoadWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT");
  // Without a stored format the converter keeps the one it has. StartBatch has already refused
  // encoder type 1 without a format, unless the mode is 3.
  if (format) MMACMConverter1->SetWaveFormat(format.get());
  MMACMConverter1->Tag = FQueue.EncoderType;
  AppendStatus("Done");
}

void TFMain::SetupAudioPath() {
  AddStatus("Setting up Internal Audio Data Path...");
  WireRipChain();
  AppendStatus("Done");
}

// The rip chain for the queue's mode; set again before every track, since a conversion
// through the ACM converter takes the wave file away from it.
void TFMain::WireRipChain() {
  TQuillet_Reg reg;
  LoadSettings(reg);
  if (FQueue.Mode == 0 && reg.Ripper_Type == 0) {
    MMWaveRecorder1->SetOutput(MMRingBuffer1);
    MMRingBuffer1->SetOutput(MMACMConverter1);
    return;
  }
  if (!MMCDReader1) return;
  // Mode 0 with encoder type 0 encodes while it rips: reader, trigger, connector, MP3 encoder. No
  // wave file takes part, so the encoder writes the file itself and its WriteFailed is what the
  // handlers ask.
  if (FQueue.Mode == 0 && FQueue.EncoderType == 0) {
    MMCDReader1->SetOutput(MMTrigger1);
    MMTrigger1->SetOutput(MMConnector2);
    MMConnector2->SetOutput(MMMP3Encoder1);
  } else if (FQueue.Mode == 0) {
    // With the ACM codec the converter stands before the trigger, so the data is already
    // compressed when MMWaveFile1 writes it.
    MMCDReader1->SetOutput(MMACMConverter1);
    MMACMConverter1->SetOutput(MMTrigger1);
    MMTrigger1->SetOutput(MMConnector2);
    MMConnector2->SetOutput(MMWaveFile1);
    // The wave file ends this chain; clearing its output drops whatever it may have fed before.
    MMWaveFile1->SetOutput(nullptr);
  } else {
    // Modes 1, 2 and 3 rip to a plain WAV file. Mode 1 converts each after its rip, mode 2
    // converts them after the last rip, and mode 3 keeps them.
    MMCDReader1->SetOutput(MMTrigger1);
    MMTrigger1->SetOutput(MMWaveFile1);
    MMWaveFile1->SetOutput(nullptr);
  }
}

// Starts the rip of FQueue.Current and returns; the rest of the track happens in the trigger's
// handlers. StartBatch calls it for the first track and AfterRip for the later ones.
void TFMain::StartTrackRip() {
  TWorkItem* item = FQueue.GetItem(FQueue.Current);
  if (!item) {
    FinishBatch(TBatchEnd::Failed);
    return;
  }
  // Catches an abort of the whole batch that was asked for between two tracks, when no trigger was
  // running to be stopped. It has to come before the status is set back to qsRunning.
  if (FQueue.Status == qsAbortAll) {
    AddStatus(kAborted);
    FinishBatch(TBatchEnd::Aborted);
    return;
  }
  FQueue.Status = qsRunning;
  TQuillet_Reg reg;
  LoadSettings(reg);
  WireRipChain();
  AddStatus("Setting CDRom Copy Parameters...");
  MMCDReader1->SetCopyRange(item->Start, item->Length);
  AppendStatus("Done");
  // A QProgressBar with the range 0 to 0 shows a busy animation, so a track of no frames still
  // gets a maximum of 1.
  mgExtract->setRange(0, std::max(item->Frames, 1));
  mgExtract->setValue(0);
  // With the output path C:\Out, track 3 is ripped to C:\Out\Track03.wav. The name ends in .wav in
  // every mode, even when the data is already MP3; MMTrigger1Stop then moves it to its .mp3 name.
  item->FileName = MakeShortPath(IncludeTrailingPathDelimiter(reg.Output.Path)) +
                   Track2("Track%02.02d", item->TrackNo) + ".wav";
  // The track's MP3 takes Track*NN*.mp3 on its way (not in mode 3): a folder there could
  // not be replaced either.
  const std::string mp3 = item->FileName.substr(0, item->FileName.size() - 4) + ".mp3";
  std::string blocked;
  if (!RemoveOld(item->FileName))
    blocked = item->FileName;
  else if (FQueue.Mode != 3 && IsFolder(mp3))
    blocked = mp3;
  if (!blocked.empty()) {
    DeleteFileBox(blocked);
    FQueue.Status = qsError;
    AddStatus(kQuillFailed);
    FinishBatch(TBatchEnd::Failed);
    return;
  }
  // Set before Start, because MMTrigger1Stop ignores a stop that comes in any other state, and a
  // chain may fail while it is still starting.
  FBatchState = TBatchState::Ripping;
  FCopyErrorPending = false;
  try {
    if (FQueue.EncoderType == 0 && FQueue.Mode == 0)
      MMMP3Encoder1->SetFileName(item->FileName);
    else
      MMWaveFile1->Wave()->SetFileName(item->FileName);
    MMTrigger1->Start();
  } catch (const std::exception& E) {
    try {
      MMTrigger1->Stop();
      MMTrigger1->Close();
    } catch (const std::exception&) {
      // Closed below all the same.
    }
    ui::MessageDlg(E.what(), ui::TMsgDlgType::mtError);
    AddStatus(kQuillFailed);
    FinishBatch(TBatchEnd::Failed);
    return;
  }
  AddStatus(Track2("Quilling Track %02.02d", item->TrackNo));
}

void TFMain::MMTrigger1Start() {
  if (TWorkItem* item = FQueue.GetItem(FQueue.Current)) {
    item->StartTime = WorkNow();
    FTrackStartTime = Now();
    item->State = wsExtracting;
  }
  // An abort asked for before the start still holds.
  uint8_t expected = qsAbortCurrent;
  // Only qsAbortCurrent is turned back into qsRunning. A qsAbortAll or qsError that is already
  // there stays, and the stop handler acts on it.
  FQueue.Status.compare_exchange_strong(expected, qsRunning);
  MMHiTimer1->SetEnabled(true);
}

// Only marks the failure; the stop and close handlers read the mark and report it.
void TFMain::MMTrigger1Error() { FQueue.Status = qsError; }

void TFMain::MMTrigger1Close() {
  // Asked again at the close, since the encoder may fail on its last write. MMTrigger1Stop reads
  // the status once more after its Close for this reason.
  if (FQueue.Mode == 0 && FQueue.EncoderType == 0 && MMMP3Encoder1->WriteFailed())
    FQueue.Status = qsError;
  if (FQueue.Status != qsError) return;
  // A chain that failed may close before its stop is handled: the line follows the stop's.
  if (FBatchState == TBatchState::Ripping)
    FCopyErrorPending = true;
  else
    AddStatus("Error! Copy not completed.");
}

void TFMain::MMWaveFile1Close() {
  // With neither trigger started, this close is the ordinary end of a file. With one still
  // running, the file has closed under it, which is treated as a failed write.
  TMMTrigger* running = MMTrigger1->IsStarted()   ? MMTrigger1
                        : MMTrigger2->IsStarted() ? MMTrigger2
                                                  : nullptr;
  if (!running) return;
  // The file and the system's reason after the fixed text.
  constexpr const char* kDiskFull = "Error! Can't write to file, disk full?";
  const int error = MMWaveFile1->WriteFailureError();
  AddStatus(error ? FileFailureText(kDiskFull, MMWaveFile1->Wave()->FileName(), error) : kDiskFull);
  // Set before Stop, because the stop handlers choose between failure and success by this status.
  FQueue.Status = qsError;
  running->Stop();
}

// Ends a rip, whether it ran out, failed or was aborted. A failure or an abort of the batch goes
// to FinishBatch; a track that was skipped or finished goes on to AfterRip, in mode 1 by way of
// ConvertTrack.
void TFMain::MMTrigger1Stop() {
  MMHiTimer1->SetEnabled(false);
  if (FBatchState != TBatchState::Ripping) return;
  // Leaving Ripping at once makes a second stop of the same track return above, and lets
  // MMTrigger1Close log its error line directly.
  FBatchState = TBatchState::Waiting;
  // The built-in encoder closes itself when it cannot write: a lost tail is an error.
  if (FQueue.Mode == 0 && FQueue.EncoderType == 0 && MMMP3Encoder1->WriteFailed())
    FQueue.Status = qsError;
  if (!(FQueue.Mode == 0 && FQueue.EncoderType == 0) && !MMWaveFile1->WriteFailure().empty())
    FQueue.Status = qsError;
  // This copy tells how the track ended. Close below can still set qsError through
  // MMTrigger1Close, so FQueue.Status itself is read again afterwards.
  const uint8_t status = FQueue.Status;
  if (status == qsError) {
    AddStatus(kQuillFailed);
    MMTrigger1->Close();
    if (FCopyErrorPending) AddStatus("Error! Copy not completed.");
    FCopyErrorPending = false;
    FinishBatch(TBatchEnd::Failed);
    return;
  }
  if (status == qsAbortAll) {
    AddStatus(kAborted);
    MMTrigger1->Close();
    FinishBatch(TBatchEnd::Aborted);
    return;
  }
  MMTrigger1->Close();
  if (FQueue.Status == qsError) {
    // The file could not be finished when the chain closed.
    AddStatus(kQuillFailed);
    FinishBatch(TBatchEnd::Failed);
    return;
  }
  TWorkItem* item = FQueue.GetItem(FQueue.Current);
  // Also reached by a track skipped with qsAbortCurrent: it is no longer pending, so AfterRip
  // moves on to another one. The tagging and conversion below are left out for it.
  item->State = wsExtracted;
  if (status == qsRunning) {
    mgExtract->setValue(mgExtract->maximum());
    TQuillet_Reg reg;
    LoadSettings(reg);
    if (FQueue.Mode == 0) {
      const std::string written =
          FQueue.EncoderType == 0 ? MMMP3Encoder1->GetFileName() : MMWaveFile1->Wave()->FileName();
      item->State = wsTagging;
      AddStatus("Tagging and Renaming...");
      const std::string mp3 = MakeTargetName(written);
      if (!IsRegularFile(mp3) || IsRegularFile(written)) {
        // Not moved to its ".mp3" name (something that is no file took it): the track
        // stays as written, untagged, and the batch ends.
        item->State = wsExtracted;
        DeleteFileBox(mp3);
        FQueue.Status = qsError;
        AddStatus(kQuillFailed);
        FinishBatch(TBatchEnd::Failed);
        return;
      }
      // The tag is written first, because RenameByMask may give the file another name and mp3
      // would then no longer lead to it.
      const bool tagged = WriteID3Tag(item->TrackNo, reg, mp3);
      RenameByMask(mp3, item->TrackNo, reg);
      AppendStatus("Done");
      item->State = wsDone;
      // A track counts when its tag was written; a rename that failed does not take it out of the
      // count.
      if (tagged) ++FQuilled;
      mgEncode->setValue(mgEncode->maximum());
    } else if (FQueue.Mode == 1) {
      // Tells ConversionEnded to go on with AfterRip, which takes up the next rip. ConvertTrack
      // returns before the conversion is over, so nothing may follow it here.
      FAfterConvert = TAfterConvert::NextRip;
      ConvertTrack(FQueue.Current);
      return;
    } else if (FQueue.Mode == 3) {
      ++FQuilled;
    }
  }
  FQueue.Status = qsRunning;
  // Posted, so that the trigger's stop event has returned before the same trigger is started for
  // the next track.
  QTimer::singleShot(0, this, [this] { AfterRip(); });
}

// After a track's rip (and its conversion in mode 1): the next pending track, or the end.
void TFMain::AfterRip() {
  if (FQueue.Mode != 2) mgBatch->setValue(mgBatch->value() + 1);
  if (FQueue.Status == qsAbortAll) {
    AddStatus(kAborted);
    FinishBatch(TBatchEnd::Aborted);
    return;
  }
  FQueue.Status = qsRunning;
  const int32_t next = FQueue.FindState(wsPending);
  // The second test keeps the batch from taking the track it has just left again and again, should
  // that one still be pending.
  if (next >= 0 && next != FQueue.Current) {
    FQueue.Current = next;
    StartTrackRip();
    return;
  }
  AddStatus("Track(s) successfully quilled!");
  if (FQueue.Mode == 2) {
    NextFinalConversion(0);
    return;
  }
  FinishBatch(TBatchEnd::Done);
}

// Mode 2's second pass. It starts one conversion and returns; ConversionEnded calls it again with
// the following index, so a track whose conversion failed is not tried twice.
void TFMain::NextFinalConversion(int32_t From) {
  for (int32_t i = From; i < FQueue.Count(); ++i) {
    if (FQueue.GetItem(i)->State != wsExtracted) continue;
    FQueue.Current = i;
    FAfterConvert = TAfterConvert::NextFinal;
    ConvertTrack(i);
    return;
  }
  FinishBatch(TBatchEnd::Done);
}

// Serves mode 1 after each rip, mode 2 after the last one, and the finish-up run of dropped files.
// FAfterConvert must be set before the call, since it decides how the run goes on, even when the
// conversion cannot start.
void TFMain::ConvertTrack(int32_t Index) {
  TWorkItem* item = FQueue.GetItem(Index);
  if (!item) {
    FinishBatch(TBatchEnd::Failed);
    return;
  }
  FQueue.Current = Index;
  FQueue.Status = qsRunning;
  mgEncode->setValue(0);
  AddStatus("Setting up Internal Data Conversion Path...");
  // Either the MP3 encoder writes the result itself, or the ACM converter passes it to
  // MMWaveFile1. The second path takes both from the rip chain, hence the rewiring before the next
  // rip.
  if (FQueue.EncoderType == 0) {
    MMWaveFile2->SetOutput(MMTrigger2);
    MMTrigger2->SetOutput(MMMP3Encoder1);
  } else {
    MMWaveFile2->SetOutput(MMTrigger2);
    MMTrigger2->SetOutput(MMACMConverter1);
    MMACMConverter1->SetOutput(MMWaveFile1);
  }
  AppendStatus("Done");
  if (item->IsMP3) {
    // Nothing to convert: tagged and named as it is.
    FBatchState = TBatchState::Converting;
    QTimer::singleShot(0, this, [this] { ConversionEnded(); });
    return;
  }
  const std::string& wav = item->FileName;
  // Swaps the last four characters: "Track03.wav" has 11, the first 7 are kept, and the result is
  // "Track03.mp3". A name shorter than four characters is dropped whole.
  const std::string mp3 = wav.substr(0, wav.size() >= 4 ? wav.size() - 4 : 0) + ".mp3";
  // A conversion that cannot start ends the batch; in a finish-up run only this file is
  // left as it is, and the run goes on with the next.
  auto failed = [this, Index] {
    AddStatus(kConvertFailed);
    if (FAfterConvert != TAfterConvert::NextDropped) {
      FQueue.Status = qsError;
      FinishBatch(TBatchEnd::Failed);
      return;
    }
    FQueue.Status = qsRunning;
    FBatchState = TBatchState::Waiting;
    mgBatch->setValue(mgBatch->value() + 1);
    QTimer::singleShot(0, this, [this, Index] { NextDroppedFile(Index + 1); });
  };
  if (!RemoveOld(mp3)) {
    DeleteFileBox(mp3);
    failed();
    return;
  }
  // Only this start's close ends this conversion: a close that comes before the start
  // returns belongs to a start that failed.
  FConvertArmed = true;
  FConvertClosed = false;
  FConvertStarting = true;
  FBatchState = TBatchState::Converting;
  try {
    MMWaveFile2->Wave()->SetFileName(wav);
    if (FQueue.EncoderType == 0)
      MMMP3Encoder1->SetFileName(mp3);
    else
      MMWaveFile1->Wave()->SetFileName(mp3);
    MMTrigger2->Start();
    FConvertStarting = false;
  } catch (const std::exception& E) {
    FConvertStarting = false;
    // Disarmed before the Stop and Close below, so that their close event does not post
    // ConversionEnded for a conversion that never ran.
    FConvertArmed = false;
    try {
      MMTrigger2->Stop();
      MMTrigger2->Close();
    } catch (const std::exception&) {
      // Closed at the end all the same.
    }
    // Nothing of this start stays: the old MP3 of that name was removed above.
    if (IsRegularFile(mp3)) {
      std::error_code ec;
      std::filesystem::remove(mp3, ec);
    }
    ui::MessageDlg("Unable to convert '" + wav + "':\r\n" + E.what(), ui::TMsgDlgType::mtError);
    failed();
    return;
  }
  AddStatus(Track2("Converting Track %02.02d", item->TrackNo));
  // The conversion was already over when Start returned. MMTrigger2Close only noted that, so its
  // continuation is posted here instead.
  if (FConvertClosed) {
    FConvertArmed = false;
    QTimer::singleShot(0, this, [this] { ConversionEnded(); });
  }
}

void TFMain::MMTrigger2Start() {
  mgEncode->setRange(0, 100);
  mgEncode->setValue(0);
  uint8_t expected = qsAbortCurrent;
  FQueue.Status.compare_exchange_strong(expected, qsRunning);
  MMHiTimer2->SetEnabled(true);
}

void TFMain::MMTrigger2Error() { FQueue.Status = qsError; }

void TFMain::MMTrigger2Stop() {
  MMHiTimer2->SetEnabled(false);
  if (FQueue.EncoderType == 0 && MMMP3Encoder1->WriteFailed()) FQueue.Status = qsError;
  if (FQueue.Status == qsError)
    AddStatus(kConvertFailed);
  else if (FQueue.Status == qsAbortAll)
    AddStatus(kAborted);
  // Comes after the status is settled, because MMTrigger2Close runs from it and arranges the next
  // step. The status is read again below, as the close may have found a failed write.
  MMTrigger2->Close();
  if (FQueue.Status == qsRunning) mgEncode->setValue(mgEncode->maximum());
}

void TFMain::MMTrigger2Close() {
  if (FQueue.EncoderType == 0 && MMMP3Encoder1->WriteFailed()) FQueue.Status = qsError;
  if (FQueue.Status == qsError) AddStatus("Error! Convert not completed.");
  // Armed by ConvertTrack and disarmed on first use, so one conversion posts one continuation. A
  // close made by FinishBatch or ForceIdle finds it disarmed and posts nothing.
  if (!FConvertArmed) return;
  if (FConvertStarting) {
    // Closed inside the start: ConvertTrack decides.
    FConvertClosed = true;
    return;
  }
  FConvertArmed = false;
  QTimer::singleShot(0, this, [this] { ConversionEnded(); });
}

// The end of a conversion: tag and name the MP3 when it is whole, then go on.
void TFMain::ConversionEnded() {
  // The call was posted, and ForceIdle may have ended the batch in the meantime.
  if (FBatchState != TBatchState::Converting) return;
  FBatchState = TBatchState::Waiting;
  const int32_t index = FQueue.Current;
  const uint8_t status = FQueue.Status;
  // After qsError or qsAbortCurrent nothing is tagged or renamed and the source stays, but the
  // batch goes on with the next track.
  if (status == qsRunning) FinishConversion(index);
  if (status == qsAbortAll) {
    FinishBatch(TBatchEnd::Aborted);
    return;
  }
  FQueue.Status = qsRunning;
  switch (FAfterConvert) {
    // The batch bar is not moved here, because AfterRip does it; counting in both places would
    // advance it by two for one track.
    case TAfterConvert::NextRip:
      QTimer::singleShot(0, this, [this] { AfterRip(); });
      break;
    case TAfterConvert::NextFinal:
      mgBatch->setValue(mgBatch->value() + 1);
      NextFinalConversion(index + 1);
      break;
    case TAfterConvert::NextDropped:
      mgBatch->setValue(mgBatch->value() + 1);
      NextDroppedFile(index + 1);
      break;
  }
}

void TFMain::FinishConversion(int32_t Index) {
  TWorkItem* item = FQueue.GetItem(Index);
  TQuillet_Reg reg;
  LoadSettings(reg);
  const std::string wav = item->FileName;
  const std::string mp3 =
      item->IsMP3 ? wav : wav.substr(0, wav.size() >= 4 ? wav.size() - 4 : 0) + ".mp3";
  try {
    MMWaveFile2->Wave()->SetFileName("");
  } catch (const std::exception&) {
    // The source is closed; its name no longer matters.
  }
  const bool tagged = WriteID3Tag(item->TrackNo, reg, mp3);
  RenameByMask(mp3, item->TrackNo, reg);
  // The WAV goes only when its MP3 is tagged and the option is set, so a failed tag leaves the
  // source behind. For an item that came as MP3, wav and mp3 are the same file, which must stay.
  if (!item->IsMP3 && tagged && reg.Delete_Wav) {
    // A WAV that cannot be deleted is left where it is, without a message; the track still counts
    // as done.
    std::error_code ec;
    std::filesystem::remove(wav, ec);
  }
  item->State = wsDone;
  if (tagged) ++FQuilled;
  mgEncode->setValue(mgEncode->maximum());
}

void TFMain::FinishBatch(TBatchEnd End) {
  // Idle comes first: closing the triggers below may run their handlers, and MMTrigger1Stop and
  // ConversionEnded return early in this state instead of ending the batch a second time.
  FBatchState = TBatchState::Idle;
  FQueue.OutputLock.Release();
  FConvertArmed = false;
  MMHiTimer1->SetEnabled(false);
  MMHiTimer2->SetEnabled(false);
  for (TMMTrigger* t : {MMTrigger1, MMTrigger2}) {
    try {
      t->Close();
    } catch (const std::exception&) {
      // Idle all the same.
    }
  }
  PageControl1->setCurrentWidget(TabSheet1);
  EnableControls(false);
  FQueue.Status = qsRunning;
  // A failed or aborted batch gets no summary, as its reason was logged earlier. After Done the
  // number can be below that of the queue: five tracks with one failed tag give "Successfully
  // Quilled 4 Tracks."
  if (End != TBatchEnd::Done) return;
  char line[80];
  std::snprintf(line, sizeof line,
                FFinishUp ? "Successfully Finished %d Tracks." : "Successfully Quilled %d Tracks.",
                FQuilled);
  AddStatus(line);
}

void TFMain::mmbAbortClick() {
  if (!Busy()) return;
  // Set before the stops, whose handlers read it. When neither trigger runs, as between two rips,
  // AfterRip or StartTrackRip finds the status and ends the batch.
  FQueue.Status = qsAbortAll;
  if (MMTrigger1->IsStarted()) MMTrigger1->Stop();
  if (MMTrigger2->IsStarted()) MMTrigger2->Stop();
}

void TFMain::mmbAbort_CurrentClick() {
  if (!Busy()) return;
  // Stops only what is running now: the stop handler skips the tagging, and the batch goes on with
  // the next track.
  FQueue.Status = qsAbortCurrent;
  if (MMTrigger1->IsStarted()) MMTrigger1->Stop();
  if (MMTrigger2->IsStarted()) MMTrigger2->Stop();
}

// Takes the steps of FinishBatch that free the window, without a summary line. The state and the
// armed flag are cleared before the triggers close, so their handlers do not carry the batch on.
void TFMain::ForceIdle() {
  FBatchState = TBatchState::Idle;
  FQueue.OutputLock.Release();
  FConvertArmed = false;
  for (TMMTrigger* t : {MMTrigger1, MMTrigger2}) {
    try {
      t->Close();
    } catch (const Exception&) {
      // Back to idle all the same: the window must not stay busy.
    }
  }
  PageControl1->setCurrentWidget(TabSheet1);
  EnableControls(false);
}
