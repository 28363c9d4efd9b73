/*
 * Runs the chosen tracks one by one as a small state machine driven by control events.
 * InitAndStart picks the temporary file and the first track, get_next_track starts a read,
 * ACD_ReadComplete starts the encoding, and ENC_ThreadEnded moves to the next track or ends the
 * program. FPhase says which control is expected to report, and each event handler ignores events
 * outside its phase. The phase is therefore changed before the call that starts the next piece of
 * work. All tracks share one temporary file, so reading and encoding never overlap.
 */
#include "minirip/sorvex/form_status.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "minirip/sorvex/program.h"
#include "minirip/sorvex/tempfile.h"
#include "minirip/sorvex/wizardwidgets.h"
#include "platform/rtl/dispatcher.h"
#include "platform/ui/userinterface.h"

namespace sorvex {

namespace {

constexpr const char* kReadFailed = "ERROR while converting CD to WAV";
constexpr const char* kEncodeFailed = "ERROR while converting WAV to MP3";

// An outline and its fill at the same place; the fill lies below the outline.
void BarPair(QWidget* Parent, const char* Outline, const char* Fill, int X, int Y, QFrame*& P,
             QFrame*& B) {
  B = Named(new QFrame(Parent), Fill);
  B->setAutoFillBackground(true);
  QPalette pal = B->palette();
  pal.setColor(QPalette::Window, kGreen);
  B->setPalette(pal);
  // The fill starts with no width and hidden; SetFill sizes and shows it later.
  B->setGeometry(X, Y, 0, Tw(255));
  B->hide();
  P = Named(new QFrame(Parent), Outline);
  P->setFrameShape(QFrame::Box);
  P->setGeometry(X, Y, Tw(2895), Tw(255));
  P->raise();
}

// Both frames have the same parent, so the outline's geometry can be used for the fill directly. A
// fraction of 0.25 on an outline 200 pixels wide gives 50 pixels; a result below one pixel hides
// the fill.
void SetFill(QFrame* Outline, QFrame* Fill, double Fraction) {
  Fraction = std::clamp(Fraction, 0.0, 1.0);
  const QRect r = Outline->geometry();
  Fill->setGeometry(r.x(), r.y(), static_cast<int>(r.width() * Fraction), r.height());
  Fill->setVisible(Fill->width() > 0);
}

}  // namespace

Form_status::Form_status(TProgram& Program, activex::ICDReader& Reader,
                         activex::IMP3Encoder& Encoder)
    : FProgram(Program), ACD(Reader), ENC(Encoder) {
  SetUpWizardWindow(this, "Form_status");
  StepPicture(this);
  QLabel* title = TextLabel(this, "Sorving Tracks ...", 56, 14, 250, 28);
  QFont f = title->font();
  f.setPointSizeF(13.5);
  title->setFont(f);
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, kGreen);
  title->setPalette(pal);

  label_tracks = Named(TextLabel(this, "", 8, 54, width() - 16, 24), "label_tracks");
  QFont big = label_tracks->font();
  big.setPointSizeF(12);
  label_tracks->setFont(big);
  const int barX = width() - 8 - Tw(2895);
  TextLabel(this, "CD -> WAV", 8, 92, barX - 12, 18);
  BarPair(this, "pbar1", "bar1", barX, 92, pbar1, bar1);
  TextLabel(this, "WAV -> MP3", 8, 122, barX - 12, 18);
  BarPair(this, "pbar2", "bar2", barX, 122, pbar2, bar2);
  Command1 = Named(new QPushButton("Quit", this), "Command1");
  Command1->setToolTip("Cancel Process and Exit");
  Command1->setGeometry(width() - 98, height() - 38, 90, 28);
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

  // These handlers capture this, while the controls are only held by reference, so the destructor
  // has to clear each of them.
  ACD.OnActPosition = [this](int32_t P) { ACD_ActPosition(P); };
  ACD.OnReadComplete = [this] { ACD_ReadComplete(); };
  ACD.OnFailure = [this](int32_t C, const std::string& M) { ACD_Failure(C, M); };
  ENC.OnActFrame = [this](int32_t F) { ENC_ActFrame(F); };
  ENC.OnThreadEnded = [this] { ENC_ThreadEnded(); };
  ENC.OnFailure = [this](int32_t C, const std::string& M) { ENC_Failure(C, M); };

  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
  Timer1->start();
  FProgram.Loaded(this);
}

Form_status::~Form_status() {
  ACD.OnActPosition = nullptr;
  ACD.OnReadComplete = nullptr;
  ACD.OnFailure = nullptr;
  ENC.OnActFrame = nullptr;
  ENC.OnThreadEnded = nullptr;
  ENC.OnFailure = nullptr;
}

