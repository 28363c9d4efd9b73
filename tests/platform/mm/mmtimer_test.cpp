/*
 * Runs the multimedia timer calls against real time: periodic and one-shot ticks, kills from
 * outside and inside a callback, and refused arguments. A test passes the address of a struct on
 * its own stack as the user value, and the callback casts it back and counts there from the
 * timer's thread. The fields are therefore atomic, and the timer must have ended before the struct
 * goes out of scope.
 */
#include "platform/mm/mmtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/syncobjs.h"
#include "tests/support/pump.h"

namespace {

struct Ticks {
  std::atomic<int> count{0};
  std::atomic<UINT> lastId{0};
  std::atomic<bool> onUI{false};
};

void CALLBACK_Count(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* t = reinterpret_cast<Ticks*>(user);
  t->lastId = id;
  if (TDispatcher::IsUIThread()) t->onUI = true;
  // Counted last, so a test that sees the new count also sees that tick's id and thread flag.
  ++t->count;
}

TEST(MMTimerTest, APeriodicTimerTicksAtItsRateOnAThreadOfItsOwn) {
  Ticks t;
  const auto begin = std::chrono::steady_clock::now();
  const UINT id =
      timeSetEvent(20, 0, CALLBACK_Count, reinterpret_cast<DWORD_PTR>(&t), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // 1010 ms hold 50 periods of 20 ms; the 51st tick is due at 1020 ms. The lower bound of 45
  // tolerates a few late ticks.
  std::this_thread::sleep_until(begin + std::chrono::milliseconds(1010));
  const int n = t.count;
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_GE(n, 45);  // 50 periods in a second, on an absolute schedule
  EXPECT_LE(n, 51);
  EXPECT_EQ(t.lastId, id);
  EXPECT_FALSE(t.onUI);
}

TEST(MMTimerTest, NoTickArrivesAfterTheKillReturns) {
  Ticks t;
  const UINT id =
      timeSetEvent(1, 0, CALLBACK_Count, reinterpret_cast<DWORD_PTR>(&t), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  while (t.count < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  // The count is final once the kill has returned; a timer still running would add about 30 ticks
  // during the sleep.
  const int n = t.count;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(t.count, n);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);  // ids are not reused
}

TEST(MMTimerTest, AOneShotTimerTicksOnce) {
  Ticks t;
  const UINT id = timeSetEvent(5, 0, CALLBACK_Count, reinterpret_cast<DWORD_PTR>(&t), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(t.count, 1);
  timeKillEvent(id);
}

struct SelfKill {
  std::atomic<int> count{0};
  std::atomic<UINT> id{0};
};

void CALLBACK_KillSelf(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* s = reinterpret_cast<SelfKill*>(user);
  // A tick after this kill would raise the count to 4 and fail the test.
  if (++s->count == 3) timeKillEvent(id);
}

TEST(MMTimerTest, AKillFromInsideTheCallbackMakesItTheLastTick) {
  SelfKill s;
  const UINT id =
      timeSetEvent(2, 0, CALLBACK_KillSelf, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

void CALLBACK_Blocking(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* t = reinterpret_cast<Ticks*>(user);
  TDispatcher::CallBlocking([t] { t->onUI = true; });
  ++t->count;
}

TEST(MMTimerTest, KillingOnTheUIThreadServesACallbackThatWaitsForIt) {
  Ticks t;
  const UINT id =
      timeSetEvent(1, 0, CALLBACK_Blocking, reinterpret_cast<DWORD_PTR>(&t), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a callback now waits for us
  // Nothing pumps this thread before the call, so the lambda can only run while the kill waits for
  // the callback. A kill that just waited would deadlock.
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  EXPECT_TRUE(t.onUI);
}

TEST(MMTimerTest, RefusedRequests) {
  Ticks t;
  // The user value is 0, which CALLBACK_Count would dereference if a timer were started.
  EXPECT_EQ(timeSetEvent(0, 0, CALLBACK_Count, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(10, 0, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
  TIMECAPS caps{};
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  (void)t;
}

}  // namespace
