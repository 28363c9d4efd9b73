// The host's progress dialog as the plug-ins see it: a dialog handle whose controls are
// reached by the ids of progressids.h, and the abort flag that the dialog sets when the
// user cancels. Two kinds: TRecordingDialog (tests, and the host's --record mode) and
// TQtProgressDialog (qtprogressdialog.h, real widgets).
//
// Progress bars keep a range (0..100 until set) and clamp every position to it. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/userinterface.h"
#include "platform/win/dialogs.h"

namespace host {

enum class TVariant { Full, Compact };

// A progress bar's state as a control procedure keeps it.
struct TProgressBarState {
  int Min = 0, Max = 100, Pos = 0;
  // Applies a progress-bar message; false for a message that is not one.
  bool Handle(const TMessage& M);
};

class TProgressDialog {
 public:
  virtual ~TProgressDialog() = default;

  HWND Handle() const { return FDialog.Handle(); }
  // The flag the plug-in reads; only the dialog (or its script) sets it.
  const int32_t* AbortFlag() const { return &FAbort; }
  bool Aborted() const { return FAbort != 0; }
  void Abort() { FAbort = 1; }

  // Around one plug-in call: the user interface the plug-in's boxes go to, and hooks.
  virtual void BeginCall() {}
  virtual void EndCall() {}

 protected:
  TDialogWindow FDialog;
  int32_t FAbort = 0;
};

// Records, in order, every message the plug-in sends to a control, every box it shows and
// every pump, and can abort at a scripted pump or percentage. It has the controls of both
// variants, so a message to the wrong variant's control shows in the trace.
//
// Trace lines:
//   "<id> range <min>-<max>", "<id> pos <n>", "<id> delta <n>", "<id> text <text>",
//   "<id> msg <number> <wparam> <lparam>"         (a message to a control)
//   "box <dialog|none> <caption>: <text>"          (a message box)
//   "pump <k>"                                     (the k-th pump ran dry)
class TRecordingDialog : public TProgressDialog, public ui::TScriptedUserInterface {
 public:
  TRecordingDialog();
  ~TRecordingDialog() override;

  // Sets the abort flag in pump K (1-based), as a Cancel click handled there would.
  void AbortAtPump(int K) { FAbortPump = K; }
  // Sets it in the first pump after a percentage text of at least Percent was shown.
  void AbortAtPercent(int Percent) { FAbortPercent = Percent; }

  const std::vector<std::string>& Trace() const { return FTrace; }
  void ClearTrace() { FTrace.clear(); }
  int Pumps() const { return FPumps; }
  std::string Text(int Id) const;
  TProgressBarState Bar(int Id) const;
  // Runs in each pump after it is recorded (tests: read the nice value there ...).
  std::function<void(int Pump)> OnPump;

  void BeginCall() override;
  void EndCall() override;

 private:
  void Control(int Id, TMessage& M);
  void Pumped();

  std::vector<std::string> FTrace;
  std::vector<std::pair<int, std::string>> FTexts;
  std::vector<std::pair<int, TProgressBarState>> FBars;
  int FPumps = 0;
  int FAbortPump = 0;
  int FAbortPercent = -1;
  bool FAbortPending = false;
  bool FInCall = false;
};

}  // namespace host
