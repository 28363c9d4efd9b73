// The frame that every converter plug-in shares: the call's result codes, the per-library
// departures, the message pump, the error box, the priority raise and the time source.
// Progress is in progress.h, the log in pluginlog.h, the settings record in settings.h.
//
// A call runs on the host's UI thread from start to end; the host's dialog code runs only
// inside dispatch_pending_messages. Nothing here outlives a call except the time source.
//
// Adding a converter: make plugins/<name>/ with the export in one file,
//   PLUGIN_EXPORT int32_t do_xxx(HWND Dialog, const char* Source, ..., const char* Title);
// a version script that exports only that name, and in its CMakeLists.txt
//   quillet_add_loadable_library(plugin_<name> OUTPUT_NAME quillet_<name> SOURCES ...
//     MAP <name>.map LIBS plugins_common)
// Add the library to plugins/CMakeLists.txt and its export to platform/host/plugin.cpp;
// the host then loads it as "<NAME>.DLL". In the export: TFrameConfig::For(<library>),
// a TPluginLog, a TPriorityRaise and a TProgress, in the order of the conversion.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "platform/rtl/dispatcher.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace plugin {

constexpr int32_t ResultDone = 0;
constexpr int32_t ResultFailed = 1;

enum class TLibrary { Ondel, Encbel, Embrel, Xondel, Tyvel };

// How a library departs from the frame.
struct TFrameConfig {
  TLibrary Library;
  bool SetsRange;          // progress start sets the bar's range to 0..100
  bool ZeroPercentText;    // progress start sets the percentage text to "0 %"
  bool SpeedFactor;        // the full variant shows the speed factor (1290)
  bool OnlyPriorityCode6;  // codes 2 and 4 leave the priority alone
  int32_t AbortResult;     // what the export returns after an abort
  bool EndLineAfterAbort;  // the log gets the cancel line and an end line after an abort

  static const TFrameConfig& For(TLibrary Library);
};

// Takes every message waiting in the thread's queue; a message the dialog takes as a
// dialog message is done, any other is translated and dispatched. Returns when the queue
// is empty. Dialog may be 0.
void dispatch_pending_messages(HWND Dialog);

// A modal box with an OK button; Owner 0: owned by no window.
void ShowErrorBox(HWND Owner, const std::string& Text, const char* Caption = "VELLOR Error");

// Fmt with its one "%s" filled by Arg, whatever Arg's length (the boxes' texts).
std::string Format1(const char* Fmt, const std::string& Arg);

// True when A and B name one existing file (device and inode), however they are spelt.
bool SameFile(const char* A, const char* B);

// The calendar clock (time()); tests replace it. Empty restores time().
using TClock = std::function<std::time_t()>;
void SetClock(TClock Clock);
std::time_t Now();

// The priority change for the time of a call: Raise once before the loop with the code
// of the settings record; every exit after it restores normal priority (Restore, or the
// destructor). A code the library does not know changes nothing and restores nothing.
class TPriorityRaise {
 public:
  explicit TPriorityRaise(const TFrameConfig& Config) : FConfig(Config) {}
  ~TPriorityRaise() { Restore(); }
  TPriorityRaise(const TPriorityRaise&) = delete;
  TPriorityRaise& operator=(const TPriorityRaise&) = delete;

  void Raise(int32_t Code);
  void Restore();
  bool Raised() const { return FRaised; }

 private:
  const TFrameConfig& FConfig;
  bool FRaised = false;
};

// The file of the plug-in that holds this code (its module handle's file).
std::string PluginModulePath();

}  // namespace plugin
