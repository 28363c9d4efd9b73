#include "ripper/audio/hitimer.h"

#include <QApplication>
#include <QMessageBox>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/mm/mmtimer.h"
#include "platform/rtl/application.h"
#include "platform/rtl/syncobjs.h"
#include "ripper/audio/mmres.h"

// What the timer and its thread share; it lives as long as either of them.
struct TMMTimerThreadState {
  std::mutex mutex;
  std::condition_variable cv;
  TMMHiTimer* owner = nullptr;  // none once detached
  bool wake = false;
  bool stop = false;
  bool ready = false;
  bool synchronize = true;
  std::atomic<bool> insideSync{false};  // the UI thread runs this thread's event
};

class TMMTimerThread : public TThread {
 public:
  explicit TMMTimerThread(std::shared_ptr<TMMTimerThreadState> State) : FState(std::move(State)) {}

 protected:
  void Execute() override {
    const std::shared_ptr<TMMTimerThreadState> s = FState;
    {
      std::lock_guard lock(s->mutex);
      s->ready = true;
    }
    s->cv.notify_all();
    for (;;) {
      TMMHiTimer* owner;
      bool sync;
      {
        std::unique_lock lock(s->mutex);
        s->cv.wait(lock, [&] { return s->wake || s->stop || !s->owner; });
        if (s->stop || !s->owner) break;
        s->wake = false;
        owner = s->owner;
        sync = s->synchronize;
      }
      try {
        if (sync) {
          // On the UI thread the owner is looked up again: a rebuild may have detached
          // this thread meanwhile.
          Synchronize([s] {
            TMMHiTimer* o;
            {
              std::lock_guard lock(s->mutex);
              o = s->stop ? nullptr : s->owner;
            }
            if (!o) return;
            s->insideSync = true;
            try {
              o->DoTimer();
            } catch (...) {
              s->insideSync = false;
              throw;
            }
            s->insideSync = false;
          });
        } else {
          // The owner waits for this thread before it goes away.
          owner->DoTimer();
        }
      } catch (...) {
        Application()->HandleException(std::current_exception());
      }
    }
  }

 private:
  std::shared_ptr<TMMTimerThreadState> FState;
};

std::function<void(const std::string&, const std::string&)> TMMHiTimer::MessageBox;

TMMHiTimer::TMMHiTimer(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {}

TMMHiTimer::~TMMHiTimer() {
  // Deleted without Free: Destroy did not run.
  if (!InState(csDestroying)) Halt();
}

void TMMHiTimer::Destroy() {
  Halt();
  FOnTimer = nullptr;
  FEnabled = false;
  TMMNonVisualComponent::Destroy();
}

// The old timer is stopped before a value changes, so that no tick reads it meanwhile.
void TMMHiTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  Halt();
  FEnabled = Value;
  Build();
}

void TMMHiTimer::SetInterval(int32_t Value) {
  if (Value == FInterval) return;
  Halt();
  FInterval = Value;
  Build();
}

void TMMHiTimer::SetOnTimer(TNotifyEvent Value) {
  Halt();
  FOnTimer = std::move(Value);
  Build();
}

void TMMHiTimer::SetCallBackMode(TMMCBMode Value) {
  if (Value == FCallBackMode) return;
  if (Value == cmCallback) {
    // Callbacks at interrupt time exist only on one old system; the mode stays.
    const std::string text = std::string("\"CallBacks\" are called at interrupt time !") + "\n\r" +
                             "This is currently only supported under Windows 95";
    if (MessageBox) {
      MessageBox("TMMHiTimer", text);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QMessageBox::warning(nullptr, "TMMHiTimer", QString::fromStdString(text));
    } else {
      Application()->ShowException(text);
    }
    return;
  }
  Halt();
  FCallBackMode = Value;
  Build();
}

void TMMHiTimer::SetPriority(TThreadPriority Value) {
  FPriority = Value;
  if (FThread) FThread->SetPriority(Value);  // best effort while it runs
}

void TMMHiTimer::SetSynchronize(bool Value) {
  FSynchronize = Value;
  if (FState) {
    std::lock_guard lock(FState->mutex);
    FState->synchronize = Value;
  }
}

void TMMHiTimer::DoTimer() {
  if (!FOnTimer || !FEnabled) return;
  // Through a copy: a handler that frees the timer leaves itself whole.
  const TNotifyEvent handler = FOnTimer;
  handler(this);
}

