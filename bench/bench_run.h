// One run of a chain driven by a trigger in a benchmark program: exceptions the
// application shows go to stderr and fail the run, and the trigger closes when it stops.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/trigger.h"

class TBenchRun {
 public:
  explicit TBenchRun(TMMTrigger& Trigger) : FTrigger(Trigger) {
    Application()->OnShowException = [this](const std::string& m) {
      std::fprintf(stderr, "%s\n", m.c_str());
      FFailed = true;
    };
    FTrigger.OnStop = [this](TObject*) { FTrigger.Close(); };
    FTrigger.OnClose = [this](TObject*) { FClosed = true; };
  }
  TBenchRun(const TBenchRun&) = delete;
  TBenchRun& operator=(const TBenchRun&) = delete;

  // Serves the messages until the trigger has closed; false when an exception was shown.
  bool Wait() {
    while (!FClosed) {
      TDispatcher::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return !FFailed;
  }

 private:
  TMMTrigger& FTrigger;
  bool FFailed = false;
  bool FClosed = false;
};
