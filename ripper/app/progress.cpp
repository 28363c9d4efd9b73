// The progress page's and the CD panel's arithmetic; see progress.h.
#include "ripper/app/progress.h"

#include <QStandardPaths>
#include <QString>
#include <cmath>
#include <cstdio>

namespace progress {
namespace {

constexpr double kSecondsADay = 86400;
constexpr double kBytesASecond = 176400;  // 44100 Hz, 2 channels, 2 bytes
// 75 of these make one second at kBytesASecond, which is speed 1.0.
constexpr double kFrameBytes = 2352;

// The seconds of a span within its day, as whole days drop out of the class library's
// time fraction.
double DaySeconds(double Days) {
  // Written as a negation so that a NaN also gives 0.
  if (!(Days > 0)) return 0;
  return (Days - std::floor(Days)) * kSecondsADay;
}

}  // namespace

std::string FormatElapsed(double Days) {
  // Rounded to the millisecond first, so 1 h 2 min 3 s never reads 01:02:02.
  const long ms = std::lround(DaySeconds(Days) * 1000);
  // Rounding can lift a span just under a day to 86400 s; the remainder makes that 00:00:00
  // instead of 24:00:00.
  const long s = (ms / 1000) % 86400;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

TRipTick RipTick(int32_t CurrentSector, int32_t CopyStart, int32_t Maximum, double Now,
                 double TrackStart, double BatchStart, int Mode) {
  TRipTick t;
  t.Frames = CurrentSector - CopyStart;
  // A reader still before the start of the copy counts as no progress.
  if (t.Frames < 0) t.Frames = 0;
  t.FramesText = std::to_string(t.Frames) + "/" + std::to_string(Maximum) + " Frames";
  const double seconds = DaySeconds(Now - TrackStart);
  // 750 frames in one second are 1764000 bytes, so the speed is 10.0.
  const double speed = seconds > 0 ? t.Frames * kFrameBytes / seconds / kBytesASecond : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "Speed: %.1fx", speed);
  t.SpeedText = buf;
  // snprintf follows the locale's decimal sign; the text has no other comma, so "8,5x" safely
  // becomes "8.5x".
  for (char& c : t.SpeedText)
    if (c == ',') c = '.';
  t.ElapsedBatch = "Elapsed Batch Time: " + FormatElapsed(Now - BatchStart);
  t.ElapsedTrack = "Elapsed Track Time: " + FormatElapsed(Now - TrackStart);
  // The product is taken in 64 bits, as 100 times a large frame count can pass 32 bits.
  if (Mode == 0)
    t.EncodePercent = Maximum > 0 ? static_cast<int32_t>(int64_t(t.Frames) * 100 / Maximum) : 0;
  return t;
}

int32_t EncodePercent(int64_t Position, int64_t DataSize) {
  if (DataSize <= 0 || Position <= 0) return 0;
  // Rounds down, so 199 of 200 is 99 and 100 appears only once all the data is done.
  const int64_t p = Position * 100 / DataSize;
  return static_cast<int32_t>(p > 100 ? 100 : p);
}

// In a table of 10, track 0 gives entry 0, track 3 entry 2 and track 12 the last entry, 9.
int32_t PlayIndex(int32_t CurrentTrack, int32_t Count) {
  if (Count <= 0) return -1;
  const int32_t track = CurrentTrack <= 0 ? 1 : CurrentTrack;
  return track > Count ? Count - 1 : track - 1;
}

// The order of Names is the order of preference.
std::string FindProgram(const std::vector<std::string>& Names) {
  for (const std::string& n : Names) {
    const QString path = QStandardPaths::findExecutable(QString::fromStdString(n));
    if (!path.isEmpty()) return path.toStdString();
  }
  return {};
}

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::vector<std::string>& CDPlayerPrograms() {
  static const std::vector<std::string> names = {"kscd", "gnome-cd", "xfce4-cd", "xplaycd"};
  return names;
}

const std::vector<std::string>& VolumeControlPrograms() {
  static const std::vector<std::string> names = {"pavucontrol", "pavucontrol-qt", "kmix",
                                                 "xfce4-mixer", "gnome-alsamixer"};
  return names;
}

}  // namespace progress
