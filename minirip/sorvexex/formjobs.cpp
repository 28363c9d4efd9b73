// The four jobs of the window: the start by "&Go", the controls' events, completion,
// failure and abort.
#include <QString>
#include <algorithm>

#include "minirip/sorvexex/formlogic.h"
#include "platform/rtl/dispatcher.h"
#include "platform/ui/userinterface.h"

namespace sorvexex {

// Each chain of checks stops at the first one that fails, so a user with several gaps sees one box
// per press of "&Go". The fields are tested for text alone; whether the folder or file exists is
// not looked at here.
bool TFormMainLogic::check_settings() {
  auto need = [](bool Ok, const char* Text) {
    if (!Ok) Message(Text);
    return Ok;
  };
  const bool tracks = !FData.track_names.empty();
  auto set = [this](TField F) { return !FView.FieldText(F).empty(); };
  switch (FAction) {
    case 1:
      return need(tracks, "Please select CD-tracks") &&
             need(set(TField::Mp3Target), "Please select MP3 target-folder") &&
             need(set(TField::TempFolder), "Please select temporary folder");
    case 2:
      return need(tracks, "Please select CD-tracks") &&
             need(set(TField::WavTarget), "Please select WAV target-folder");
    case 3:
      return need(set(TField::WavSource), "Please select WAV source-file") &&
             need(set(TField::Mp3Target), "Please select MP3 target-folder");
    case 4:
      return need(set(TField::Mp3Source), "Please select MP3 source-file") &&
             need(set(TField::WavTarget), "Please select WAV target-folder");
    default:
      // Action 0, set at start and after each job, ends up here, so "&Go" from the info frame only
      // shows this text.
      return need(false, "Please select an action");
  }
}

// Each track of a CD to MP3 job goes through this same path, so the next read may start only after
// the encoder has ended with the file.
std::string TFormMainLogic::TempFile() const {
  return JoinPath(FView.FieldText(TField::TempFolder), "temp.wav");
}

// FCurrentIndex counts from 1, the list from 0. An index of 0 or one past the total makes at()
// throw, so callers compare with TrackTotal() after each step.
std::string TFormMainLogic::CurrentName() const {
  return FData.track_names.at(static_cast<size_t>(FCurrentIndex - 1));
}

// The number on the CD, not the place in the job: with tracks 2 and 5 chosen, index 2 gives 5.
int16_t TFormMainLogic::CurrentTrack() const {
  return FData.track_numbers.at(static_cast<size_t>(FCurrentIndex - 1));
}

void TFormMainLogic::ShowTrackLabels() {
  FView.SetLabelFile(CdFileLabel(CurrentTrack(), CurrentName()));
  FView.SetLabelCount(CountLabel(FCurrentIndex, TrackTotal()));
}

void TFormMainLogic::ReadCurrentTrack() {
  const std::string target =
      FAction == 1 ? TempFile()
                   : JoinPath(FView.FieldText(TField::WavTarget), CurrentName() + ".wav");
  // Set before the reader starts, because the reader's events are dropped unless Waiting(Reading)
  // holds.
  FPhase = TPhase::Reading;
  ACD.ReadTrackToWav(CurrentTrack(), target);
}

void TFormMainLogic::mnu_go_Click() {
  ASSERT_UI_THREAD();
  if (FRunning) return;
  // The list must be gathered before the checks, which test it for being empty. The FRunning test
  // above keeps a second "&Go" from replacing the list under a running job.
  create_cd_data_from_tree();
  if (!check_settings()) return;
  show_frame("progress");
  FRunning = true;
  // No default is needed: check_settings has let through only the actions 1 to 4.
  switch (FAction) {
    case 1:
    case 2:
      // Must come before ShowTrackLabels and ReadCurrentTrack, which both look up the track by
      // this index.
      FCurrentIndex = 1;
      disable_gui();
      FView.SetLabelStatus("Sorving track from CD");
      ShowTrackLabels();
      FView.SetBar(0);
      FView.SetBarAll(0);
      ReadCurrentTrack();
      break;
    case 3: {
      disable_gui();
      FView.SetBar(0);
      FView.SetBarAll(0);
      const std::string source = FView.FieldText(TField::WavSource);
      const std::string base = get_name(source);
      FView.SetLabelFile(base + ".wav -> " + base + ".mp3");
      ENC.SetSamplingRate(44100);
      ENC.SetBitRate(QString::fromStdString(FView.BitRateText()).toInt());
      FView.SetLabelStatus("Encoding wav-file to mp3");
      ENC.SetFiles(source, JoinPath(FView.FieldText(TField::Mp3Target), base + ".mp3"));
      FPhase = TPhase::Encoding;
      ENC.StartEncoding();
      break;
    }
    case 4: {
      disable_gui();
      FView.SetBar(0);
      FView.SetBarAll(0);
      FView.SetLabelStatus("Decoding mp3-file to wav");
      const std::string source = FView.FieldText(TField::Mp3Source);
      const std::string base = get_name(source);
      FView.SetLabelFile(base + ".mp3 -> " + base + ".wav");
      MP3.SetFiles(source, JoinPath(FView.FieldText(TField::WavTarget), base + ".wav"));
      FPhase = TPhase::Decoding;
      MP3.StartDecoding();
      break;
    }
  }
}

// The second half of a track in CD to MP3. FCurrentIndex has not moved since the read, so the MP3
// gets the name of the track now in the temporary file.
void TFormMainLogic::StartCurrentEncoding() {
  ENC.SetSamplingRate(44100);
  ENC.SetBitRate(QString::fromStdString(FView.BitRateText()).toInt());
  FView.SetLabelStatus("Encoding temporary wav-file to mp3");
  ENC.SetFiles(TempFile(), JoinPath(FView.FieldText(TField::Mp3Target), CurrentName() + ".mp3"));
  FPhase = TPhase::Encoding;
  ENC.StartEncoding();
}

void TFormMainLogic::ACD_ActPosition(int32_t Position) {
  if (!Waiting(TPhase::Reading)) return;
  // The position is taken in thousandths: 250 fills a quarter of the bar, and values outside 0 to
  // 1000 are held at the ends.
  FView.SetBar(std::clamp(Position / 1000.0, 0.0, 1.0));
}

void TFormMainLogic::ACD_ReadComplete() {
  if (!Waiting(TPhase::Reading)) return;
  // For CD to MP3 the track is only half done, so the index stays and ENC_ThreadEnded moves it on
  // later.
  if (FAction == 1) {
    StartCurrentEncoding();
    return;
  }
  ++FCurrentIndex;
  // Tested before any lookup: after the last of 3 tracks the index is 4, and CurrentTrack would
  // throw.
  if (FCurrentIndex > TrackTotal()) {
    Complete("CD to WAV conversion complete");
    return;
  }
  FView.SetLabelStatus("Sorving track from CD");
  FView.SetLabelFile(CdFileLabel(CurrentTrack(), CurrentName()));
  // Counts finished tracks only: starting track 3 of 4 gives 2 / 4 = 0.5. The cast keeps the
  // division from being cut to 0.
  FView.SetBarAll(static_cast<double>(FCurrentIndex - 1) / TrackTotal());
  FView.SetLabelCount(CountLabel(FCurrentIndex, TrackTotal()));
  ReadCurrentTrack();
}

void TFormMainLogic::ACD_Failure(int32_t, const std::string& Message) {
  if (Waiting(TPhase::Reading)) Fail(Message);
}

void TFormMainLogic::ENC_ActFrame(int32_t Frame) {
  if (!Waiting(TPhase::Encoding)) return;
  const int32_t total = ENC.TotalFrames();
  // A total of 0 or less shows an empty bar instead of dividing by it.
  FView.SetBar(total > 0 ? std::clamp(static_cast<double>(Frame) / total, 0.0, 1.0) : 0.0);
}

void TFormMainLogic::ENC_ThreadEnded() {
  if (!Waiting(TPhase::Encoding)) return;
  // A WAV to MP3 job has one file and no track list, so it must leave before the index is used.
  if (FAction == 3) {
    Complete("WAV to MP3 conversion complete");
    return;
  }
  ++FCurrentIndex;
  if (FCurrentIndex > TrackTotal()) {
    Complete("CD to MP3 conversion complete");
    return;
  }
  FView.SetLabelStatus("Sorving track from CD");
  FView.SetLabelFile(CdFileLabel(CurrentTrack(), CurrentName()));
  FView.SetBarAll(static_cast<double>(FCurrentIndex - 1) / TrackTotal());
  FView.SetBar(0);
  FView.SetLabelCount(CountLabel(FCurrentIndex, TrackTotal()));
  ReadCurrentTrack();
}

void TFormMainLogic::ENC_Failure(int32_t, const std::string& Message) {
  if (Waiting(TPhase::Encoding)) Fail(Message);
}

void TFormMainLogic::MP3_ActFrame(int32_t Frame) {
  if (!Waiting(TPhase::Decoding)) return;
  const int32_t total = MP3.TotalFrames();
  FView.SetBar(total > 0 ? std::clamp(static_cast<double>(Frame) / total, 0.0, 1.0) : 0.0);
}

void TFormMainLogic::MP3_ThreadEnded() {
  if (Waiting(TPhase::Decoding)) Complete("MP3 to WAV conversion complete");
}

void TFormMainLogic::MP3_Failure(int32_t, const std::string& Message) {
  if (Waiting(TPhase::Decoding)) Fail(Message);
}

void TFormMainLogic::Complete(const std::string& Text) {
  // The state is cleared before the box opens, so an event that arrives while it is shown fails
  // Waiting and cannot start another track.
  FRunning = false;
  FPhase = TPhase::None;
  FCurrentIndex = 0;
  // The progress frame and the disabled settings stay in view until the box is closed.
  ui::ShowMessageBox("READY", Text, ui::TIcon::Information, ui::btOK);
  enable_gui();
  FAction = 0;
  show_frame("info");
}

void TFormMainLogic::Fail(const std::string& Text) {
  FRunning = false;
  FPhase = TPhase::None;
  Message(Text);
  enable_gui();
  FAction = 0;
  show_frame("info");
}

void TFormMainLogic::command_abort_Click() {
  ASSERT_UI_THREAD();
  if (!FRunning) return;
  // Cleared before the stops below: if stopping the encoder raises its ended event,
  // ENC_ThreadEnded must ignore it, or it would go on to read the next track.
  FRunning = false;
  FPhase = TPhase::None;
  enable_gui();
  // Each stop is made whatever the job; one that fails does not keep the others from running.
  try {
    ACD.AbortRead();
  } catch (...) {
  }
  try {
    MP3.StopDecoding();
  } catch (...) {
  }
  try {
    ENC.StopEncoding();
  } catch (...) {
  }
  show_frame("info");
  FAction = 0;
}

}  // namespace sorvexex
