/*
 * Maps a Windows library name to its known export, loads the library and calls that export through
 * a function pointer of the right type. A name is first reduced to a lower-case stem, which
 * selects a table row; the row gives the function to bind and says whether it takes a seventh
 * argument. Load must succeed before Call, and a flag held during the call refuses nested calls
 * and unloading. The playlist editor bypasses the table and the class.
 */
#include "platform/host/plugin.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// Stems must be lower case, because StemOf lowers the name before the comparison. The flag picks
// the function type in Call, so it has to match the export's real argument list.
const TPluginExport kExports[] = {
    {"ondel", "do_mp3_decode", true},       {"xondel", "do_mp3_xaudio_decode", true},
    {"encbel", "do_blade_mp3_code", false}, {"embrel", "do_qdesign_code", false},
    {"tyvel", "do_vqf_decode", true},
};

using TCall6 = int32_t (*)(HWND, const char*, const char*, const int32_t*, const uint8_t*,
                           const char*);
using TCall7 = int32_t (*)(HWND, const char*, const char*, const int32_t*, const uint8_t*,
                           const char*, int32_t);

// "ONDEL.DLL" and "/opt/libquillet_ondel.so" both give "ondel". A name without a separator is kept
// whole, since npos + 1 is 0.
std::string StemOf(const std::string& Name) {
  std::string s = Name.substr(Name.find_last_of("/\\") + 1);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (s.size() > 4 && s.compare(s.size() - 4, 4, ".dll") == 0) s.resize(s.size() - 4);
  // 11 is the length of the prefix just tested; change both together.
  if (s.rfind("libquillet_", 0) == 0) s = s.substr(11);
  if (s.size() > 3 && s.compare(s.size() - 3, 3, ".so") == 0) s.resize(s.size() - 3);
  return s;
}

}  // namespace

const TPluginExport* FindPluginExport(const std::string& LibraryName) {
  const std::string stem = StemOf(LibraryName);
  for (const TPluginExport& e : kExports)
    if (stem == e.Library) return &e;
  return nullptr;
}

bool IsPlaylistEditor(const std::string& LibraryName) { return StemOf(LibraryName) == "plistor"; }

int32_t RunPlaylistEditor(const std::string& LibraryName, intptr_t HostValue, std::string& Error) {
  using TEditor = int32_t (*)(int32_t, intptr_t);
  HMODULE module = LoadLibrary(LibraryName);
  if (!module) {
    Error = "Can't load " + LibraryName;
    return -1;
  }
  auto editor = reinterpret_cast<TEditor>(GetProcAddress(module, "playlist_editor"));
  if (!editor) {
    Error = "No export playlist_editor in " + LibraryName;
    FreeLibrary(module);
    return -1;
  }
  // The editor keeps its options while loaded, and a player library it loaded may still
  // point into it: the host keeps it loaded.
  const int32_t r = editor(0, HostValue);
  Error.clear();
  return r;
}

bool TPluginLibrary::Load(const std::string& LibraryName) {
  Unload();
  FExport = FindPluginExport(LibraryName);
  if (!FExport) {
    FError = "Unknown plug-in library: " + LibraryName;
    return false;
  }
  // The path is kept for Path(); LoadLibrary is still given the name as it came.
  FPath = LibraryName.find('/') != std::string::npos ? LibraryName : FindLibrary(LibraryName);
  FModule = LoadLibrary(LibraryName);
  if (!FModule) {
    FError = "Can't load " + LibraryName;
    return false;
  }
  FFunction = GetProcAddress(FModule, FExport->Function);
  if (!FFunction) {
    FError = std::string("No export ") + FExport->Function + " in " + LibraryName;
    // Releases the module again, so Loaded() stays false. Unload leaves FError alone, and the
    // message set above survives.
    Unload();
    return false;
  }
  FError.clear();
  return true;
}

void TPluginLibrary::Unload() {
  if (FInCall) return;  // never from inside a call
  if (FModule) FreeLibrary(FModule);
  FModule = nullptr;
  FFunction = nullptr;
}

int32_t TPluginLibrary::Call(HWND Dialog, const std::string& Source, const std::string& Destination,
                             const int32_t* AbortFlag, const uint8_t* Settings,
                             const std::string& Title, int32_t Variant) {
  // Code run by the plug-in's message pumping can arrive here again; it gets -1 and the running
  // call goes on undisturbed.
  if (!FFunction || FInCall) return -1;
  FInCall = true;
  int32_t r;
  // The pointer is untyped until here. Calling through a type with the wrong number of arguments
  // would be undefined behaviour.
  if (FExport->Variant) {
    r = reinterpret_cast<TCall7>(FFunction)(Dialog, Source.c_str(), Destination.c_str(), AbortFlag,
                                            Settings, Title.c_str(), Variant);
  } else {
    r = reinterpret_cast<TCall6>(FFunction)(Dialog, Source.c_str(), Destination.c_str(), AbortFlag,
                                            Settings, Title.c_str());
  }
  FInCall = false;
  return r;
}

}  // namespace host
