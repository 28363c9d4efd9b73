// Step 3 of the wizard: the run. Each chosen track in turn is read into the temporary WAV
// file, then encoded to its MP3 file; the reader's and the encoder's events drive it. The
// window holds both controls and the timer that ends the program once it is the only
// window loaded. Created hidden at the start; it refuses to close while another window is
// loaded, so "Quit" is the way out.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/activex/controls.h"

class QFrame;
class QLabel;
class QPushButton;

namespace sorvex {

class TProgram;

class Form_status : public QWidget {
 public:
  Form_status(TProgram& Program, activex::ICDReader& ACD, activex::IMP3Encoder& ENC);
  ~Form_status() override;

  void InitAndStart();
  void get_next_track();
  void ACD_ActPosition(int32_t Position);
  void ACD_ReadComplete();
  void ACD_Failure(int32_t Code, const std::string& Message);
  void ENC_ActFrame(int32_t Frame);
  void ENC_ThreadEnded();
  void ENC_Failure(int32_t Code, const std::string& Message);
  void Command1_Click();
  void Timer1_Timer();

  // The program ends: the timer stops and no event acts any more.
  void Stop();
  bool Running() const { return FPhase != TPhase::None; }
  int16_t current_index() const { return FCurrentIndex; }
  int16_t current_track() const { return FCurrentTrack; }
  const std::string& TempFile() const { return FTempFile; }

  QLabel* label_tracks;
  QFrame* pbar1;
  QFrame* bar1;
  QFrame* pbar2;
  QFrame* bar2;
  QPushButton* Command1;
  QTimer* Timer1;

 protected:
  // Form_Unload.
  void closeEvent(QCloseEvent* Event) override;

 private:
  enum class TPhase { None, Reading, Encoding };
  const std::string& CurrentName() const;
  int TrackTotal() const;
  void Fail(const char* Text);

  TProgram& FProgram;
  activex::ICDReader& ACD;
  activex::IMP3Encoder& ENC;
  // UI thread only:
  int16_t FCurrentIndex = 0;
  int16_t FCurrentTrack = 0;
  std::string FTempFile;
  TPhase FPhase = TPhase::None;
};

}  // namespace sorvex
