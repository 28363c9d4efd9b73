// The arithmetic of the progress page and the CD panel: one tick of the rip chain's
// timer, the encoding percentage of a conversion, the play display's digits and the
// table entry the play button starts. No widgets; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace progress {

// Times are days since any fixed point, like the class library's date-time values.
struct TRipTick {
  int32_t Frames = 0;          // extracted of the current track
  std::string FramesText;      // "%d/%d Frames"
  std::string SpeedText;       // "Speed: %.1fx"
  std::string ElapsedTrack;    // "Elapsed Track Time: hh:mm:ss"
  std::string ElapsedBatch;    // "Elapsed Batch Time: hh:mm:ss"
  int32_t EncodePercent = -1;  // mode 0 only: the extraction in per cent; else -1
};

// CurrentSector and CopyStart are the reader's, Maximum the extraction gauge's maximum,
// Mode the batch's mode. No division by zero: no time or no maximum gives 0.
TRipTick RipTick(int32_t CurrentSector, int32_t CopyStart, int32_t Maximum, double Now,
                 double TrackStart, double BatchStart, int Mode);

// "hh:mm:ss" of a span in days; whole days drop out, a negative span reads 00:00:00.
std::string FormatElapsed(double Days);

// The integer per cent of Position in DataSize; 0 without data, at most 100.
int32_t EncodePercent(int64_t Position, int64_t DataSize);

// The 0-based table entry that shows track CurrentTrack (1-based; 0 or less is track 1),
// within a table of Count entries; -1 for an empty table.
int32_t PlayIndex(int32_t CurrentTrack, int32_t Count);

// The first of Names that is an executable program on PATH, as a full path; empty for
// none.
std::string FindProgram(const std::vector<std::string>& Names);

// The programs that stand in for the Windows CD player and volume control, in the order
// they are looked for.
const std::vector<std::string>& CDPlayerPrograms();
const std::vector<std::string>& VolumeControlPrograms();

}  // namespace progress
