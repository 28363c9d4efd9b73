// Process priority classes and thread priorities over the Linux nice value.
//
// Linux keeps one nice value a thread, so a class and a thread priority fall onto one value
// for the calling thread: the class gives a base (idle 15, normal 0, high -10, realtime
// -20), the thread priority a step from it (lowest +2 ... highest -2; idle is 19 and time
// critical -20 whatever the class). A class set here applies to the calling thread only.
//
// An unprivileged process can lower its priority but not raise it again, so a change that
// lowers the priority is made only when the thread could come back to normal (nice 0)
// afterwards: with CAP_SYS_NICE, or an RLIMIT_NICE that allows it. Otherwise, like every
// change the system refuses, it does nothing and returns false. Any thread.
#pragma once

#include <cstdint>

using HANDLE = void*;
using DWORD = uint32_t;

constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Pseudo handles of the calling process and thread.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

bool SetPriorityClass(HANDLE Process, DWORD PriorityClass);
DWORD GetPriorityClass(HANDLE Process);
bool SetThreadPriority(HANDLE Thread, int Priority);
int GetThreadPriority(HANDLE Thread);

// The nice value that a class and a thread priority give.
int NiceValueFor(DWORD PriorityClass, int ThreadPriority);
// The calling thread's nice value now.
int CurrentNiceValue();
