/*
 * Runs small TThread subclasses through their life: start, pause, synchronised calls, termination,
 * kept exceptions and the OnTerminate callback. The second half drives the worker protocol, in
 * which a thread signals that it is ready and then runs one pass for the requests it finds. Tests
 * and workers share atomic counters, and a manual-reset event can hold a worker inside a pass so
 * that requests arrive at a known moment. Calls back to the UI thread depend on that thread
 * waiting or pumping.
 */
#include "platform/rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/syncobjs.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/pump.h"

namespace {

// A worker that counts steps until it is terminated. The doSync and fail flags are plain bools, so
// they must be set before Start.
class TCounter : public TThread {
 public:
  std::atomic<int> steps{0};
  std::atomic<bool> syncOnUi{false};
  bool doSync = false;
  bool fail = false;

 protected:
  void Execute() override {
    if (fail) throw std::runtime_error("worker failed");
    if (doSync) Synchronize([this] { syncOnUi = TDispatcher::IsUIThread(); });
    // CheckPause is both the pause gate and the loop's end: it holds a suspended worker and
    // returns false after Terminate, which leads to the return value 7.
    while (CheckPause()) {
      ++steps;
      Sleep(1);
    }
    SetReturnValue(7);
  }
};

}  // namespace

TEST(ThreadTest, NothingRunsBeforeStart) {
  TCounter t;
  Sleep(10);
  EXPECT_EQ(t.steps, 0);
  EXPECT_TRUE(t.Suspended());
  EXPECT_EQ(t.WaitFor(), 0);  // never started: returns at once
}

TEST(ThreadTest, TerminateEndsTheLoopAndWaitForReturnsTheValue) {
  TCounter t;
  t.Start();
  while (t.steps < 3) Sleep(1);
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_TRUE(t.Finished());
}

TEST(ThreadTest, SuspendHoldsTheWorkerAtThePauseGate) {
  TCounter t;
  t.Start();
  while (t.steps < 2) Sleep(1);
  t.Suspend();
  Sleep(20);
  const int held = t.steps;
  Sleep(30);
  // One step is allowed because the worker may already have passed the gate when it was suspended.
  EXPECT_LE(t.steps - held, 1);
  t.Resume();
  const int resumed = t.steps;
  while (t.steps < resumed + 2) Sleep(1);
  t.Terminate();  // also releases a paused worker
  t.WaitFor();
}

TEST(ThreadTest, SynchronizeFromTheWorkerRunsOnTheUIThreadDuringWaitFor) {
  TCounter t;
  t.doSync = true;
  t.Start();
  // WaitFor on the UI thread must serve the worker's synchronised call.
  std::thread stopper([&] {
    while (!t.syncOnUi) Sleep(1);
    // Terminate comes from a second thread since the UI thread is busy in WaitFor. It is called
    // after the synchronised call has reported back, so the worker's loop cannot end the test
    // early.
    t.Terminate();
  });
  t.WaitFor();
  stopper.join();
  EXPECT_TRUE(t.syncOnUi);
}

TEST(ThreadTest, AnExceptionInExecuteIsKeptAsTheFatalException) {
  TCounter t;
  t.fail = true;
  t.Start();
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(ThreadTest, OnTerminateRunsOnTheUIThreadAndFreeOnTerminateDeletesTheThread) {
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables.
  static std::atomic<int> deleted{0};
  class TSelfFreeing : public TThread {
   public:
    ~TSelfFreeing() override { ++deleted; }

   protected:
    void Execute() override {}
  };
  auto* t = new TSelfFreeing;
  std::atomic<bool> onUi{false};
  t->OnTerminate = [&](TThread*) { onUi = TDispatcher::IsUIThread(); };
  t->SetFreeOnTerminate(true);
  // From here on the thread object may delete itself at any moment, so the test watches the
  // counter and no longer touches t.
  t->Start();
  ASSERT_TRUE(PumpUntil([&] { return deleted.load() == 1; }));
  EXPECT_TRUE(onUi);
}

TEST(ThreadTest, AnExceptionFromOnTerminateGoesToTheApplicationsHandler) {
  class TQuick : public TThread {
   protected:
    void Execute() override {}
  };
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"component error", [] { throw Exception("terminate failed"); }, {"terminate failed"}},
      {"standard error", [] { throw std::runtime_error("bad state"); }, {"bad state"}},
      {"abort is silent", [] { throw EAbort("quiet"); }, {}},
  };
  // Collects what the application would display. An ordinary exception adds its message, while
  // EAbort must leave the list empty.
  std::vector<std::string> shown;
  Application()->OnShowException = [&](const std::string& m) { shown.push_back(m); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    TQuick t;
    t.OnTerminate = [&](TThread*) { c.raise(); };
    t.Start();
    t.WaitFor();  // serves the blocking call that runs OnTerminate
    TDispatcher::ProcessMessages();
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(shown, c.shown);
  }
  Application()->OnShowException = nullptr;
}

