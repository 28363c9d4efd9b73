/*
 * Runs a worker on a std::thread and keeps the flags other threads wait for under the shared wait
 * lock. Start launches Run, which calls Execute, then OnTerminate on the UI thread, and sets
 * FFinished last. WaitFor waits for that flag before it joins, because a bare join on the UI
 * thread would not serve the synchronised calls the worker may still make.
 */
#include "platform/rtl/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/internal/waitcore.h"
#include "platform/rtl/syncobjs.h"

TThread::TThread() = default;

TThread::~TThread() {
  if (FStarted && !Finished()) {
    Terminate();
    WaitFor();
  }
  if (FThread.joinable()) {
    // True when a self-freeing thread deletes itself in Run; a thread cannot join itself, so it is
    // detached.
    if (std::this_thread::get_id() == FThread.get_id()) {
      FThread.detach();
    } else {
      FThread.join();
    }
  }
}

void TThread::Start() {
  if (!FStarted) {
    FStarted = true;
    FThread = std::thread([this] {
      // Let Start publish the id first, so the thread can find itself in lists.
      WaitUntil([this] { return FThreadID != std::thread::id(); });
      Run();
    });
    SignalWaiters([this] { FThreadID = FThread.get_id(); });
    return;
  }
  SignalWaiters([this] { FPaused = false; });
}

void TThread::Suspend() {
  SignalWaiters([this] { FPaused = true; });
}

bool TThread::Suspended() const {
  bool paused = false;
  std::lock_guard lock(rtl_internal::Core().mutex);
  paused = !FStarted || FPaused;
  return paused;
}

void TThread::Terminate() {
  SignalWaiters([this] { FTerminated = true; });
}

bool TThread::Terminated() const {
  bool t = false;
  std::lock_guard lock(rtl_internal::Core().mutex);
  t = FTerminated;
  return t;
}

bool TThread::Finished() const {
  bool f = false;
  std::lock_guard lock(rtl_internal::Core().mutex);
  f = FFinished;
  return f;
}

bool TThread::CheckPause() {
  // Terminate opens the gate too, so a paused thread can still end.
  WaitUntil([this] { return !FPaused || FTerminated; });
  return !Terminated();
}

std::thread::id TThread::ThreadID() const {
  std::lock_guard lock(rtl_internal::Core().mutex);
  return FThreadID;
}

int TThread::WaitFor() {
  if (!FStarted) return FReturnValue;
  // A thread waiting for its own FFinished would never return.
  if (std::this_thread::get_id() == ThreadID()) return FReturnValue;
  WaitUntil([this] { return FFinished; });
  if (FThread.joinable()) FThread.join();
  return FReturnValue;
}

bool TThread::StartAndWaitReady(uint32_t TimeOut) {
  Start();
  // A thread that ended without signalling is not waited for.
  WaitUntil([this] { return FReady || FFinished; }, TimeOut);
  std::lock_guard lock(rtl_internal::Core().mutex);
  return FReady;
}

void TThread::SignalReady() {
  SignalWaiters([this] { FReady = true; });
}

void TThread::RequestWork() {
  SignalWaiters([this] { FWorkRequested = true; });
}

void TThread::ClearWorkRequest() {
  std::lock_guard lock(rtl_internal::Core().mutex);
  FWorkRequested = false;
}

bool TThread::AwaitWork() {
  bool work = false;
  WaitUntil([this, &work] {
    // Termination is tested first, so a request still pending at that point is not taken.
    if (FTerminated) return true;
    if (!FWorkRequested) return false;
    FWorkRequested = false;
    work = true;
    return true;
  });
  return work;
}

bool TThread::AwaitWork(const std::function<bool()>& Pending) {
  bool work = false;
  WaitUntil([this, &work, &Pending] {
    if (FTerminated) return true;
    // Pending runs under the core mutex, so it must not call Terminated, SignalWaiters or other
    // functions that lock it.
    work = Pending();
    return work;
  });
  return work;
}

bool TThread::SleepUnlessTerminated(uint32_t Ms) {
  return !WaitUntil([this] { return FTerminated; }, Ms);
}

void TThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

void TThread::SetPriority(TThreadPriority Value) {
  FPriority = Value;
  // The nice value is set for the calling thread, so only the worker itself can apply it; a value
  // set before Start is applied by Run.
  if (std::this_thread::get_id() == ThreadID()) ApplyPriority();
}

void TThread::ApplyPriority() {
  // Indexed by TThreadPriority, so the order must match the enum: tpIdle gives 19, tpNormal 0,
  // tpTimeCritical -15.
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
  // Per-thread nice value on Linux; failure (no right to raise) is ignored.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNice[FPriority]);
}

void TThread::Synchronize(const std::function<void()>& Method) {
  TDispatcher::CallBlocking(Method);
}

void TThread::Run() {
  if (FPriority != tpNormal) ApplyPriority();
  // A thread terminated before this point skips Execute but still runs OnTerminate and finishes.
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      // An exception leaving the thread function would end the process, so it is kept for
      // FatalException.
      FFatalException = std::current_exception();
    }
  }
  if (OnTerminate) {
    // Its failure goes to the application's handler on the UI thread; the thread still
    // ends (and frees itself) as usual.
    Synchronize([this] {
      try {
        OnTerminate(this);
      } catch (...) {
        Application()->HandleException(std::current_exception());
      }
    });
  }
  // Copied before FFinished is published, so no member is read after that step. The delete must
  // stay last, as the object is gone afterwards.
  const bool freeSelf = FFreeOnTerminate;
  SignalWaiters([this] { FFinished = true; });
  if (freeSelf) delete this;
}
