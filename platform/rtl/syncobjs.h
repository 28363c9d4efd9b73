// Win32-shaped synchronisation: critical sections, event objects with timed waits and
// wait-for-any, and waits for arbitrary conditions.
//
// Every wait made on the user-interface thread keeps serving the blocking calls that
// workers send to it (TDispatcher::CallBlocking), so a worker inside a synchronised
// event and the UI thread waiting for that worker can never block each other.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A recursive lock, like a Windows critical section. Usable with std::lock_guard.
class TCriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex FMutex;
};

// An event object. Auto-reset events release one waiter and clear themselves;
// manual-reset events stay set until ResetEvent. The object must outlive its waiters.
class TEvent {
 public:
  explicit TEvent(bool ManualReset = false, bool InitialState = false);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t Timeout = INFINITE);
  bool IsSet() const;

 private:
  friend uint32_t WaitForMultipleObjects(std::initializer_list<TEvent*>, bool, uint32_t);
  bool FManualReset;
  bool FSignaled;  // guarded by the shared wait lock
};

// WAIT_OBJECT_0 when the event was set, WAIT_TIMEOUT otherwise.
uint32_t WaitForSingleObject(TEvent& Event, uint32_t Milliseconds);

// WAIT_OBJECT_0 + index of the first set event in list order (the lowest index wins,
// so put the terminate event first), or WAIT_TIMEOUT. With WaitAll every event must be
// set at once; WAIT_OBJECT_0 is returned then.
uint32_t WaitForMultipleObjects(std::initializer_list<TEvent*> Events, bool WaitAll,
                                uint32_t Milliseconds);

// Waits until Ready() returns true (evaluated under the shared wait lock) or the time
// runs out; returns Ready()'s last answer. Whoever makes Ready() true must do it inside
// SignalWaiters, or call SignalWaiters afterwards.
bool WaitUntil(const std::function<bool()>& Ready, uint32_t Milliseconds = INFINITE);

// Runs Change (may be empty) under the shared wait lock and wakes every waiter.
void SignalWaiters(const std::function<void()>& Change = {});

void Sleep(uint32_t Milliseconds);

// Milliseconds of a monotonic clock, wrapping like the multimedia clock.
uint32_t timeGetTime();
