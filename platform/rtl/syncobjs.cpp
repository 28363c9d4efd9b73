/*
 * Every wait here shares one process-wide mutex and condition variable: a change that can end a
 * wait is made under that lock and wakes all waiters, and each waiter then tests its own predicate
 * again. Waits on events become a predicate that also clears auto-reset events, so testing and
 * taking an event is one step under the lock. On the UI thread the same loop runs pending blocking
 * calls between tests.
 */
#include "platform/rtl/syncobjs.h"

#include <chrono>
#include <thread>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/internal/waitcore.h"

namespace rtl_internal {

WaitCore& Core() {
  static WaitCore core;
  return core;
}

}  // namespace rtl_internal

using rtl_internal::Core;

namespace {

using Clock = std::chrono::steady_clock;

// The one wait loop behind every wait: evaluates ready() under the core lock, and on
// the UI thread runs pending blocking calls between tests.
bool WaitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                uint32_t ms) {
  const bool ui = TDispatcher::IsUIThread();
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (ready()) return true;
    // The lock was released while the calls ran, so ready() has to be tested again before
    // sleeping, or a change made meanwhile would be missed.
    if (ui && rtl_internal::ServeBlockingCalls(lock)) continue;
    if (ms == INFINITE) {
      Core().cv.wait(lock);
    } else if (Core().cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Serves once more at the deadline, so even a wait of 0 ms lets a blocked worker through.
      if (ui && rtl_internal::ServeBlockingCalls(lock)) continue;
      return ready();
    }
  }
}

}  // namespace

TEvent::TEvent(bool ManualReset, bool InitialState)
    : FManualReset(ManualReset), FSignaled(InitialState) {}

void TEvent::SetEvent() {
  std::lock_guard lock(Core().mutex);
  FSignaled = true;
  // Waiters for unrelated conditions share this variable, so waking just one could pick a thread
  // that cannot use the event.
  Core().cv.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(Core().mutex);
  FSignaled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(Core().mutex);
  return FSignaled;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout) {
  return WaitForSingleObject(*this, Timeout) == WAIT_OBJECT_0 ? wrSignaled : wrTimeout;
}

uint32_t WaitForSingleObject(TEvent& Event, uint32_t Milliseconds) {
  return WaitForMultipleObjects({&Event}, false, Milliseconds);
}

uint32_t WaitForMultipleObjects(std::initializer_list<TEvent*> Events, bool WaitAll,
                                uint32_t Milliseconds) {
  if (Events.size() == 0) return WAIT_FAILED;
  std::unique_lock lock(Core().mutex);
  uint32_t hit = WAIT_TIMEOUT;
  auto ready = [&]() {
    if (WaitAll) {
      for (TEvent* e : Events)
        if (!e->FSignaled) return false;
      // Auto-reset events are cleared only after all proved set; a failed test consumes none.
      for (TEvent* e : Events)
        if (!e->FManualReset) e->FSignaled = false;
      hit = WAIT_OBJECT_0;
      return true;
    }
    uint32_t i = 0;
    for (TEvent* e : Events) {
      if (e->FSignaled) {
        if (!e->FManualReset) e->FSignaled = false;
        // With {stop, data} and only data set, the result is WAIT_OBJECT_0 + 1.
        hit = WAIT_OBJECT_0 + i;
        return true;
      }
      ++i;
    }
    return false;
  };
  WaitLocked(lock, ready, Milliseconds);
  return hit;
}

bool WaitUntil(const std::function<bool()>& Ready, uint32_t Milliseconds) {
  std::unique_lock lock(Core().mutex);
  return WaitLocked(lock, Ready, Milliseconds);
}

// Change runs with the non-recursive core mutex held, so it must not call SetEvent, IsSet or
// anything else that takes it.
void SignalWaiters(const std::function<void()>& Change) {
  std::lock_guard lock(Core().mutex);
  if (Change) Change();
  Core().cv.notify_all();
}

void Sleep(uint32_t Milliseconds) {
  if (Milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

uint32_t timeGetTime() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
