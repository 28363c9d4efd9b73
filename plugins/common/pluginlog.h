// The optional log file of a call: a start line when the call begins and, at the normal
// end only, an end line (after an abort first "Operation canceled by user"). A log that
// can't be opened is no failure: the call goes on without it.
#pragma once

#include <cstdio>

#include "plugins/common/frame.h"
#include "plugins/common/settings.h"

namespace plugin {

class TPluginLog {
 public:
  explicit TPluginLog(const TFrameConfig& Config) : FConfig(Config) {}
  ~TPluginLog() { Close(); }
  TPluginLog(const TPluginLog&) = delete;
  TPluginLog& operator=(const TPluginLog&) = delete;

  // Opens the log named by the record (when it asks for one) and writes the start line.
  void Start(const TSettingsView& Settings, const char* Source);
  // The end line: elapsed seconds and speed factor of the last progress update.
  void End(bool Canceled, unsigned ElapsedSeconds, double SpeedFactor);
  // Closes without an end line.
  void Close();
  bool IsOpen() const { return FFile != nullptr; }

 private:
  const TFrameConfig& FConfig;
  std::FILE* FFile = nullptr;
};

}  // namespace plugin
