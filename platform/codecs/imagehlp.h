// Image help: the binding pass over a loaded library's imports, and its import address
// table. A library of this system that imports functions through a table exports its
// import directory as the data symbol "ImageImportDirectory": the table (the slots of each
// imported library's group, each group ended by a null slot), the table's size, and per
// slot its library's name, its procedure's name (none for a group's end) and the address
// the import is bound to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/loader.h"

struct TImageImport {
  const char* Dll;
  const char* Procedure;  // null: the end of the group
  void* Bound;            // the address the import is bound to
};

struct TImageImportDirectory {
  void** Table;
  size_t TableBytes;
  const TImageImport* Imports;  // one per slot the library imports through
  size_t ImportCount;
};

constexpr const char* ImageImportDirectorySymbol = "ImageImportDirectory";

using ULONG_PTR = uintptr_t;

enum IMAGEHLP_STATUS_REASON {
  BindOutOfMemory = 0,
  BindRvaToVaFailed = 1,
  BindNoRoomInImage = 2,
  BindImportModuleFailed = 3,
  BindImportProcedureFailed = 4,
  BindImportModule = 5,
  BindImportProcedure = 6,
};

using PIMAGEHLP_STATUS_ROUTINE = int (*)(IMAGEHLP_STATUS_REASON Reason, const char* ImageName,
                                         const char* DllName, ULONG_PTR Va, ULONG_PTR Parameter);

constexpr uint32_t BIND_NO_BOUND_IMPORTS = 0x1;
constexpr uint32_t BIND_NO_UPDATE = 0x2;
constexpr uint32_t BIND_ALL_IMAGES = 0x4;

constexpr uint16_t IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
constexpr uint16_t IMAGE_DIRECTORY_ENTRY_IAT = 12;

// Reports every imported procedure of the library ImageName (a name as LoadLibrary takes
// it) to StatusRoutine: BindImportModule once a group, BindImportProcedure with the bound
// address as Va and the procedure's name as Parameter. The image is never changed (this
// layer has no bound-import data to write). False when the library can't be found or has
// no import directory, or when the routine answers false.
bool BindImageEx(uint32_t Flags, const char* ImageName, const char* DllPath, const char* SymbolPath,
                 PIMAGEHLP_STATUS_ROUTINE StatusRoutine);

// Of a loaded module: its import address table (IMAGE_DIRECTORY_ENTRY_IAT) and its size in
// bytes, or its import directory record (IMAGE_DIRECTORY_ENTRY_IMPORT). Null for any other
// entry or a module without one.
void* ImageDirectoryEntryToData(HMODULE Base, bool MappedAsImage, uint16_t DirectoryEntry,
                                unsigned long* Size);
