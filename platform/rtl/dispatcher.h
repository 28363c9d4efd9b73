// The UI dispatcher: stands in for every hidden window, PostMessage, Synchronize and
// Application.ProcessMessages.
//
// Posted messages and queued calls are delivered on the user-interface thread (the
// program's main thread), in the order they were posted, by the Qt event loop when a
// QCoreApplication exists and by ProcessMessages in any case. A blocking call from a
// worker runs on the UI thread while the worker waits; its exception is thrown again in
// the worker. The UI thread serves blocking calls inside every wait of syncobjs.h, so
// no chain can deadlock on a synchronised event.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

using HWND = uintptr_t;  // the handle of a hidden window; 0 is no window

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

// A hidden window: a receiver of posted messages that lives on the UI thread. Messages
// still pending when it is destroyed are dropped. A window may be destroyed by its own
// procedure: the running delivery keeps the procedure until it returns.
class THiddenWindow {
 public:
  explicit THiddenWindow(TWndMethod WndProc);
  ~THiddenWindow();
  THiddenWindow(const THiddenWindow&) = delete;
  THiddenWindow& operator=(const THiddenWindow&) = delete;

  HWND Handle() const { return FHandle; }

 private:
  HWND FHandle;
};

// Queues a message for the window; false when there is no such window. Any thread.
bool PostMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);

// Sends a message: runs the window procedure on the UI thread and returns its result.
// From a worker this is a blocking call. Returns 0 when there is no such window.
intptr_t SendMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);

// Removes the window's pending messages in Min..Max (0, 0: all); returns how many.
int RemovePostedMessages(HWND Wnd, uint32_t MsgFilterMin = 0, uint32_t MsgFilterMax = 0);

// Counts the window's pending messages in Min..Max (0, 0: all).
int PendingMessageCount(HWND Wnd, uint32_t MsgFilterMin = 0, uint32_t MsgFilterMax = 0);

// The oldest posted message for Wnd (0: any window) in Min..Max (0, 0: all), with its
// receiver; Remove takes it off the queue. Queued calls are never returned. False when
// there is none. For the message pump of platform/win/dialogs.h.
bool PeekPostedMessage(HWND Wnd, uint32_t MsgFilterMin, uint32_t MsgFilterMax, bool Remove,
                       HWND& Receiver, TMessage& Msg);

class TDispatcher {
 public:
  static bool IsUIThread();
  static std::thread::id UIThreadID();

  // Queues Call for the UI thread. With a Context window, the call is dropped when that
  // window is destroyed first. Any thread.
  static void Post(HWND Context, std::function<void()> Call);

  // Runs Call on the UI thread and waits for it; rethrows its exception. On the UI
  // thread it runs at once.
  static void CallBlocking(const std::function<void()>& Call);

  // On the UI thread: runs pending blocking calls, delivers the messages and calls
  // pending now, and lets Qt process its events. Handlers may call it again (nested).
  static void ProcessMessages();

  // Number of messages and calls waiting for delivery.
  static int PendingCount();
};

// Aborts with a message naming Where unless the caller runs on the UI thread. Any build.
void AssertUIThread(const char* Where);

// Marks an operation that runs on the UI thread only. Checked in builds without NDEBUG
// (debug and sanitizer builds) or with QUILLET_UI_THREAD_CHECKS defined; a no-op in
// release builds, where a misplaced call is a fault found in those first.
#if !defined(NDEBUG) || defined(QUILLET_UI_THREAD_CHECKS)
inline constexpr bool kUIThreadChecks = true;
#define ASSERT_UI_THREAD() AssertUIThread(__PRETTY_FUNCTION__)
#else
inline constexpr bool kUIThreadChecks = false;
#define ASSERT_UI_THREAD() ((void)0)
#endif
