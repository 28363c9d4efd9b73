/*
 * Turns a Windows library name into a file path and opens it with dlopen. Stem reduces a name to
 * one key, which the override table, the hide list and the file name share, so "X.DLL" and "x"
 * meet. FindLibrary applies the overrides, gathers the folders in order and returns the first
 * existing file. LoadLibrary opens it, and the HMODULE that GetProcAddress and FreeLibrary take is
 * the dlopen handle itself. One mutex guards the overrides and is released before the folders are
 * searched.
 */
#include "platform/win/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win/paths.h"

#ifndef QUILLET_BUILD_LIBRARY_PATH
#define QUILLET_BUILD_LIBRARY_PATH ""
#endif
#ifndef QUILLET_BUILD_TREE
#define QUILLET_BUILD_TREE ""
#endif

namespace {

struct TOverrides {
  std::mutex lock;
  std::set<std::string> hidden;                 // guarded by lock
  std::map<std::string, std::string> replaced;  // guarded by lock
  std::vector<std::string> dirs;                // guarded by lock
};

TOverrides& Overrides() {
  static TOverrides o;
  return o;
}

std::atomic<UINT> errorMode{0};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The key a Windows name is known by: lower case, folder and ".dll" dropped.
std::string Stem(const std::string& name) {
  std::string s = name;
  const size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  s = Lower(s);
  // "C:\SYS\MSACM32.DLL" is "msacm32.dll" by now and ends as "msacm32". A name that is just ".dll"
  // stays as it is.
  if (s.size() > 4 && s.compare(s.size() - 4, 4, ".dll") == 0) s.resize(s.size() - 4);
  return s;
}

// The colon-separated parts of a list, empty ones included; none for a null list.
std::vector<std::string> SplitColons(const char* list) {
  std::vector<std::string> out;
  if (!list) return out;
  const std::string s = list;
  size_t start = 0;
  // The bound includes s.size(), so a trailing colon yields a last empty part: "a:" gives "a" and
  // "".
  while (start <= s.size()) {
    size_t colon = s.find(':', start);
    if (colon == std::string::npos) colon = s.size();
    out.push_back(s.substr(start, colon - start));
    start = colon + 1;
  }
  return out;
}

// The absolute folders of a colon-separated list.
std::vector<std::string> SplitPath(const char* list) {
  std::vector<std::string> out;
  for (std::string& part : SplitColons(list))
    if (!part.empty() && part[0] == '/') out.push_back(std::move(part));
  return out;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string OwnModuleFolder() {
  Dl_info info{};
  // The reported name can be relative, depending on how the program was started, and would then
  // hang on the current folder; it is not used.
  if (dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) && info.dli_fname &&
      info.dli_fname[0] == '/')
    return FolderOf(info.dli_fname);
  return {};
}

std::string ProgramFolder() {
  char buf[4096];
  // readlink writes no terminator, so one byte of the buffer is kept for it.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return FolderOf(buf);
}

// An installed program never looks into the tree it was built in.
// The program's folder comes from /proc/self/exe, without links; so is the tree compared.
bool InBuildTree(const std::string& program) {
  char* real = QUILLET_BUILD_TREE[0] ? realpath(QUILLET_BUILD_TREE, nullptr) : nullptr;
  const std::string tree = real ? real : "";
  std::free(real);
  // The prefix must end at a folder boundary: the tree "/src/out" holds "/src/out/bin" but not
  // "/src/out2".
  return !tree.empty() && program.compare(0, tree.size(), tree) == 0 &&
         (program.size() == tree.size() || program[tree.size()] == '/');
}

bool HiddenByEnvironment(const std::string& stem) {
  const std::vector<std::string> hidden = SplitColons(std::getenv("QUILLET_HIDE_LIBRARIES"));
  return std::any_of(hidden.begin(), hidden.end(),
                     [&](const std::string& h) { return Stem(h) == stem; });
}

}  // namespace

std::string StandInFileName(const std::string& WindowsName) {
  return "libquillet_" + Stem(WindowsName) + ".so";
}

