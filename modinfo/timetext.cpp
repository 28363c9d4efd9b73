/*
 * Turns a 32-bit time into a fixed-length English line of local time, using its own name tables so
 * that the locale has no say.
 */
#include "modinfo/timetext.h"

#include <cstdio>
#include <ctime>

namespace kelmaro {

bool FormatTimeText(int32_t Time, char (&Text)[kTimeTextLength + 1]) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Text[0] = 0;
  const time_t t = Time;  // sign-extended: 1901 to 2038
  // localtime_r need not read TZ again by itself.
  tzset();
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  // These values index the name tables, so they are checked first.
  if (tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) return false;
  const int year = tm.tm_year + 1900;
  if (year < 1000 || year > 9999) return false;  // not four digits
  const int n =
      std::snprintf(Text, sizeof Text, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[tm.tm_wday],
                    kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, year);
  // 3+1+3+1+2+1+8+1+4+1 = 25 characters; any other length is refused rather than returned cut.
  if (n != kTimeTextLength) {
    Text[0] = 0;
    return false;
  }
  return true;
}

}  // namespace kelmaro
