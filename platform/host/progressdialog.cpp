/*
 * Keeps progress-bar state from Windows messages and records what a plug-in does to the dialog,
 * without real widgets. Messages to a control arrive in Control, which adds a trace line and
 * updates the stored text or bar; message boxes arrive through OnCall and pumps through Pumped.
 * BeginCall installs the user interface and the pump hook and EndCall removes them, so boxes and
 * pumps are seen between those two. A scripted cancel takes effect in a pump.
 */
#include "platform/host/progressdialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/host/progressids.h"

namespace host {

bool TProgressBarState::Handle(const TMessage& M) {
  switch (M.Msg) {
    case PBM_SETRANGE:
      // Both limits travel in one parameter, minimum in the low word and maximum in the high word:
      // 0x00640000 means 0 to 100.
      Min = static_cast<uint16_t>(M.LParam & 0xFFFF);
      Max = static_cast<uint16_t>((M.LParam >> 16) & 0xFFFF);
      // std::clamp requires low <= high, so a reversed range collapses to its minimum: with 50 to
      // 20 the position becomes 50.
      Pos = std::clamp(Pos, Min, std::max(Min, Max));
      return true;
    case PBM_SETPOS:
      Pos = std::clamp(static_cast<int>(M.WParam), Min, std::max(Min, Max));
      return true;
    case PBM_DELTAPOS:
      // The step is signed; going through intptr_t makes a negative delta move the bar back.
      Pos = std::clamp(Pos + static_cast<int>(static_cast<intptr_t>(M.WParam)), Min,
                       std::max(Min, Max));
      return true;
    default:
      return false;
  }
}

namespace {
const int kAllControls[] = {idFullProgress,    idFullTitle,    idFullPercent,
                            idElapsed,         idEstimate,     idSpeedFactor,
                            idCompactProgress, idCompactTitle, idCompactPercent};

bool IsBar(int Id) { return Id == idFullProgress || Id == idCompactProgress; }
bool IsPercent(int Id) { return Id == idFullPercent || Id == idCompactPercent; }
}  // namespace

TRecordingDialog::TRecordingDialog() {
  for (int id : kAllControls) {
    // The id is captured by value, as one handler serves all the controls and has to know which
    // was addressed.
    FDialog.AddControl(id, [this, id](TMessage& M) { Control(id, M); });
    if (IsBar(id)) FBars.emplace_back(id, TProgressBarState{});
  }
  OnCall = [this](const TCall& Call, TAnswer&) {
    if (Call.Kind == TKind::MessageBox) {
      const bool ours = Call.Owner != 0 && Call.Owner == Handle();
      FTrace.push_back("box " +
                       std::string(ours         ? "dialog"
                                   : Call.Owner ? "other"
                                                : "none") +
                       " " + Call.Caption + ": " + Call.Text);
    }
    return false;
  };
}

TRecordingDialog::~TRecordingDialog() { EndCall(); }

void TRecordingDialog::BeginCall() {
  FInCall = true;
  ui::SetUserInterface(this);
  SetMessagePumpHook([this] { Pumped(); });
}

void TRecordingDialog::EndCall() {
  // The destructor calls this too. The flag makes a second call harmless and keeps a dialog that
  // never began from removing someone else's hook.
  if (!FInCall) return;
  FInCall = false;
  SetMessagePumpHook({});
  ui::SetUserInterface(nullptr);
}

void TRecordingDialog::Control(int Id, TMessage& M) {
  char line[160];
  if (M.Msg == WM_SETTEXT) {
    const char* text = reinterpret_cast<const char*>(M.LParam);
    const std::string t = text ? text : "";
    FTrace.push_back(std::to_string(Id) + " text " + t);
    auto it = std::find_if(FTexts.begin(), FTexts.end(), [&](auto& p) { return p.first == Id; });
    if (it == FTexts.end())
      FTexts.emplace_back(Id, t);
    else
      it->second = t;
    // atoi reads the leading digits, so "37 %" counts as 37. The abort is merely noted here and
    // carried out by the next pump, where a real click would be handled.
    if (IsPercent(Id) && FAbortPercent >= 0 && std::atoi(t.c_str()) >= FAbortPercent)
      FAbortPending = true;
    M.Result = 1;
    return;
  }
  auto bar = std::find_if(FBars.begin(), FBars.end(), [&](auto& p) { return p.first == Id; });
  if (bar != FBars.end() && bar->second.Handle(M)) {
    if (M.Msg == PBM_SETRANGE)
      std::snprintf(line, sizeof line, "%d range %d-%d", Id, bar->second.Min, bar->second.Max);
    else if (M.Msg == PBM_SETPOS)
      std::snprintf(line, sizeof line, "%d pos %d", Id, static_cast<int>(M.WParam));
    else
      std::snprintf(line, sizeof line, "%d delta %d", Id,
                    static_cast<int>(static_cast<intptr_t>(M.WParam)));
    // A pos line shows the value as sent, before clamping, so a position of 120 is visible here
    // although Bar() reports 100.
    FTrace.push_back(line);
    return;
  }
  std::snprintf(line, sizeof line, "%d msg %u %llu %lld", Id, M.Msg,
                static_cast<unsigned long long>(M.WParam), static_cast<long long>(M.LParam));
  FTrace.push_back(line);
}

void TRecordingDialog::Pumped() {
  ++FPumps;
  FTrace.push_back("pump " + std::to_string(FPumps));
  // FPumps is already at least 1 here, so the default FAbortPump of 0 never matches. The flag is
  // set before OnPump, which can therefore see the cancel.
  if (FPumps == FAbortPump || FAbortPending) Abort();
  if (OnPump) OnPump(FPumps);
}

std::string TRecordingDialog::Text(int Id) const {
  for (const auto& [id, t] : FTexts)
    if (id == Id) return t;
  return {};
}

TProgressBarState TRecordingDialog::Bar(int Id) const {
  for (const auto& [id, b] : FBars)
    if (id == Id) return b;
  // An unknown id gives the same state as an untouched bar: 0 to 100, at 0.
  return {};
}

}  // namespace host
