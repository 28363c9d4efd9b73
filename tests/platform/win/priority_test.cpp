// Priority classes and thread priorities fall onto the calling thread's nice value.
#include "platform/win/priority.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Priority, ClassAndThreadPriorityGiveOneNiceValue) {
  struct {
    DWORD cls;
    int prio;
    int nice;
  } rows[] = {
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL, 0},
      {IDLE_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST, 17},
      {IDLE_PRIORITY_CLASS, THREAD_PRIORITY_IDLE, 19},
      {HIGH_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST, -12},
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_IDLE, 19},
      {IDLE_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST, 13},
      {REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST, -20},
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_TIME_CRITICAL, -20},
  };
  for (const auto& r : rows)
    EXPECT_EQ(NiceValueFor(r.cls, r.prio), r.nice) << r.cls << " " << r.prio;
}

// On a thread of its own, so the test program's thread keeps its value. The program may
// start at any nice value (under nice): what a refusal leaves is measured from there, and
// the normal class and priority are nice 0 whatever the start.
TEST(Priority, ChangesApplyToTheCallingThreadAndComeBack) {
  std::thread([] {
    const int start = CurrentNiceValue();
    const int normal = NiceValueFor(NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL);
    const bool lowered = SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
    if (lowered) {
      EXPECT_EQ(CurrentNiceValue(), 15);
      EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), IDLE_PRIORITY_CLASS);
      EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
      EXPECT_EQ(CurrentNiceValue(), 19);
      EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
      EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
    } else {
      EXPECT_EQ(CurrentNiceValue(), start);  // refused as a whole: it could not be undone
    }
    EXPECT_EQ(CurrentNiceValue(), lowered ? normal : start);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 99));
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x1234));
    EXPECT_FALSE(SetPriorityClass(GetCurrentThread(), NORMAL_PRIORITY_CLASS));
  }).join();
}

}  // namespace
