#include "platform/mm/mmtimer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/rtl/syncobjs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

struct Timer {
  UINT id = 0;
  UINT delay = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable cv;
  bool killed = false;    // guarded by mutex
  bool finished = false;  // guarded by the shared wait lock (SignalWaiters)
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<UINT, std::shared_ptr<Timer>> timers;
  UINT nextId = 1;
};

// Never destroyed: timer threads may still run while the process exits.
Registry& Timers() {
  static Registry* r = new Registry;
  return *r;
}

void Run(const std::shared_ptr<Timer>& t) {
  const auto period = std::chrono::milliseconds(t->delay);
  auto next = Clock::now() + period;
  std::unique_lock lock(t->mutex);
  for (;;) {
    if (t->cv.wait_until(lock, next, [&] { return t->killed; })) break;
    lock.unlock();
    t->callback(t->id, 0, t->user, 0, 0);
    lock.lock();
    if (!t->periodic) break;
    next += period;
    const auto now = Clock::now();
    if (now - next >= period) next = now;  // more than a period behind: drop the missed ticks
  }
  lock.unlock();
  SignalWaiters([&] { t->finished = true; });
}

}  // namespace

MMRESULT timeGetDevCaps(TIMECAPS* ptc, UINT cbtc) {
  if (!ptc || cbtc < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  ptc->wPeriodMin = kPeriodMin;
  ptc->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
  return uPeriod >= kPeriodMin && uPeriod <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT uPeriod) { return timeBeginPeriod(uPeriod); }

UINT timeSetEvent(UINT uDelay, UINT /*uResolution*/, LPTIMECALLBACK fptc, DWORD_PTR dwUser,
                  UINT fuEvent) {
  if (!fptc || uDelay < kPeriodMin || uDelay > kPeriodMax) return 0;
  auto t = std::make_shared<Timer>();
  t->delay = uDelay;
  t->periodic = (fuEvent & TIME_PERIODIC) != 0;
  t->callback = fptc;
  t->user = dwUser;
  Registry& r = Timers();
  std::lock_guard lock(r.mutex);
  t->id = r.nextId++;
  if (r.nextId == 0) r.nextId = 1;
  try {
    t->thread = std::thread([t] { Run(t); });
  } catch (const std::system_error&) {
    return 0;
  }
  r.timers.emplace(t->id, t);
  return t->id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
  std::shared_ptr<Timer> t;
  {
    Registry& r = Timers();
    std::lock_guard lock(r.mutex);
    auto it = r.timers.find(uTimerID);
    if (it == r.timers.end()) return TIMERR_NOCANDO;
    t = std::move(it->second);
    r.timers.erase(it);
  }
  {
    std::lock_guard lock(t->mutex);
    t->killed = true;
  }
  t->cv.notify_all();
  if (std::this_thread::get_id() == t->thread.get_id()) {
    // Inside the timer's own callback: it ends when the callback returns.
    t->thread.detach();
    return TIMERR_NOERROR;
  }
  // On the UI thread this wait serves blocking calls, so a callback that waits for the
  // UI thread cannot deadlock against the kill.
  WaitUntil([&] { return t->finished; });
  t->thread.join();
  return TIMERR_NOERROR;
}