// FCurrentIndex counts from 1. Before InitAndStart it is 0, and at() then throws instead of
// reading outside the vector.
const std::string& Form_status::CurrentName() const {
  return FProgram.Steuer.track_names.at(static_cast<size_t>(FCurrentIndex - 1));
}

int Form_status::TrackTotal() const { return static_cast<int>(FProgram.Steuer.track_names.size()); }

void Form_status::InitAndStart() {
  ASSERT_UI_THREAD();
  // Without tracks the phase stays None, so Running() remains false.
  if (TrackTotal() == 0) return;
  std::string folder;
  // An empty result means that no usable path was found, and folder then holds the name for the
  // message.
  FTempFile = TempWavPath(&folder);
  if (FTempFile.empty()) {
    ui::ShowMessageBox(kProgramName,
                       std::string(kReadFailed) +
                           "\nThe folder of the temporary file is not private to you: " + folder,
                       ui::TIcon::None);
    FProgram.EndProgram();
    return;
  }
  FCurrentIndex = 1;
  FCurrentTrack = FProgram.Steuer.track_numbers.at(0);
  get_next_track();
}

void Form_status::get_next_track() {
  label_tracks->setText(
      QString::fromStdString(TracksLabel(CurrentName(), FCurrentIndex, TrackTotal())));
  // Set before the read starts, so that an event raised during the call itself is not dropped.
  FPhase = TPhase::Reading;
  ACD.ReadTrackToWav(FCurrentTrack, FTempFile);
}

void Form_status::ACD_ActPosition(int32_t Position) {
  if (FPhase != TPhase::Reading) return;
  // The position comes in thousandths: 250 fills a quarter of the bar.
  SetFill(pbar1, bar1, Position / 1000.0);
}

void Form_status::ACD_ReadComplete() {
  if (FPhase != TPhase::Reading) return;
  SetFill(pbar1, bar1, 0);
  ENC.SetSamplingRate(44100);
  // From here on, late events of the reader are ignored. The sampling rate and both file names
  // must be set before StartEncoding.
  FPhase = TPhase::Encoding;
  ENC.SetFiles(FTempFile, Mp3Path(FProgram.Steuer.target_path, CurrentName(), FCurrentTrack));
  ENC.StartEncoding();
}

void Form_status::ACD_Failure(int32_t, const std::string&) {
  if (FPhase == TPhase::Reading) Fail(kReadFailed);
}

void Form_status::ENC_ActFrame(int32_t Frame) {
  if (FPhase != TPhase::Encoding) return;
  // A total of 0 frames is no progress.
  const int32_t total = ENC.TotalFrames();
  // The cast avoids integer division: frame 50 of 200 gives 0.25, not 0.
  SetFill(pbar2, bar2, total > 0 ? static_cast<double>(Frame) / total : 0.0);
}

void Form_status::ENC_ThreadEnded() {
  if (FPhase != TPhase::Encoding) return;
  // With three tracks, the ends at index 1 and 2 start another read, and the end at index 3
  // finishes the run.
  if (FCurrentIndex >= TrackTotal()) {
    // The phase is cleared and the drive use ended before the box opens, so neither waits for the
    // user to answer it.
    FPhase = TPhase::None;
    FProgram.EndDriveUse();
    ui::ShowMessageBox("READY", "All conversions complete", ui::TIcon::Information, ui::btOK);
    FProgram.EndProgram();
    return;
  }
  SetFill(pbar2, bar2, 0);
  ++FCurrentIndex;
  FCurrentTrack = FProgram.Steuer.track_numbers.at(static_cast<size_t>(FCurrentIndex - 1));
  get_next_track();
}

void Form_status::ENC_Failure(int32_t, const std::string&) {
  if (FPhase == TPhase::Encoding) Fail(kEncodeFailed);
}

// The phase is cleared before the box is shown, so further events from the controls cannot open a
// second one.
void Form_status::Fail(const char* Text) {
  // The control's own text is not shown.
  FPhase = TPhase::None;
  ui::ShowMessageBox(kProgramName, Text, ui::TIcon::None);
  FProgram.EndProgram();
}

void Form_status::Command1_Click() {
  FProgram.EndDriveUse();
  FProgram.EndProgram();
}

// LoadedForms counts this window too, so 1 means that no other is left.
void Form_status::Timer1_Timer() {
  // Only this window is left: the user closed step 1 or step 2.
  if (FProgram.LoadedForms() <= 1) FProgram.EndProgram();
}

// Each control event handler tests the phase, so None silences events that are still to come.
void Form_status::Stop() {
  Timer1->stop();
  FPhase = TPhase::None;
}

void Form_status::closeEvent(QCloseEvent* Event) {
  // The window may close once the program has ended, even if others are still loaded; otherwise it
  // has to be the last one.
  if (!FProgram.Ended() && FProgram.LoadedForms() > 1) {
    Event->ignore();
    return;
  }
  FProgram.Unloaded(this);
  Event->accept();
}

}  // namespace sorvex
