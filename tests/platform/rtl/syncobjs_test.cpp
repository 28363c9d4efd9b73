/*
 * Checks events and condition waits: how a wait consumes an auto-reset event, how a manual-reset
 * one stays set, and what index or timeout a wait on several events reports. The TEvent
 * constructor takes manual reset first and the initial state second. Short timeouts stand for
 * waits that must fail, long ones for waits another thread ends.
 */
#include "platform/rtl/syncobjs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(EventTest, AutoResetReleasesOneWaitAndClears) {
  TEvent e(false, true);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
  TEvent e(true, false);
  e.SetEvent();
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  e.ResetEvent();
  EXPECT_EQ(e.WaitFor(5), wrTimeout);
}

TEST(EventTest, WaitForAnyPrefersTheLowestIndex) {
  TEvent terminate(false, true), work(false, true);
  EXPECT_EQ(WaitForMultipleObjects({&terminate, &work}, false, INFINITE), WAIT_OBJECT_0);
  // The first wait consumed terminate, so index 1 is the lowest one still set; after this wait
  // neither is set and the third times out.
  EXPECT_EQ(WaitForMultipleObjects({&terminate, &work}, false, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects({&terminate, &work}, false, 5), WAIT_TIMEOUT);
}

TEST(EventTest, WaitAllNeedsEveryEvent) {
  TEvent a(false, true), b(false, false);
  EXPECT_EQ(WaitForMultipleObjects({&a, &b}, true, 5), WAIT_TIMEOUT);
  EXPECT_TRUE(a.IsSet());  // not consumed by the failed wait
  b.SetEvent();
  EXPECT_EQ(WaitForMultipleObjects({&a, &b}, true, 5), WAIT_OBJECT_0);
  EXPECT_FALSE(a.IsSet());
}

TEST(EventTest, AWaitEndsWhenAnotherThreadSetsTheEvent) {
  TEvent e(false, false);
  std::thread t([&] {
    Sleep(20);
    e.SetEvent();
  });
  EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
  t.join();
}

TEST(EventTest, EachAutoResetSetWakesExactlyOneOfManyWaiters) {
  TEvent e(false, false);
  std::atomic<int> woken{0};
  std::thread a([&] {
    if (e.WaitFor(300) == wrSignaled) ++woken;
  });
  std::thread b([&] {
    if (e.WaitFor(300) == wrSignaled) ++woken;
  });
  Sleep(20);
  // One set satisfies one wait, so the other thread runs into its 300 ms timeout and woken stays
  // at 1.
  e.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(woken, 1);
}

TEST(WaitUntilTest, ConditionChangedUnderSignalWaitersEndsTheWait) {
  bool ready = false;
  std::thread t([&] {
    Sleep(10);
    // The flag is a plain bool, so it is changed inside the callable given to SignalWaiters rather
    // than before the call.
    SignalWaiters([&] { ready = true; });
  });
  EXPECT_TRUE(WaitUntil([&] { return ready; }, 5000));
  t.join();
  EXPECT_FALSE(WaitUntil([] { return false; }, 5));
}
