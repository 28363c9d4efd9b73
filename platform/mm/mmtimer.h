// Multimedia timers: periodic and one-shot callbacks on a timer thread of their own,
// and the resolution calls, which are no-ops here (the clock already has 1 ms).
//
// Each timer runs its callback on its own thread, on an absolute schedule (no drift).
// A timer that falls more than a period behind drops the missed ticks instead of
// bursting. timeKillEvent returns only when no callback of that timer runs or will
// run, unless it is called from inside that timer's callback; then it returns at once
// and the callback in progress is the last. Timer ids are never reused.
#pragma once

#include <cstdint>

#include "platform/mm/mmsystem.h"

using UINT = uint32_t;
using DWORD_PTR = uintptr_t;

using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                DWORD_PTR dw2);

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;  // TIMERR_BASE + 1

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};

// The periods this layer supports: 1 ms to 1000000 ms.
MMRESULT timeGetDevCaps(TIMECAPS* ptc, UINT cbtc);
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);

// Starts a timer that calls fptc (id, 0, dwUser, 0, 0) after uDelay ms, and then every
// uDelay ms with TIME_PERIODIC. Returns the timer id, or 0 when the delay is outside
// the supported periods or no thread can be started. uResolution is ignored.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK fptc, DWORD_PTR dwUser,
                  UINT fuEvent);

// Stops the timer (see above). TIMERR_NOCANDO for an unknown or already killed id.
MMRESULT timeKillEvent(UINT uTimerID);