std::string FindLibrary(const std::string& WindowsName) {
  const std::string stem = Stem(WindowsName);
  if (stem.empty()) return {};
  std::vector<std::string> dirs;
  {
    TOverrides& o = Overrides();
    std::lock_guard<std::mutex> guard(o.lock);
    if (o.hidden.count(stem)) return {};
    auto r = o.replaced.find(stem);
    // A replacement is final: when its file is missing, the library is not found and the folders
    // are not tried.
    if (r != o.replaced.end()) return FileExists(r->second) ? r->second : std::string();
    dirs = o.dirs;
  }
  if (HiddenByEnvironment(stem)) return {};
  for (const std::string& d : SplitPath(std::getenv("QUILLET_LIBRARY_PATH"))) dirs.push_back(d);
  const std::string own = OwnModuleFolder();
  if (!own.empty()) dirs.push_back(own);
  const std::string program = ProgramFolder();
  // Without this check an unknown program folder would add "" and "/../lib/quillet", which both
  // lead to the root.
  if (!program.empty()) {
    dirs.push_back(program);
    dirs.push_back(program + "/../lib/quillet");
  }
  if (InBuildTree(program))
    for (const std::string& d : SplitPath(QUILLET_BUILD_LIBRARY_PATH)) dirs.push_back(d);

  const std::string file = StandInFileName(WindowsName);
  for (const std::string& d : dirs) {
    const std::string path = d + "/" + file;
    if (FileExists(path)) return path;
  }
  return {};
}

HMODULE LoadLibrary(const std::string& Name) {
  std::string path;
  // A name with '/' bypasses FindLibrary, so hides and replacements do not apply to it. A
  // backslash does not count here; Stem drops such a folder later.
  if (Name.find('/') != std::string::npos) {
    if (Name[0] != '/') return nullptr;  // never relative to the current folder
    path = Name;
  } else {
    path = FindLibrary(Name);
  }
  if (path.empty()) return nullptr;
  return static_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

FARPROC GetProcAddress(HMODULE Module, const char* Name) {
  // With glibc a null handle means RTLD_DEFAULT, and dlsym would search the whole program instead
  // of failing.
  if (!Module || !Name) return nullptr;
  return dlsym(static_cast<void*>(Module), Name);
}

TEntryResolver ModuleResolver(HMODULE Module) {
  // The resolver copies the handle but takes no reference, so it may be used only while the module
  // stays loaded.
  return [Module](const char* Name) { return GetProcAddress(Module, Name); };
}

bool FreeLibrary(HMODULE Module) {
  if (!Module) return false;
  return dlclose(static_cast<void*>(Module)) == 0;
}

UINT SetErrorMode(UINT Mode) { return errorMode.exchange(Mode); }

// Takes effect at the next lookup by name; a library that is already loaded stays loaded.
void HideLibrary(const std::string& WindowsName, bool Hidden) {
  TOverrides& o = Overrides();
  std::lock_guard<std::mutex> guard(o.lock);
  if (Hidden)
    o.hidden.insert(Stem(WindowsName));
  else
    o.hidden.erase(Stem(WindowsName));
}

void ReplaceLibrary(const std::string& WindowsName, const std::string& FilePath) {
  TOverrides& o = Overrides();
  std::lock_guard<std::mutex> guard(o.lock);
  if (FilePath.empty())
    o.replaced.erase(Stem(WindowsName));
  else
    o.replaced[Stem(WindowsName)] = FilePath;
}

void AddLibrarySearchDir(const std::string& Dir) {
  if (Dir.empty() || Dir[0] != '/') return;
  TOverrides& o = Overrides();
  std::lock_guard<std::mutex> guard(o.lock);
  // A folder added twice keeps its first place in the search order.
  if (std::find(o.dirs.begin(), o.dirs.end(), Dir) == o.dirs.end()) o.dirs.push_back(Dir);
}

void ResetLibraryOverrides() {
  TOverrides& o = Overrides();
  std::lock_guard<std::mutex> guard(o.lock);
  o.hidden.clear();
  o.replaced.clear();
  o.dirs.clear();
}
