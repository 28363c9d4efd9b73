// Records the events of a control stand-in in order, for the stand-ins' tests.
#pragma once

#include <string>
#include <vector>

#include "platform/activex/controls.h"
#include "tests/support/pump.h"

namespace activextest {

struct TEventLog {
  std::vector<std::string> Kinds;  // "pos", "frame", "end", "fail"
  std::vector<int32_t> Values;     // positions or frames, in order
  std::string Failure;
  int Ends = 0;

  void Position(int32_t V) {
    Kinds.push_back("pos");
    Values.push_back(V);
  }
  void End() {
    Kinds.push_back("end");
    ++Ends;
  }
  void Fail(int32_t, const std::string& Text) {
    Kinds.push_back("fail");
    Failure = Text;
    ++Ends;
  }
  // Waits for the end event of a job.
  bool WaitEnd(int Ms = 60000) {
    return PumpUntil([this] { return Ends > 0; }, Ms);
  }
};

inline void Wire(activex::ICDReader& R, TEventLog& Log) {
  R.OnActPosition = [&Log](int32_t V) { Log.Position(V); };
  R.OnReadComplete = [&Log] { Log.End(); };
  R.OnFailure = [&Log](int32_t C, const std::string& T) { Log.Fail(C, T); };
}

template <typename T>
void WireCodec(T& C, TEventLog& Log) {
  C.OnActFrame = [&Log](int32_t V) { Log.Position(V); };
  C.OnThreadEnded = [&Log] { Log.End(); };
  C.OnFailure = [&Log](int32_t Code, const std::string& Text) { Log.Fail(Code, Text); };
}

// Drains everything already queued, so late events get their chance to show.
inline void Drain() {
  for (int i = 0; i < 20; ++i) TDispatcher::ProcessMessages();
}

}  // namespace activextest