void TMMHiTimer::StopThread() {
  if (!FThread) return;
  const std::shared_ptr<TMMTimerThreadState> s = FState;
  {
    std::lock_guard lock(s->mutex);
    s->stop = true;
    s->owner = nullptr;
  }
  s->cv.notify_all();
  const bool self = FThread->ThreadID() == std::this_thread::get_id();
  if (self || (TDispatcher::IsUIThread() && s->insideSync)) {
    // Inside the thread's own event: the thread waits for us (or is us), so it cannot be
    // joined. It is detached and ends by itself once the event returns.
    FThread->SetFreeOnTerminate(true);
    FThread.release();
  } else {
    // Serves blocking calls meanwhile; a synchronised tick finds the thread detached.
    FThread->WaitFor();
    FThread.reset();
  }
  FState.reset();
}

void TMMHiTimer::Halt() {
  // The timer first: after the kill no callback reads the thread's state.
  if (FTimerID) {
    timeKillEvent(FTimerID);
    FTimerID = 0;
    FPending = 0;
    if (FPeriodBegun) {
      timeEndPeriod(FPeriod);
      FPeriodBegun = false;
    }
  }
  StopThread();
  if (FWindow) {
    RemovePostedMessages(FWindow->Handle(), MM_HITIMER_TICK, MM_HITIMER_TICK);
    FWnd = 0;
    FWindow.reset();
  }
}

void TMMHiTimer::Build() {
  if (FInterval <= 0 || !FEnabled || !FOnTimer) return;

  if (FCallBackMode == cmWindow) {
    FWindow = std::make_unique<THiddenWindow>([this](TMessage& Msg) { WndProc(Msg); });
    FWnd = FWindow->Handle();
  } else if (FCallBackMode == cmThread) {
    const std::string failed = "HiTimer:\n\r" + LoadResString(SCouldNotCreateThread);
    auto s = std::make_shared<TMMTimerThreadState>();
    s->owner = this;
    s->synchronize = FSynchronize;
    try {
      FThread = std::make_unique<TMMTimerThread>(s);
      FThread->SetPriority(FPriority);
      FThread->Start();
    } catch (const std::system_error&) {
      FThread.reset();
      throw EMMHiTimerError(failed);
    }
    FState = s;
    std::unique_lock lock(s->mutex);
    if (!s->cv.wait_for(lock, std::chrono::milliseconds(5000), [&] { return s->ready; })) {
      lock.unlock();
      StopThread();
      throw EMMHiTimerError(failed);
    }
  }

  TIMECAPS caps{};
  FPeriod = timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR ? caps.wPeriodMin : 1;
  timeBeginPeriod(FPeriod);
  FPeriodBegun = true;
  const UINT id = timeSetEvent(static_cast<UINT>(FInterval), 0, &TMMHiTimer::TimerCallback,
                               reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
  if (!id) {
    StopThread();
    FWindow.reset();
    FWnd = 0;
    timeEndPeriod(FPeriod);
    FPeriodBegun = false;
    throw EOutOfResources("Not enough timers available");
  }
  FTimerID = id;
}

void TMMHiTimer::TimerCallback(uint32_t TimerID, uint32_t, uintptr_t User, uintptr_t, uintptr_t) {
  // The timer is alive here: a rebuild kills this timer before anything goes away.
  auto* t = reinterpret_cast<TMMHiTimer*>(User);
  try {
    switch (t->FCallBackMode.load()) {
      case cmWindow:
        if (t->FPending < 10) {
          ++t->FPending;
          if (!PostMessage(t->FWnd, MM_HITIMER_TICK, TimerID)) --t->FPending;
        }
        break;
      case cmThread: {
        std::shared_ptr<TMMTimerThreadState> s;
        // FState changes only on the UI thread while this timer is killed.
        s = t->FState;
        if (!s) break;
        {
          std::lock_guard lock(s->mutex);
          s->wake = true;
        }
        s->cv.notify_all();
        break;
      }
      case cmCallback:
        t->DoTimer();
        break;
    }
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

void TMMHiTimer::WndProc(TMessage& Msg) {
  if (Msg.Msg != MM_HITIMER_TICK) return;
  // A tick of an earlier timer is ignored.
  if (!FTimerID || Msg.WParam != FTimerID) return;
  // Counted off first: the handler may rebuild or free the timer, and nothing of it is
  // touched after the handler (its exception goes to the dispatcher).
  if (FPending > 0) --FPending;
  DoTimer();
}
