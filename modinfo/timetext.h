// The time as the jukebox shows it: the C library's asctime text with a zero-padded day,
// in English whatever the locale, in local time after the TZ in force now.
#pragma once

#include <cstdint>

namespace kelmaro {

constexpr int kTimeTextLength = 25;

// "Thu Jan 01 00:00:00 1970\n" and its terminator into Text; false, with Text empty, when the
// time has no local time. Times before 1970 are formatted too.
bool FormatTimeText(int32_t Time, char (&Text)[kTimeTextLength + 1]);

}  // namespace kelmaro
