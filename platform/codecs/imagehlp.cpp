#include "platform/codecs/imagehlp.h"

#include <dlfcn.h>

#include <string>

namespace {

const TImageImportDirectory* DirectoryOf(void* Handle) {
  return Handle
             ? static_cast<const TImageImportDirectory*>(dlsym(Handle, ImageImportDirectorySymbol))
             : nullptr;
}

}  // namespace

bool BindImageEx(uint32_t, const char* ImageName, const char*, const char*,
                 PIMAGEHLP_STATUS_ROUTINE StatusRoutine) {
  if (!ImageName) return false;
  const std::string path =
      std::string(ImageName).find('/') != std::string::npos ? ImageName : FindLibrary(ImageName);
  if (path.empty()) return false;
  // The image as it is loaded; one that is not loaded is loaded for the pass.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const TImageImportDirectory* dir = DirectoryOf(handle);
  bool ok = dir && dir->Imports;
  const char* group = nullptr;
  for (size_t i = 0; ok && i < dir->ImportCount; ++i) {
    const TImageImport& import = dir->Imports[i];
    if (!import.Procedure) {
      group = nullptr;
      continue;
    }
    if (!StatusRoutine) continue;
    if (!group) {
      group = import.Dll;
      ok = StatusRoutine(BindImportModule, ImageName, import.Dll, 0, 0) != 0;
      if (!ok) break;
    }
    ok = StatusRoutine(BindImportProcedure, ImageName, import.Dll,
                       reinterpret_cast<ULONG_PTR>(import.Bound),
                       reinterpret_cast<ULONG_PTR>(import.Procedure)) != 0;
  }
  if (handle) dlclose(handle);
  return ok;
}

void* ImageDirectoryEntryToData(HMODULE Base, bool, uint16_t DirectoryEntry, unsigned long* Size) {
  if (Size) *Size = 0;
  const TImageImportDirectory* dir = DirectoryOf(Base);
  if (!dir) return nullptr;
  switch (DirectoryEntry) {
    case IMAGE_DIRECTORY_ENTRY_IAT:
      if (!dir->Table) return nullptr;
      if (Size) *Size = static_cast<unsigned long>(dir->TableBytes);
      return dir->Table;
    case IMAGE_DIRECTORY_ENTRY_IMPORT:
      if (Size) *Size = sizeof *dir;
      return const_cast<TImageImportDirectory*>(dir);
    default:
      return nullptr;
  }
}
