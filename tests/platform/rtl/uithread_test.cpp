/*
 * Checks that the UI-thread assertion passes on the UI thread and aborts elsewhere with the
 * operation's name in its message. The aborting cases run as death tests in a child process, so
 * the test program itself goes on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/dispatcher.h"

namespace {

// Runs Body on a worker thread and joins it.
template <class F>
void OnWorker(F Body) {
  std::thread(Body).join();
}

}  // namespace

TEST(UIThreadAssertionTest, PassesOnTheUIThread) {
  AssertUIThread("TSample::Open");
  ASSERT_UI_THREAD();
}

TEST(UIThreadAssertionDeathTest, AbortsOffTheUIThreadNamingTheOperation) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(OnWorker([] { AssertUIThread("TSample::Open"); }),
               "TSample::Open: runs on the UI thread only");
}

TEST(UIThreadAssertionDeathTest, MarkedOperationAbortsOffTheUIThreadInCheckedBuilds) {
  if (!kUIThreadChecks) GTEST_SKIP() << "UI-thread checks are off in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(OnWorker([] { THiddenWindow w([](TMessage&) {}); }), "THiddenWindow");
  EXPECT_DEATH(OnWorker([] { TDispatcher::ProcessMessages(); }), "ProcessMessages");
}
