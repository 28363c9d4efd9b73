#include "platform/rtl/dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <unordered_map>

#include "platform/rtl/application.h"
#include "platform/rtl/internal/waitcore.h"

namespace {

// Static initialisation runs on the main thread, which is the UI thread.
const std::thread::id gUIThread = std::this_thread::get_id();

struct Posted {
  HWND wnd;  // receiver, or the context of a queued call (0: none)
  TMessage msg;
  std::function<void()> call;  // set for a queued call
};

struct BlockingCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

// A window's procedure is shared with the deliveries that run it, so that a handler may
// destroy its own window: the procedure lives until the delivery returns.
using TWndProcPtr = std::shared_ptr<TWndMethod>;

// Guarded by the core lock (rtl_internal::Core().mutex).
struct State {
  std::unordered_map<HWND, TWndProcPtr> windows;
  HWND nextHandle = 1;
  std::deque<Posted> posted;
  std::deque<BlockingCall*> blocking;
  bool wakePending = false;
};

State& S() {
  static State s;
  return s;
}

using rtl_internal::Core;

void DrainQueues();

// Asks the Qt event loop to drain our queues. Called with the core lock held.
void WakeLocked() {
  if (S().wakePending) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  S().wakePending = true;
  QMetaObject::invokeMethod(
      app,
      [] {
        {
          std::lock_guard lock(Core().mutex);
          S().wakePending = false;
        }
        DrainQueues();
      },
      Qt::QueuedConnection);
}

TWndProcPtr FindWindowProc(HWND Wnd) {
  std::lock_guard lock(Core().mutex);
  auto it = S().windows.find(Wnd);
  return it == S().windows.end() ? nullptr : it->second;
}

void Deliver(Posted& p) {
  try {
    if (p.call) {
      p.call();
      return;
    }
    const TWndProcPtr proc = FindWindowProc(p.wnd);
    if (proc) (*proc)(p.msg);
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

bool Matches(const Posted& p, HWND wnd, uint32_t lo, uint32_t hi) {
  if (p.wnd != wnd) return false;
  if (p.call) return lo == 0 && hi == 0;
  return (lo == 0 && hi == 0) || (p.msg.Msg >= lo && p.msg.Msg <= hi);
}

}  // namespace

namespace rtl_internal {

bool ServeBlockingCalls(std::unique_lock<std::mutex>& lock) {
  bool any = false;
  while (!S().blocking.empty()) {
    BlockingCall* bc = S().blocking.front();
    S().blocking.pop_front();
    lock.unlock();
    try {
      (*bc->call)();
    } catch (...) {
      bc->error = std::current_exception();
    }
    lock.lock();
    bc->done = true;
    Core().cv.notify_all();
    any = true;
  }
  return any;
}

}  // namespace rtl_internal

THiddenWindow::THiddenWindow(TWndMethod WndProc) {
  ASSERT_UI_THREAD();
  auto proc = std::make_shared<TWndMethod>(std::move(WndProc));
  std::lock_guard lock(Core().mutex);
  FHandle = S().nextHandle++;
  S().windows[FHandle] = proc;
}

THiddenWindow::~THiddenWindow() {
  ASSERT_UI_THREAD();
  TWndProcPtr proc;  // released outside the lock
  {
    std::lock_guard lock(Core().mutex);
    auto it = S().windows.find(FHandle);
    if (it != S().windows.end()) {
      proc = std::move(it->second);
      S().windows.erase(it);
    }
    auto& q = S().posted;
    for (auto i = q.begin(); i != q.end();) i = (i->wnd == FHandle) ? q.erase(i) : i + 1;
  }
}

bool PostMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  std::lock_guard lock(Core().mutex);
  if (!S().windows.count(Wnd)) return false;
  Posted p{Wnd, TMessage{Msg, WParam, LParam, 0}, {}};
  S().posted.push_back(std::move(p));
  Core().cv.notify_all();
  WakeLocked();
  return true;
}

intptr_t SendMessage(HWND Wnd, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  intptr_t result = 0;
  TDispatcher::CallBlocking([&] {
    const TWndProcPtr proc = FindWindowProc(Wnd);
    if (!proc) return;
    TMessage m{Msg, WParam, LParam, 0};
    (*proc)(m);
    result = m.Result;
  });
  return result;
}

int RemovePostedMessages(HWND Wnd, uint32_t MsgFilterMin, uint32_t MsgFilterMax) {
  std::lock_guard lock(Core().mutex);
  int n = 0;
  auto& q = S().posted;
  for (auto i = q.begin(); i != q.end();) {
    if (Matches(*i, Wnd, MsgFilterMin, MsgFilterMax)) {
      i = q.erase(i);
      ++n;
    } else {
      ++i;
    }
  }
  return n;
}

int PendingMessageCount(HWND Wnd, uint32_t MsgFilterMin, uint32_t MsgFilterMax) {
  std::lock_guard lock(Core().mutex);
  int n = 0;
  for (const Posted& p : S().posted)
    if (Matches(p, Wnd, MsgFilterMin, MsgFilterMax)) ++n;
  return n;
}

bool PeekPostedMessage(HWND Wnd, uint32_t MsgFilterMin, uint32_t MsgFilterMax, bool Remove,
                       HWND& Receiver, TMessage& Msg) {
  std::lock_guard lock(Core().mutex);
  auto& q = S().posted;
  for (auto i = q.begin(); i != q.end(); ++i) {
    if (i->call || (Wnd != 0 && i->wnd != Wnd)) continue;
    if ((MsgFilterMin != 0 || MsgFilterMax != 0) &&
        (i->msg.Msg < MsgFilterMin || i->msg.Msg > MsgFilterMax))
      continue;
    Receiver = i->wnd;
    Msg = i->msg;
    if (Remove) q.erase(i);
    return true;
  }
  return false;
}

bool TDispatcher::IsUIThread() { return std::this_thread::get_id() == gUIThread; }

std::thread::id TDispatcher::UIThreadID() { return gUIThread; }

void AssertUIThread(const char* Where) {
  if (TDispatcher::IsUIThread()) return;
  std::fprintf(stderr, "%s: runs on the UI thread only, called from another thread\n", Where);
  std::fflush(stderr);
  std::abort();
}

void TDispatcher::Post(HWND Context, std::function<void()> Call) {
  std::lock_guard lock(Core().mutex);
  if (Context != 0 && !S().windows.count(Context)) return;
  S().posted.push_back(Posted{Context, TMessage{}, std::move(Call)});
  Core().cv.notify_all();
  WakeLocked();
}

void TDispatcher::CallBlocking(const std::function<void()>& Call) {
  if (IsUIThread()) {
    Call();
    return;
  }
  BlockingCall bc{&Call, nullptr, false};
  {
    std::unique_lock lock(Core().mutex);
    S().blocking.push_back(&bc);
    Core().cv.notify_all();
    WakeLocked();
    Core().cv.wait(lock, [&] { return bc.done; });
  }
  if (bc.error) std::rethrow_exception(bc.error);
}

namespace {

void DrainQueues() {
  {
    std::unique_lock lock(Core().mutex);
    rtl_internal::ServeBlockingCalls(lock);
  }
  // Deliver what is pending now; what handlers post goes to the next round.
  size_t n;
  {
    std::lock_guard lock(Core().mutex);
    n = S().posted.size();
  }
  for (size_t i = 0; i < n; ++i) {
    Posted p;
    {
      std::unique_lock lock(Core().mutex);
      rtl_internal::ServeBlockingCalls(lock);
      if (S().posted.empty()) break;
      p = std::move(S().posted.front());
      S().posted.pop_front();
    }
    Deliver(p);
  }
}

}  // namespace

void TDispatcher::ProcessMessages() {
  ASSERT_UI_THREAD();
  DrainQueues();
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

int TDispatcher::PendingCount() {
  std::lock_guard lock(Core().mutex);
  return static_cast<int>(S().posted.size() + S().blocking.size());
}
