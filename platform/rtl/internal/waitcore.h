// Private to platform/rtl: the lock and condition shared by every wait, and the queue of
// blocking calls that waits on the UI thread serve.
#pragma once

#include <condition_variable>
#include <mutex>

namespace rtl_internal {

struct WaitCore {
  std::mutex mutex;
  std::condition_variable cv;
};

WaitCore& Core();

// On the UI thread, with the core lock held: runs every pending blocking call (the lock
// is released while each runs). Returns true when at least one ran.
bool ServeBlockingCalls(std::unique_lock<std::mutex>& lock);

}  // namespace rtl_internal
