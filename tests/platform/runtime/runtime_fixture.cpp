// A plug-in for the runtime's tests: it reports the runtime objects it sees and runs a
// worker that makes a blocking call to the UI thread.
#include <atomic>
#include <thread>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/syncobjs.h"
#include "platform/ui/userinterface.h"

namespace {
std::thread gWorker;
std::atomic<bool> gDone{false};
std::atomic<bool> gOnUIThread{false};
}  // namespace

extern "C" {

const void* fixture_application() { return Application(); }
const void* fixture_user_interface() { return &ui::UserInterface(); }
bool fixture_is_ui_thread() { return TDispatcher::IsUIThread(); }

// Starts a worker whose blocking call must be served by whoever waits on the UI thread.
void fixture_start_worker() {
  gDone = false;
  gOnUIThread = false;
  gWorker = std::thread([] {
    TDispatcher::CallBlocking([] { gOnUIThread = TDispatcher::IsUIThread(); });
    SignalWaiters([] { gDone = true; });
  });
}

bool fixture_worker_done() { return gDone; }
bool fixture_worker_ran_on_ui_thread() { return gOnUIThread; }
void fixture_join_worker() {
  if (gWorker.joinable()) gWorker.join();
}

// The same, with the plug-in itself waiting inside its call, as a converter would.
bool fixture_run_worker_and_wait(unsigned Milliseconds) {
  fixture_start_worker();
  const bool served = WaitUntil([] { return gDone.load(); }, Milliseconds);
  if (served) fixture_join_worker();
  return served && gOnUIThread;
}
}
