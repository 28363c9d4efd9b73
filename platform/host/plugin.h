// A converter plug-in loaded by its Windows name ("ONDEL.DLL"), with its one export.
//
// The host calls the export on its UI thread and owns everything the call borrows: the
// progress dialog, the abort flag, the settings record. It never starts a second call, or
// unloads the library, from inside a call (the plug-ins pump the host's messages, so host
// code runs inside the call).
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/dispatcher.h"
#include "platform/win/loader.h"

namespace host {

// What a library exports: its function's name and whether it takes the 7th argument.
struct TPluginExport {
  const char* Library;  // stem, lower case
  const char* Function;
  bool Variant;
};

// The converter exports by library; null for a library the host does not know.
const TPluginExport* FindPluginExport(const std::string& LibraryName);

// The playlist editor ("PLISTOR.DLL") exports playlist_editor(unused, host value) instead
// of a conversion. True for that library's name.
bool IsPlaylistEditor(const std::string& LibraryName);

// Loads the playlist editor and runs it to its end: the export's result (1), or -1 with
// Error set when the library or its export is missing. Needs a QApplication.
int32_t RunPlaylistEditor(const std::string& LibraryName, intptr_t HostValue, std::string& Error);

class TPluginLibrary {
 public:
  TPluginLibrary() = default;
  ~TPluginLibrary() { Unload(); }
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // Loads the library and binds its export; false with Error() set when that fails.
  bool Load(const std::string& LibraryName);
  void Unload();
  bool Loaded() const { return FFunction != nullptr; }
  const std::string& Error() const { return FError; }
  const std::string& Path() const { return FPath; }

  // Calls the export. A call made while one is running is refused with -1.
  int32_t Call(HWND Dialog, const std::string& Source, const std::string& Destination,
               const int32_t* AbortFlag, const uint8_t* Settings, const std::string& Title,
               int32_t Variant);

 private:
  HMODULE FModule = nullptr;
  void* FFunction = nullptr;
  const TPluginExport* FExport = nullptr;
  bool FInCall = false;
  std::string FError, FPath;
};

}  // namespace host
