// The wizard ripper as one program: its three windows, which of them are loaded, the drive
// use that step 1's "Continue" begins, and the end of the program.
//
// A window is loaded from its creation until it is closed. The status window is created
// hidden at the start and holds the reader and the encoder; its timer ends the program once
// it is the only window loaded. Every way the program ends goes through EndProgram, which
// also ends a drive use still open and stops what the controls still do. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>

#include "minirip/sorvex/steuer.h"
#include "platform/activex/controls.h"

class QWidget;

namespace sorvex {

class form_cd_select;
class form_options;
class Form_status;

class TProgram {
 public:
  TProgram(activex::ICDReader& ACD, activex::IMP3Encoder& ENC);
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  // Creates the status window hidden, then step 1, which it loads and shows centred.
  void Start();
  // Step 2, created on the first call.
  form_options& Options();

  form_cd_select* CdSelect() const { return FCdSelect.get(); }
  form_options* OptionsIfLoaded() const { return FOptions.get(); }
  Form_status* Status() const { return FStatus.get(); }

  void Loaded(QWidget* Form) { FLoaded.insert(Form); }
  void Unloaded(QWidget* Form) { FLoaded.erase(Form); }
  int LoadedForms() const { return static_cast<int>(FLoaded.size()); }

  // Drive use of the run: begun once by "Continue", ended at most once.
  void BeginDriveUse();
  void EndDriveUse();

  // Ends the program: ends the drive use, stops the reader and the encoder when a run is
  // under way, hides every window and calls OnEnd. Later calls do nothing.
  void EndProgram();
  bool Ended() const { return FEnded; }
  // Leaves the event loop; tests put a recorder here.
  std::function<void()> OnEnd;

  TSteuer Steuer;

 private:
  activex::ICDReader& FACD;
  activex::IMP3Encoder& FENC;
  std::set<QWidget*> FLoaded;
  bool FDriveInUse = false;
  bool FEnded = false;
  // The status window goes last: it holds the controls' event handlers.
  std::unique_ptr<Form_status> FStatus;
  std::unique_ptr<form_options> FOptions;
  std::unique_ptr<form_cd_select> FCdSelect;
};

}  // namespace sorvex
