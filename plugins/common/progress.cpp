/*
 * Moves the progress controls of the host's dialog and tells the conversion loop when to stop.
 * Step turns byte counts into a percentage, and ShowPercent updates the controls if that number
 * has changed. Elapsed time, estimate and speed factor therefore date from the last change, and
 * stay readable afterwards.
 */
#include "plugins/common/progress.h"

#include <cstdio>

#include "platform/host/progressids.h"
#include "platform/win/dialogs.h"

namespace plugin {

TProgress::TProgress(const TFrameConfig& Config, HWND Dialog, bool Compact, const int32_t* Abort)
    : FConfig(Config), FDialog(Dialog), FCompact(Compact), FAbort(Abort) {}

int TProgress::Bar() const { return FCompact ? host::idCompactProgress : host::idFullProgress; }

void TProgress::Start(const char* Title) {
  const HWND bar = GetDlgItem(FDialog, Bar());
  if (FConfig.SetsRange) SendMessage(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendMessage(bar, PBM_SETPOS, 1, 0);
  SetDlgItemText(FDialog, FCompact ? host::idCompactTitle : host::idFullTitle, Title);
  if (FConfig.ZeroPercentText)
    SetDlgItemText(FDialog, FCompact ? host::idCompactPercent : host::idFullPercent, "0 %");
  FStart = Now();
}

uint16_t TProgress::Percentage(uint32_t Done, uint32_t Total) {
  // Below one KiB the whole-KiB divisor is 0: count bytes instead.
  if (Total < 1024) return static_cast<uint16_t>(Total ? uint64_t{Done} * 100 / Total : 100);
  // Dividing to KiB first keeps the product within 32 bits. 5000 of 10000 bytes gives 4 * 100 / 9
  // = 44.
  return static_cast<uint16_t>((Done / 1024) * 100 / (Total / 1024));
}

bool TProgress::Step(uint32_t Done, uint32_t Total) { return StepPercent(Percentage(Done, Total)); }

bool TProgress::StepPercent(uint16_t p) {
  ShowPercent(p);
  // Pumped before the flag is read, so an abort raised by a message handled here counts in this
  // same step.
  dispatch_pending_messages(FDialog);
  return AbortRequested();
}

void TProgress::ShowPercent(uint16_t p) {
  if (p != FLast) {
    // A relative move, negative when the percentage falls; the cast through intptr_t carries the
    // sign into the unsigned message parameter.
    SendMessage(GetDlgItem(FDialog, Bar()), PBM_DELTAPOS,
                static_cast<uintptr_t>(static_cast<intptr_t>(int{p} - int{FLast})), 0);
    FLast = p;
    char text[32];
    std::snprintf(text, sizeof text, "%u %%", unsigned{p});
    FElapsed = std::difftime(Now(), FStart);
    const unsigned s = static_cast<unsigned>(FElapsed);
    if (FCompact) {
      SetDlgItemText(FDialog, host::idCompactPercent, text);
    } else {
      SetDlgItemText(FDialog, host::idFullPercent, text);
      char t[32];
      std::snprintf(t, sizeof t, "%u:%02u", s / 60, s % 60);
      SetDlgItemText(FDialog, host::idElapsed, t);
      if (p != 0) {  // no estimate from 0 %
        // The projected total time, not the time left: 30 s at 25 % gives 120 s, shown as 2:00.
        FEstimate = static_cast<int>(s * 100u / p);
        const unsigned e = static_cast<unsigned>(FEstimate);
        std::snprintf(t, sizeof t, "%u:%02u", e / 60, e % 60);
        SetDlgItemText(FDialog, host::idEstimate, t);
      }
      if (FConfig.SpeedFactor && FAudioSeconds > 0) {  // no factor over no audio
        // Estimated total time over audio length: 120 s for 240 s of audio gives 0.5, so below 1
        // is faster than playback.
        FSpeed = FEstimate / FAudioSeconds;
        std::snprintf(t, sizeof t, "%3.1f", FSpeed);
        SetDlgItemText(FDialog, host::idSpeedFactor, t);
      }
    }
  }
}

}  // namespace plugin