namespace {

// A worker on the protocol: counts the passes it entered and ended; a pass waits for
// release, which the test may close to hold the worker inside a pass.
class TPassCounter : public TThread {
 public:
  std::atomic<int> entered{0};
  std::atomic<int> passes{0};
  bool signalReady = true;
  TEvent release{true, true};  // manual reset, open

 protected:
  // Readiness is signalled before the loop, since StartAndWaitReady waits for it. The counters
  // change inside SignalWaiters so that a test blocked in WaitUntil looks at its condition again.
  void Execute() override {
    if (!signalReady) return;
    SignalReady();
    while (AwaitWork()) {
      SignalWaiters([this] { ++entered; });
      release.WaitFor();
      SignalWaiters([this] { ++passes; });
    }
  }
};

}  // namespace

TEST(WorkerProtocolTest, EachRequestRunsAPassAndTerminateEndsAnIdleWorker) {
  TPassCounter w;
  ASSERT_TRUE(w.StartAndWaitReady(5000));
  for (int i = 1; i <= 3; ++i) {
    w.RequestWork();
    // Waiting for the pass to end before the next request keeps requests from folding together, so
    // three requests give exactly three passes.
    ASSERT_TRUE(WaitUntil([&] { return w.passes == i; }, 5000));
  }
  w.TerminateAndWait();
  EXPECT_TRUE(w.Finished());
  EXPECT_EQ(w.passes, 3);
}

TEST(WorkerProtocolTest, RequestsDuringAPassFoldIntoOneMorePass) {
  TPassCounter w;
  ASSERT_TRUE(w.StartAndWaitReady(5000));
  w.release.ResetEvent();
  w.RequestWork();
  // Once entered is 1 the first request has been taken and the worker is held at the closed
  // release event. The five requests that follow therefore fold into one more pass: 1 + 1 = 2, not
  // 6.
  ASSERT_TRUE(WaitUntil([&] { return w.entered == 1; }, 5000));
  for (int i = 0; i < 5; ++i) w.RequestWork();
  w.release.SetEvent();
  ASSERT_TRUE(WaitUntil([&] { return w.passes == 2; }, 5000));
  w.TerminateAndWait();
  EXPECT_EQ(w.passes, 2);
}

TEST(WorkerProtocolTest, AClearedRequestRunsNoPass) {
  TPassCounter w;
  ASSERT_TRUE(w.StartAndWaitReady(5000));
  w.release.ResetEvent();
  w.RequestWork();
  ASSERT_TRUE(WaitUntil([&] { return w.entered == 1; }, 5000));
  w.RequestWork();
  // Withdraws the request made during the held pass. The later request then brings the second
  // pass, and a total of 2 shows that the cleared one did not run.
  w.ClearWorkRequest();
  w.release.SetEvent();
  ASSERT_TRUE(WaitUntil([&] { return w.passes == 1; }, 5000));
  w.RequestWork();
  ASSERT_TRUE(WaitUntil([&] { return w.passes >= 2; }, 5000));
  w.TerminateAndWait();
  EXPECT_EQ(w.passes, 2);  // the cleared request would have made three
}

TEST(WorkerProtocolTest, AWorkerThatEndsWithoutSignallingIsNotWaitedFor) {
  TPassCounter w;
  w.signalReady = false;
  const uint32_t start = timeGetTime();
  EXPECT_FALSE(w.StartAndWaitReady(60000));
  // The unsigned difference stays right even if the millisecond clock wraps between the two
  // readings.
  EXPECT_LT(timeGetTime() - start, 30000u);  // returned when the thread ended
  w.TerminateAndWait();
  EXPECT_EQ(w.passes, 0);
}

TEST(WorkerProtocolTest, TerminateEndsAWorkerThatIsAskedForWork) {
  for (int i = 0; i < 50; ++i) {
    TPassCounter w;
    ASSERT_TRUE(w.StartAndWaitReady(5000));
    // Odd rounds terminate with a request just made, even rounds terminate a worker with nothing
    // to do; repeating this varies where the worker is when the end comes.
    if (i % 2) w.RequestWork();
    w.TerminateAndWait();
    EXPECT_TRUE(w.Finished());
  }
}
