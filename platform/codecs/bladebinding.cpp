#include "platform/codecs/bladebinding.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {

template <typename F>
F Entry(const TEntryLookup& Lookup, const char* Name) {
  return reinterpret_cast<F>(Lookup(Name));
}

constexpr const char* kLibraryFile = "libbladeenc.so";

}  // namespace

TBladeEncBinding BindBladeEnc(const TEntryLookup& Lookup) {
  TBladeEncBinding b;
  if (!Lookup) return b;
  b.beInitStream = Entry<BEINITSTREAM>(Lookup, "beInitStream");
  b.beEncodeChunk = Entry<BEENCODECHUNK>(Lookup, "beEncodeChunk");
  b.beDeinitStream = Entry<BEDEINITSTREAM>(Lookup, "beDeinitStream");
  b.beCloseStream = Entry<BECLOSESTREAM>(Lookup, "beCloseStream");
  b.beVersion = Entry<BEVERSION>(Lookup, "beVersion");
  return b;
}

std::vector<std::string> BladeEncLibraryDirs() {
  std::vector<std::string> dirs;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const std::filesystem::path dir = exe.parent_path();
    dirs.push_back(dir.string());
    dirs.push_back((dir.parent_path() / "lib").string());
    dirs.push_back((dir.parent_path() / "lib" / "quillet").string());
  }
#ifdef QUILLET_LIBRARY_DIR
  dirs.push_back(QUILLET_LIBRARY_DIR);
#endif
  return dirs;
}

TEntryLookup OpenBladeEncLibrary() {
  for (const std::string& dir : BladeEncLibraryDirs()) {
    if (dir.empty() || dir.front() != '/') continue;  // absolute paths only
    const std::string path = dir + "/" + kLibraryFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    return [lib](const char* Name) { return dlsym(lib, Name); };
  }
  return {};
}
