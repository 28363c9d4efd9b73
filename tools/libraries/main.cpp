// quillet-libraries: says where the loader finds each stand-in library and whether it
// loads. Without arguments it checks every library the programs load by name.
//
//   quillet-libraries [NAME.DLL...]
//   MSACM32.DLL	/usr/lib/quillet/libquillet_msacm32.so
//
// Exit code 0 when every library was found and loaded, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/loader.h"

int main(int argc, char** argv) {
  std::vector<std::string> names(argv + 1, argv + argc);
  if (names.empty()) names = {"MSACM32.DLL", "MMCDDA32.DLL", "BLADEENC.DLL"};
  int status = 0;
  for (const std::string& name : names) {
    const std::string path = FindLibrary(name);
    HMODULE module = path.empty() ? nullptr : LoadLibrary(path);
    if (module) {
      std::printf("%s\t%s\n", name.c_str(), path.c_str());
      FreeLibrary(module);
    } else {
      std::printf("%s\t%s\n", name.c_str(), path.empty() ? "not found" : "does not load");
      status = 1;
    }
  }
  return status;
}
