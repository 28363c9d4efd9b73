/*
 * Maps a Windows priority class and thread priority to one Linux nice value and sets it for the
 * calling thread. The class is stored once for the process, the thread priority once per thread;
 * NiceValueFor combines them and Apply hands the result to the kernel. Both setters store a new
 * setting only after Apply succeeds, so a refused change leaves the getters as they were.
 */
#include "platform/win/priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>

namespace {

HANDLE const kProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HANDLE const kThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

std::atomic<DWORD> gClass{NORMAL_PRIORITY_CLASS};
thread_local int tThreadPriority = THREAD_PRIORITY_NORMAL;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool HasCapSysNice() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
    return caps & (1ull << 23);  // CAP_SYS_NICE
  }
  return false;
}

// Whether a thread at nice value From may go to To afterwards (lower values need a right).
bool MayReach(int From, int Nice) {
  if (Nice >= From) return true;
  if (HasCapSysNice()) return true;
  rlimit lim{};
  if (getrlimit(RLIMIT_NICE, &lim) != 0) return false;
  // The limit counts down from 20: a limit of 30 allows nice values to -10, and 0 allows no
  // lowering at all.
  const long long lowest = 20 - static_cast<long long>(lim.rlim_cur);
  return lim.rlim_cur == RLIM_INFINITY || Nice >= lowest;
}

bool Apply(DWORD Class, int ThreadPriority) {
  const int target = NiceValueFor(Class, ThreadPriority);
  const int now = CurrentNiceValue();
  // A drop in priority is refused when the thread could not return to normal. Without rights the
  // idle class (15) fails, because going from 15 back to 0 lowers the nice value.
  if (target > now &&
      !MayReach(target, NiceValueFor(NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL)))
    return false;  // could not be undone
  if (target != now && setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), target) != 0)
    return false;
  return true;
}

int ClassBase(DWORD Class) {
  switch (Class) {
    case IDLE_PRIORITY_CLASS:
      return 15;
    case HIGH_PRIORITY_CLASS:
      return -10;
    case REALTIME_PRIORITY_CLASS:
      return -20;
    default:
      return 0;
  }
}

bool KnownClass(DWORD Class) {
  return Class == IDLE_PRIORITY_CLASS || Class == NORMAL_PRIORITY_CLASS ||
         Class == HIGH_PRIORITY_CLASS || Class == REALTIME_PRIORITY_CLASS;
}

}  // namespace

HANDLE GetCurrentProcess() { return kProcess; }
HANDLE GetCurrentThread() { return kThread; }

int NiceValueFor(DWORD PriorityClass, int ThreadPriority) {
  if (ThreadPriority == THREAD_PRIORITY_IDLE) return 19;
  if (ThreadPriority == THREAD_PRIORITY_TIME_CRITICAL) return -20;
  // A higher thread priority means a lower nice value, hence the subtraction: the high class (-10)
  // with priority 2 gives -12, and the realtime class gives -22, clamped to -20.
  return std::clamp(ClassBase(PriorityClass) - ThreadPriority, -20, 19);
}

int CurrentNiceValue() {
  // -1 is a valid nice value, so only errno shows a failure, and it must be cleared first.
  errno = 0;
  const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()));
  return errno ? 0 : n;
}

bool SetPriorityClass(HANDLE Process, DWORD PriorityClass) {
  // An unknown class has to stop here, since ClassBase would treat it as normal.
  if (Process != kProcess || !KnownClass(PriorityClass)) return false;
  if (!Apply(PriorityClass, tThreadPriority)) return false;
  gClass = PriorityClass;
  return true;
}

DWORD GetPriorityClass(HANDLE Process) { return Process == kProcess ? gClass.load() : 0; }

bool SetThreadPriority(HANDLE Thread, int Priority) {
  if (Thread != kThread || Priority < THREAD_PRIORITY_IDLE ||
      Priority > THREAD_PRIORITY_TIME_CRITICAL)
    return false;
  if (!Apply(gClass, Priority)) return false;
  tThreadPriority = Priority;
  return true;
}

int GetThreadPriority(HANDLE Thread) { return Thread == kThread ? tThreadPriority : 0; }
