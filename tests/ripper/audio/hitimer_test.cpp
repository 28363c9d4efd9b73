/*
 * Runs a periodic timer against the real clock and the real message queue, and mostly judges it by
 * counting the ticks its handler receives. In window mode the ticks wait in the queue until the
 * test thread pumps messages. In thread mode a separate thread produces them and the handler runs
 * on the UI thread or on that thread, depending on the synchronise setting. Several tests stop,
 * rebuild or free the timer at awkward moments and then pump once more, so that a stray tick would
 * show up in the count.
 */
#include "ripper/audio/hitimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/wavein.h"  // both in one unit, as in the main window
#include "tests/support/pump.h"

namespace {

using Clock = std::chrono::steady_clock;

// The condition is false by design, so the pump runs for its full time limit. That gives a late or
// left-over tick the chance to arrive before a count is compared.
void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

TEST(HiTimerTest, TicksAtItsIntervalOnTheUIThread) {
  TMMHiTimer t;
  // A new timer starts out enabled, so without this it would begin ticking as soon as the handler
  // is set, before the start time is taken.
  t.SetEnabled(false);
  t.SetInterval(70);
  std::atomic<int> ticks{0};
  bool offUI = false;
  t.SetOnTimer([&](TObject*) {
    ++ticks;
    if (!TDispatcher::IsUIThread()) offUI = true;
  });
  const auto begin = Clock::now();
  t.SetEnabled(true);
  // The condition ends the run after 2100 ms, and the 3000 ms limit is just a backstop. At 70 ms
  // per interval, 2100 / 70 = 30 ticks are due; the bounds below accept two fewer or one more.
  PumpUntil([&] { return Clock::now() - begin >= std::chrono::milliseconds(2100); }, 3000);
  t.SetEnabled(false);
  EXPECT_GE(ticks, 28);  // 30 intervals in 2.1 s
  EXPECT_LE(ticks, 31);
  EXPECT_FALSE(offUI);
}

TEST(HiTimerTest, ABusyUIThreadGetsAtMostTenQueuedTicks) {
  TMMHiTimer t;
  t.SetInterval(20);
  int ticks = 0;
  t.SetOnTimer([&](TObject*) { ++ticks; });
  // The sleep blocks the same thread that would handle the messages, so ticks can do no more than
  // pile up. Without a cap the single ProcessMessages call below would deliver about 50.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // 50 intervals pass
  TDispatcher::ProcessMessages();
  // Ten were queued; one more may be queued once the first has been handled.
  EXPECT_GE(ticks, 10);
  EXPECT_LE(ticks, 11);
}

TEST(HiTimerTest, DisablingRemovesTheQueuedTicks) {
  TMMHiTimer t;
  t.SetInterval(10);
  int ticks = 0;
  t.SetOnTimer([&](TObject*) { ++ticks; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // About 200 / 10 = 20 intervals have passed with no message handled, so ticks are already queued
  // here. Stopping the source alone would not do: the pump below would still deliver those.
  t.SetEnabled(false);
  PumpFor(100);
  EXPECT_EQ(ticks, 0);
}

TEST(HiTimerTest, NoTickArrivesAfterTheTimerIsFreed) {
  // Atomic because in thread mode without synchronising the handler runs on another thread while
  // this one reads the count.
  std::atomic<int> ticks{0};
  for (TMMCBMode mode : {cmWindow, cmThread}) {
    for (bool sync : {true, false}) {
      auto* t = new TMMHiTimer;
      t->SetInterval(2);
      t->SetCallBackMode(mode);
      t->SetSynchronize(sync);
      t->SetOnTimer([&](TObject*) { ++ticks; });
      // Waits for real ticks first, so that Free meets a timer that is running and not one still
      // starting up.
      PumpUntil([&] { return ticks > 3; });
      t->Free();
      const int n = ticks;
      PumpFor(50);
      EXPECT_EQ(ticks, n) << mode << sync;
      ticks = 0;
    }
  }
}

// TimerID serves as the probe: zero means that no timer runs, and a new non-zero value means that
// it was rebuilt. A running timer needs a handler, a non-zero interval and the enabled state
// together, and the steps take these away one by one.
TEST(HiTimerTest, WhatRebuildsTheTimer) {
  TMMHiTimer t;
  EXPECT_EQ(t.TimerID(), 0u);  // no handler
  t.SetInterval(50);
  t.SetOnTimer([](TObject*) {});
  const uint32_t first = t.TimerID();
  EXPECT_NE(first, 0u);
  t.SetEnabled(true);  // its value already: no restart
  EXPECT_EQ(t.TimerID(), first);
  t.SetOnTimer([](TObject*) {});  // always a restart
  const uint32_t second = t.TimerID();
  EXPECT_NE(second, first);
  t.SetCallBackMode(cmThread);
  EXPECT_NE(t.TimerID(), second);
  EXPECT_NE(t.TimerID(), 0u);
  t.SetInterval(0);
  EXPECT_EQ(t.TimerID(), 0u);
  t.SetInterval(50);
  EXPECT_NE(t.TimerID(), 0u);
  t.SetEnabled(false);
  EXPECT_EQ(t.TimerID(), 0u);
  // Enabled again first, so that the zero below comes from the missing handler and not from the
  // disabled state.
  t.SetEnabled(true);
  t.SetOnTimer(nullptr);
  EXPECT_EQ(t.TimerID(), 0u);
}

TEST(HiTimerTest, ThreadModeRunsTheEventOnTheUIThreadOrOnItsOwn) {
  for (bool sync : {true, false}) {
    SCOPED_TRACE(sync);
    TMMHiTimer t;
    t.SetInterval(5);
    t.SetCallBackMode(cmThread);
    t.SetSynchronize(sync);
    std::atomic<int> ticks{0};
    // Two flags instead of one, so that a run mixing both threads fails as well: one flag must
    // equal sync and the other its opposite.
    std::atomic<bool> onUI{false}, offUI{false};
    t.SetOnTimer([&](TObject*) {
      (TDispatcher::IsUIThread() ? onUI : offUI) = true;
      ++ticks;
    });
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    // The captured locals are declared after the timer and so are destroyed before it. Stopping
    // here keeps the handler from using them after that.
    t.SetEnabled(false);
    EXPECT_EQ(onUI.load(), sync);
    EXPECT_EQ(offUI.load(), !sync);
  }
}

TEST(HiTimerTest, ARebuildOrAFreeInsideTheSynchronisedEventDoesNotDeadlock) {
  TMMHiTimer t;
  t.SetInterval(5);
  t.SetCallBackMode(cmThread);
  t.SetWaitForTerminate(true);
  int ticks = 0;
  t.SetOnTimer([&](TObject*) {
    // The timer's thread is waiting for this event to return, so a rebuild that simply waited for
    // the thread to end would hang. Waiting for five ticks below proves that the rebuilt timer
    // runs on after the second.
    if (++ticks == 2) t.SetInterval(6);  // rebuilds from inside the event
  });
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 5; }));
  t.SetEnabled(false);

