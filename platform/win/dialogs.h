// Dialog windows with numbered controls, the control messages that plug-ins send, and the
// thread's message pump (PeekMessage, IsDialogMessage, TranslateMessage, DispatchMessage).
//
// A dialog and each of its controls is a window of the dispatcher (platform/rtl): a handle
// and a window procedure that runs on the UI thread. A program builds the dialog and its
// controls (platform/host does, with Qt widgets or a recorder behind the procedures) and
// hands the dialog's handle to a plug-in, which reaches the controls by their ids. A null or
// unknown dialog has no controls, and a message sent to no control does nothing. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/rtl/dispatcher.h"

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_SETTEXT = 0x000C;  // LParam: the NUL-terminated text
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_USER = 0x0400;
// Progress bars. The range defaults to 0..100; positions are clamped to it.
constexpr uint32_t PBM_SETRANGE = WM_USER + 1;  // LParam: MAKELPARAM(min, max)
constexpr uint32_t PBM_SETPOS = WM_USER + 2;    // WParam: the position
constexpr uint32_t PBM_DELTAPOS = WM_USER + 3;  // WParam: a signed step
constexpr uint32_t PBM_STEPIT = WM_USER + 5;

constexpr uint32_t PM_NOREMOVE = 0x0000;
constexpr uint32_t PM_REMOVE = 0x0001;

constexpr intptr_t MAKELPARAM(uint16_t Low, uint16_t High) {
  return static_cast<intptr_t>(static_cast<uint32_t>(Low) | (static_cast<uint32_t>(High) << 16));
}

struct MSG {
  HWND hwnd = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// A dialog: its own window and its controls by id. The handles stay valid until it is
// destroyed; messages still posted to them are dropped then.
class TDialogWindow {
 public:
  explicit TDialogWindow(TWndMethod DialogProc = {});
  ~TDialogWindow();
  TDialogWindow(const TDialogWindow&) = delete;
  TDialogWindow& operator=(const TDialogWindow&) = delete;

  HWND Handle() const { return FWindow->Handle(); }
  // Adds control Id (replacing one of the same id) and returns its handle.
  HWND AddControl(int Id, TWndMethod ControlProc);
  // The widget that owns boxes shown for this dialog (not owned; may be null).
  void SetWidget(void* Widget);

 private:
  std::unique_ptr<THiddenWindow> FWindow;
  std::map<int, std::unique_ptr<THiddenWindow>> FControls;
};

// The control of a dialog, or 0.
HWND GetDlgItem(HWND Dialog, int Id);
intptr_t SendDlgItemMessage(HWND Dialog, int Id, uint32_t Msg, uintptr_t WParam, intptr_t LParam);
// Sends WM_SETTEXT; false when there is no such control.
bool SetDlgItemText(HWND Dialog, int Id, const char* Text);
// The widget set with TDialogWindow::SetWidget, or null.
void* GetDialogWidget(HWND Dialog);

// Takes the oldest message posted to Wnd (0: any window of this thread) in Min..Max
// (0, 0: all). When none is posted it first lets pending work run (blocking calls of
// workers, queued calls and the toolkit's events, as Windows runs sent messages inside
// PeekMessage) and looks once more. With PM_REMOVE a failed look is the end of a pump:
// the pump hook runs then. False when there is no message.
bool PeekMessage(MSG* Msg, HWND Wnd, uint32_t MsgFilterMin, uint32_t MsgFilterMax,
                 uint32_t RemoveMsg);
// Nothing to translate here (keys reach the widgets directly); true for a message.
bool TranslateMessage(const MSG* Msg);
// Runs the receiver's window procedure; its result, or 0 for a window that is gone.
intptr_t DispatchMessage(const MSG* Msg);
// A message for Dialog or one of its controls is dispatched there and true returned; any
// other message is left to the caller (false).
bool IsDialogMessage(HWND Dialog, MSG* Msg);

// Runs each time PeekMessage(PM_REMOVE) finds the queue empty (test and host hook; empty
// removes it).
void SetMessagePumpHook(std::function<void()> Hook);
