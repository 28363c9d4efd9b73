// Loading libraries by their Windows names. A name such as "MSACM32.DLL" or "BLADEENC.DLL"
// stands for the project's own stand-in shared library "libquillet_<stem>.so" (stem in lower
// case, ".dll" dropped); exports are bound by name. Callable from any thread.
//
// Where a library is looked for, first match wins (never the current folder; relative
// folders are skipped):
//   1. a file given with ReplaceLibrary (tests: an old version, a broken one);
//   2. folders added with AddLibrarySearchDir, in order;
//   3. the folders of $QUILLET_LIBRARY_PATH (colon-separated);
//   4. the folder of the module that holds this code (a plug-in finds its neighbours);
//   5. the folder of the running program and its ../lib/quillet;
//   6. the build tree's stand-in folders, for a program that runs from the build tree (so
//      tests and scripts/run work unpacked; an installed program never looks there).
// A hidden library (HideLibrary, or listed in $QUILLET_HIDE_LIBRARIES, colon-separated)
// is not found at all, as on a machine where it is not installed.
//
//   HMODULE h = LoadLibrary("MSACM32.DLL");          // none when missing
//   auto f = reinterpret_cast<F>(GetProcAddress(h, "acmGetVersion"));  // none when absent
//   FreeLibrary(h);
//
// A caller binds a library's entries through its entry list (platform/win/entries.h).
#pragma once

#include <functional>
#include <string>

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using FARPROC = void*;
using UINT = unsigned int;

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Loads the stand-in of a Windows library name (a plain file path with '/' is loaded as
// it stands). Null when it is hidden, missing or cannot be loaded. Each successful load
// takes one reference that FreeLibrary gives back.
HMODULE LoadLibrary(const std::string& Name);
inline HMODULE LoadLibraryA(const char* Name) { return LoadLibrary(Name ? Name : ""); }

// The address of an export, or null (also for a null module or name).
FARPROC GetProcAddress(HMODULE Module, const char* Name);

// Gives back one reference; false for a null module.
bool FreeLibrary(HMODULE Module);

// Gives the address of an entry by its exported name, or null: GetProcAddress on a
// loaded library, or any lookup a test provides.
using TEntryResolver = std::function<void*(const char* Name)>;

// The resolver over Module's exports (null for every name when Module is null).
TEntryResolver ModuleResolver(HMODULE Module);

// Kept for callers that bracket a load with it; loading never shows a box here. Returns
// the previous mode.
UINT SetErrorMode(UINT Mode);

// "MSACM32.DLL" -> "libquillet_msacm32.so".
std::string StandInFileName(const std::string& WindowsName);

// The full path that LoadLibrary would load, or empty.
std::string FindLibrary(const std::string& WindowsName);

// Test and host hooks. Names compare without case and with or without ".dll".
void HideLibrary(const std::string& WindowsName, bool Hidden = true);
void ReplaceLibrary(const std::string& WindowsName, const std::string& FilePath);  // empty: undo
void AddLibrarySearchDir(const std::string& Dir);
// Undoes every hide, replacement and added folder.
void ResetLibraryOverrides();
