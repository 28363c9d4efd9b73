/*
 * Keeps one table for the whole process that maps a dialog's handle to its control handles and its
 * widget. TDialogWindow owns the windows and keeps the table in step with them; the free functions
 * know only handles and look them up there. Messages are sent after the table's lock is released,
 * so a window procedure may call back into these functions. PeekMessage takes posted messages, and
 * DispatchMessage or IsDialogMessage hands them to their receiver.
 */
#include "platform/win/dialogs.h"

#include <mutex>
#include <utility>

namespace {

struct TDialogEntry {
  std::map<int, HWND> controls;
  void* widget = nullptr;
};

struct TDialogTable {
  std::mutex lock;
  std::map<HWND, TDialogEntry> dialogs;  // guarded by lock
  std::function<void()> pumpHook;        // UI thread only
};

TDialogTable& Table() {
  static TDialogTable t;
  return t;
}

}  // namespace

// A dialog without a procedure gets one that does nothing. Its table entry is made at once, so
// IsDialogMessage knows the dialog before it has any control.
TDialogWindow::TDialogWindow(TWndMethod DialogProc)
    : FWindow(
          std::make_unique<THiddenWindow>(DialogProc ? std::move(DialogProc) : [](TMessage&) {})) {
  std::lock_guard guard(Table().lock);
  Table().dialogs[FWindow->Handle()];
}

TDialogWindow::~TDialogWindow() {
  {
    // The entry goes first, so that no later lookup returns a handle whose window is being
    // destroyed.
    std::lock_guard guard(Table().lock);
    Table().dialogs.erase(FWindow->Handle());
  }
  FControls.clear();
  FWindow.reset();
}

HWND TDialogWindow::AddControl(int Id, TWndMethod ControlProc) {
  auto control = std::make_unique<THiddenWindow>(std::move(ControlProc));
  const HWND h = control->Handle();
  {
    std::lock_guard guard(Table().lock);
    // The table points to the new window before the assignment to FControls destroys a replaced
    // control.
    Table().dialogs[FWindow->Handle()].controls[Id] = h;
  }
  FControls[Id] = std::move(control);
  return h;
}

void TDialogWindow::SetWidget(void* Widget) {
  std::lock_guard guard(Table().lock);
  Table().dialogs[FWindow->Handle()].widget = Widget;
}

HWND GetDlgItem(HWND Dialog, int Id) {
  std::lock_guard guard(Table().lock);
  auto d = Table().dialogs.find(Dialog);
  if (d == Table().dialogs.end()) return 0;
  auto c = d->second.controls.find(Id);
  return c == d->second.controls.end() ? 0 : c->second;
}

intptr_t SendDlgItemMessage(HWND Dialog, int Id, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  const HWND control = GetDlgItem(Dialog, Id);
  return control ? SendMessage(control, Msg, WParam, LParam) : 0;
}

bool SetDlgItemText(HWND Dialog, int Id, const char* Text) {
  const HWND control = GetDlgItem(Dialog, Id);
  if (!control) return false;
  // The procedure's result is not looked at: true means only that the control was found.
  SendMessage(control, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(Text ? Text : ""));
  return true;
}

void* GetDialogWidget(HWND Dialog) {
  std::lock_guard guard(Table().lock);
  auto d = Table().dialogs.find(Dialog);
  return d == Table().dialogs.end() ? nullptr : d->second.widget;
}

bool PeekMessage(MSG* Msg, HWND Wnd, uint32_t MsgFilterMin, uint32_t MsgFilterMax,
                 uint32_t RemoveMsg) {
  const bool remove = RemoveMsg & PM_REMOVE;
  auto take = [&] {
    HWND receiver = 0;
    TMessage m;
    if (!PeekPostedMessage(Wnd, MsgFilterMin, MsgFilterMax, remove, receiver, m)) return false;
    if (Msg) *Msg = MSG{receiver, m.Msg, m.WParam, m.LParam};
    return true;
  };
  if (take()) return true;
  // Only an unfiltered look may deliver what is pending for other windows.
  if (Wnd == 0 && MsgFilterMin == 0 && MsgFilterMax == 0) {
    TDispatcher::ProcessMessages();
    if (take()) return true;
  }
  // A filtered look that finds nothing runs the hook too. The table's lock is not held here, so
  // the hook may use the dialog functions.
  if (remove && Table().pumpHook) Table().pumpHook();
  return false;
}

bool TranslateMessage(const MSG* Msg) { return Msg != nullptr; }

intptr_t DispatchMessage(const MSG* Msg) {
  return Msg ? SendMessage(Msg->hwnd, Msg->message, Msg->wParam, Msg->lParam) : 0;
}

bool IsDialogMessage(HWND Dialog, MSG* Msg) {
  if (!Msg || Dialog == 0) return false;
  bool ours = Msg->hwnd == Dialog;
  {
    std::lock_guard guard(Table().lock);
    auto d = Table().dialogs.find(Dialog);
    if (d == Table().dialogs.end()) return false;
    for (const auto& [id, h] : d->second.controls) ours = ours || h == Msg->hwnd;
  }
  if (!ours) return false;
  DispatchMessage(Msg);
  return true;
}

void SetMessagePumpHook(std::function<void()> Hook) { Table().pumpHook = std::move(Hook); }