  auto* gone = new TMMHiTimer;
  bool freed = false;
  gone->SetInterval(5);
  gone->SetCallBackMode(cmThread);
  gone->SetOnTimer([&](TObject*) {
    if (!freed) {
      // The flag is set before Free, and nothing captured is used after it, so the handler does
      // not rely on the timer outliving that call.
      freed = true;
      gone->Free();
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return freed; }));
  PumpFor(30);

  auto* window = new TMMHiTimer;
  bool freedW = false;
  window->SetInterval(5);
  window->SetOnTimer([&](TObject*) {
    if (!freedW) {
      freedW = true;
      window->Free();
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return freedW; }));
  PumpFor(30);
}

// A handler that runs a message loop (a message box) gets ticks inside it; freeing the
// timer once the loop is over must still find the window and the timer intact.
TEST(HiTimerTest, AFreeAfterANestedTickInsideTheEvent) {
  auto* t = new TMMHiTimer;
  t->SetInterval(5);
  int depth = 0, nested = 0, ticks = 0;
  bool freed = false;
  t->SetOnTimer([&](TObject*) {
    ++ticks;
    if (freed) return;
    // The first tick raises depth to 1 and pumps. A tick arriving inside that pump sees depth 1,
    // counts itself as nested and returns, which ends the pump and lets the outer tick free the
    // timer.
    if (depth > 0) {
      ++nested;
      return;
    }
    ++depth;
    PumpUntil([&] { return nested > 0; }, 2000);
    --depth;
    freed = true;
    t->Free();
  });
  ASSERT_TRUE(PumpUntil([&] { return freed; }));
  EXPECT_GE(nested, 1);
  const int n = ticks;
  PumpFor(30);
  EXPECT_EQ(ticks, n);
}

