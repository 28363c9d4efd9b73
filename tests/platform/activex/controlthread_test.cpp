/*
 * Runs jobs on a control's worker thread and checks what reaches the thread that owns the control.
 * A job body queues events with Post and returns a closure that acts as its end event. Both run
 * while the test pumps the dispatcher, so plain counters and vectors suffice, and only a flag set
 * in the job body itself is atomic. A stopped, replaced or destroyed job must deliver nothing
 * more.
 */
#include "platform/activex/controlthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/syncobjs.h"
#include "tests/support/pump.h"

namespace {

using activex::TControlThread;
using activex::TJobContext;

TEST(ControlThreadTest, EventsArriveInOrderAndTheEndComesLast) {
  TControlThread t;
  std::vector<int> seen;
  bool ended = false;
  t.StartJob(
      [&](TJobContext& Job) -> std::function<void()> {
        for (int i = 1; i <= 50; ++i) Job.Post([&seen, i] { seen.push_back(i); });
        return [&] { ended = true; };
      },
      nullptr);
  // Holds even if the worker has already finished: Running turns false with the delivery of the
  // end event, and nothing has been pumped yet.
  EXPECT_TRUE(t.Running());
  ASSERT_TRUE(PumpUntil([&] { return ended; }));
  EXPECT_FALSE(t.Running());
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i + 1);
}

TEST(ControlThreadTest, StopDropsQueuedEventsAndTheEnd) {
  TControlThread t;
  std::atomic<bool> posted{false};
  int events = 0, ends = 0;
  t.StartJob(
      [&](TJobContext& Job) -> std::function<void()> {
        for (int i = 0; i < 10; ++i) Job.Post([&] { ++events; });
        // Set after the tenth Post, so the stop below is sure to meet queued events.
        SignalWaiters([&] { posted = true; });
        while (!Job.Cancelled()) Sleep(1);
        return [&] { ++ends; };
      },
      nullptr);
  ASSERT_TRUE(WaitUntil([&] { return posted.load(); }, 5000));
  t.StopJob();  // the ten events are queued, none delivered yet
  EXPECT_FALSE(t.Running());
  // Gives an event that survived the stop its chance to run; without pumping, the zero counts
  // would prove nothing.
  for (int i = 0; i < 20; ++i) TDispatcher::ProcessMessages();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(ends, 0);
}

TEST(ControlThreadTest, EndHandlerMayStartTheNextJob) {
  TControlThread t;
  int done = 0;
  std::function<void()> next;
  next = [&] {
    t.StartJob(
        [&](TJobContext&) -> std::function<void()> {
          return [&] {
            // Restarts from inside the delivery of the previous end event. Ends 1 to 4 start
            // another job and the fifth does not, so five jobs run.
            if (++done < 5) next();
          };
        },
        nullptr);
  };
  next();
  ASSERT_TRUE(PumpUntil([&] { return done == 5 && !t.Running(); }));
  EXPECT_EQ(done, 5);
}

TEST(ControlThreadTest, StopWhenIdleIsHarmlessAndStartStopLoopEndsCleanly) {
  TControlThread t;
  t.StopJob();
  int ends = 0;
  for (int i = 0; i < 200; ++i) {
    t.StartJob(
        [&](TJobContext& Job) -> std::function<void()> {
          Job.Post([] {});
          return [&] { ++ends; };
        },
        nullptr);
    // Odd rounds stop the job explicitly; even rounds leave it for the next StartJob to replace.
    if (i % 2) t.StopJob();
  }
  ASSERT_TRUE(PumpUntil([&] { return !t.Running(); }));
  // Only the last job may end: every earlier one was stopped by the next start.
  EXPECT_LE(ends, 1);
}

TEST(ControlThreadTest, AJobThatRaisesEndsInItsFailure) {
  TControlThread t;
  std::string failure;
  int ends = 0;
  t.StartJob(
      [](TJobContext&) -> std::function<void()> { throw std::runtime_error("out of memory"); },
      [&](const std::string& Message) -> std::function<void()> {
        // Message is captured by value because the closure runs after the failure handler has
        // returned.
        return [&, Message] {
          failure = Message;
          ++ends;
        };
      });
  ASSERT_TRUE(PumpUntil([&] { return ends > 0; }));
  for (int i = 0; i < 20; ++i) TDispatcher::ProcessMessages();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(failure, "out of memory");
}

TEST(ControlThreadTest, DestructionStopsARunningJob) {
  int ends = 0;
  {
    TControlThread t;
    t.StartJob(
        [&](TJobContext& Job) -> std::function<void()> {
          while (!Job.Cancelled()) Sleep(1);
          return [&] { ++ends; };
        },
        nullptr);
  }
  for (int i = 0; i < 20; ++i) TDispatcher::ProcessMessages();
  EXPECT_EQ(ends, 0);
}

}  // namespace
