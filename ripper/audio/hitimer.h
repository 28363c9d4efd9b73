// TMMHiTimer: fires OnTimer every Interval milliseconds from a periodic multimedia timer,
// delivered through a hidden window on the UI thread (cmWindow, at most 10 ticks
// queued), or from a thread of its own (cmThread), optionally synchronised with the UI
// thread. Direct delivery in the timer's callback (cmCallback) is refused here.
//
// Every change of Enabled, Interval, OnTimer or CallBackMode rebuilds the timer: the old
// one is stopped completely, then a new one starts when it has an interval, is enabled and
// has a handler. The timer's thread never outlives the timer: a rebuild joins it, except
// when the rebuild runs inside the thread's own synchronised event; then the thread is
// detached from the timer and ends by itself without touching it again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/thread.h"
#include "ripper/audio/dspobj.h"
#include "ripper/audio/mmcbmode.h"

class EMMHiTimerError : public Exception {
 public:
  using Exception::Exception;
};

constexpr uint32_t MM_HITIMER_TICK = 32778;  // WM_APP + 10

class TMMTimerThread;
struct TMMTimerThreadState;

class TMMHiTimer : public TMMNonVisualComponent {
 public:
  explicit TMMHiTimer(TComponent* AOwner = nullptr);
  ~TMMHiTimer() override;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  int32_t GetInterval() const { return FInterval; }
  void SetInterval(int32_t Value);
  const TNotifyEvent& GetOnTimer() const { return FOnTimer; }
  // Always rebuilds the timer.
  void SetOnTimer(TNotifyEvent Value);
  TMMCBMode GetCallBackMode() const { return FCallBackMode; }
  void SetCallBackMode(TMMCBMode Value);
  TThreadPriority GetPriority() const { return FPriority; }
  void SetPriority(TThreadPriority Value);
  bool GetSynchronize() const { return FSynchronize; }
  void SetSynchronize(bool Value);
  bool GetWaitForTerminate() const { return FWaitForTerminate; }
  void SetWaitForTerminate(bool Value) { FWaitForTerminate = Value; }

  // The running multimedia timer's id, 0 when the timer is off.
  uint32_t TimerID() const { return FTimerID; }

  // Shows the refusal of cmCallback; a message box unless replaced (tests).
  static std::function<void(const std::string& Caption, const std::string& Text)> MessageBox;

 protected:
  // Fires OnTimer when it is assigned and the timer is enabled.
  virtual void DoTimer();
  void Destroy() override;

 private:
  friend class TMMTimerThread;

  // Stops the timer, its thread and its window; Build starts them when the conditions hold.
  void Halt();
  void Build();
  void StopThread();
  void WndProc(TMessage& Msg);
  static void TimerCallback(uint32_t TimerID, uint32_t, uintptr_t User, uintptr_t, uintptr_t);

  TThreadPriority FPriority = tpNormal;
  std::unique_ptr<TMMTimerThread> FThread;
  std::shared_ptr<TMMTimerThreadState> FState;
  bool FSynchronize = true;
  bool FWaitForTerminate = false;
  std::atomic<bool> FEnabled{true};
  int32_t FInterval = 1000;
  std::atomic<int> FPending{0};
  std::unique_ptr<THiddenWindow> FWindow;
  std::atomic<HWND> FWnd{0};
  std::atomic<uint32_t> FTimerID{0};
  std::atomic<TMMCBMode> FCallBackMode{cmWindow};
  TNotifyEvent FOnTimer;
  bool FPeriodBegun = false;
  uint32_t FPeriod = 1;
};