// Rebuilds at random moments while the thread delivers ticks: no tick after a stop, no
// thread left behind, nothing touched after the timer is gone.
TEST(HiTimerTest, RandomRebuildsWhileTicking) {
  // The fixed seed repeats the same sequence of choices in each run, although the thread timing
  // still varies.
  std::mt19937 rng(99);
  std::atomic<int> ticks{0};
  for (int run = 0; run < 200; ++run) {
    auto* t = new TMMHiTimer;
    t->SetInterval(1);
    t->SetCallBackMode(rng() % 2 ? cmThread : cmWindow);
    t->SetSynchronize(rng() % 2 == 0);
    t->SetOnTimer([&](TObject*) { ++ticks; });
    for (int step = 0; step < 3; ++step) {
      // Pumps for 0 to 2.999 ms against an interval of 1 to 3 ms, so the change below may fall
      // before, during or after a tick.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 3000);
      while (std::chrono::steady_clock::now() < until) TDispatcher::ProcessMessages();
      switch (rng() % 3) {
        case 0:
          t->SetEnabled(!t->GetEnabled());
          break;
        case 1:
          t->SetInterval(1 + static_cast<int32_t>(rng() % 3));
          break;
        default:
          t->SetSynchronize(!t->GetSynchronize());
          break;
      }
    }
    t->Free();
    const int n = ticks;
    TDispatcher::ProcessMessages();
    EXPECT_EQ(ticks, n);
  }
}

TEST(HiTimerTest, CallbackModeIsRefusedWithItsMessage) {
  std::string caption, text;
  TMMHiTimer::MessageBox = [&](const std::string& c, const std::string& t) {
    caption = c;
    text = t;
  };
  TMMHiTimer t;
  t.SetCallBackMode(cmCallback);
  // The hook is static and captures two locals of this test, so it is cleared before they go out
  // of scope.
  TMMHiTimer::MessageBox = nullptr;
  EXPECT_EQ(t.GetCallBackMode(), cmWindow);
  EXPECT_EQ(caption, "TMMHiTimer");
  EXPECT_EQ(text,
            "\"CallBacks\" are called at interrupt time !\n\r"
            "This is currently only supported under Windows 95");
}

// Other tests lean on these values: with the timer enabled and in window mode from the start,
// setting a handler is enough to make it tick.
TEST(HiTimerTest, Defaults) {
  TMMHiTimer t;
  EXPECT_EQ(t.GetInterval(), 1000);
  EXPECT_TRUE(t.GetEnabled());
  EXPECT_EQ(t.GetCallBackMode(), cmWindow);
  EXPECT_EQ(t.GetPriority(), tpNormal);
  EXPECT_TRUE(t.GetSynchronize());
  EXPECT_FALSE(t.GetWaitForTerminate());
}

}  // namespace
