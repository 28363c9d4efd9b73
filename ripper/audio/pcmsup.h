// In-place PCM helpers: volume scaling and the search for a level crossing. Plain
// functions, callable from any thread.
#pragma once

#include <cstdint>

#include "platform/mm/mmsystem.h"

// Scales PCM samples in place; gains are fixed point with 16384 as 1.0. Returns true
// when at least one value had to be limited. Non-PCM data is left alone. A trailing
// partial frame is left as it is.
bool PCMScaleVolume(const WAVEFORMATEX* pwfx, void* Data, int32_t ByteCount, int32_t LeftGain,
                    int32_t RightGain);

// Byte offset of the second sample of the first pair that crosses Level (percent):
// Mode 1 up flank, 2 down flank (0: none). Channel 0 tests both (left first), 1 the
// left, 2 the right; mono data ignores it. -1 when there is no crossing.
int32_t FindTriggerPoint(const WAVEFORMATEX* pwfx, const void* Data, int32_t ByteCount,
                         int32_t Level, int32_t Mode, int32_t Channel);
