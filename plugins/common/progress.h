// Progress towards the host's dialog during one call: the start (bar, title) and one step
// of the conversion loop (percentage, times, speed factor, the pump, the abort flag).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/rtl/dispatcher.h"
#include "plugins/common/frame.h"

namespace plugin {

class TProgress {
 public:
  // Compact: the dialog's compact variant. Abort: the host's flag (read only; may be null).
  TProgress(const TFrameConfig& Config, HWND Dialog, bool Compact, const int32_t* Abort);

  // Progress start: bar range (where the library sets it) and position 1, the title, and
  // for ondel "0 %"; records the start time.
  void Start(const char* Title);
  // One step of a loop over bytes of the source: Done of Total. True when the host asks
  // to abort.
  bool Step(uint32_t Done, uint32_t Total);
  // The same with a percentage the library computes itself (decoders).
  bool StepPercent(uint16_t Percent);
  // The controls' update of a step without its pump and abort test (for loops that pump
  // in another order).
  void ShowPercent(uint16_t Percent);
  // Records the start time again (where the conversion starts after the progress start).
  void RestartClock() { FStart = Now(); }

  // Where a speed factor is shown: the audio length in seconds.
  void SetAudioSeconds(double Seconds) { FAudioSeconds = Seconds; }

  // Of the last update: elapsed whole seconds, the estimate, the speed factor (0 when
  // there is no audio length).
  unsigned ElapsedSeconds() const { return static_cast<unsigned>(FElapsed); }
  int EstimatedSeconds() const { return FEstimate; }
  double SpeedFactor() const { return FSpeed; }
  uint16_t LastPercent() const { return FLast; }
  bool AbortRequested() const { return FAbort && *FAbort != 0; }

  // The percentage of a step: whole KiB of Done per whole KiB of Total.
  static uint16_t Percentage(uint32_t Done, uint32_t Total);

 private:
  int Bar() const;

  const TFrameConfig& FConfig;
  HWND FDialog;
  bool FCompact;
  const int32_t* FAbort;
  std::time_t FStart = 0;
  uint16_t FLast = 0;
  double FElapsed = 0;
  int FEstimate = 0;
  double FAudioSeconds = 0;
  double FSpeed = 0;
};

}  // namespace plugin
