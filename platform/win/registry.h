// The registry: typed values (string, 32-bit, binary, and any other type as raw bytes) in
// a hierarchy of keys under the predefined roots. Everything lives in one text file per
// user in the registry-export format: $QUILLET_REGISTRY_FILE, else
// $XDG_CONFIG_HOME/quillet/registry.reg (~/.config when unset).
//
// Reads see the file as it is on disk unless this process holds unsaved changes. Changes
// are kept in the process until a key handle that made them is closed (RegCloseKey,
// RegFlushKey, TRegistry::CloseKey or its destruction); then, under a lock file, the file
// is read afresh, the changes are applied to it in order and it is replaced atomically
// (temporary file, fsync, rename), so two processes never lose each other's other values
// and a killed writer leaves the old or the new file. A damaged file is read as far as
// its lines are sound. Names of keys and values compare without case. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

struct HKEY__;
using HKEY = HKEY__*;
using LONG = int32_t;
using REGSAM = uint32_t;
using DWORD = uint32_t;  // as in the multimedia records

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003});
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(uintptr_t{0x80000005});

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_CANTWRITE = 1013;

// Whether Key is one of the predefined roots.
bool IsPredefinedRegKey(HKEY Key);

// SubKey is a path of names separated by '\'; empty components are skipped. A key
// name may not hold control characters.
LONG RegOpenKeyEx(HKEY Key, const std::string& SubKey, DWORD Options, REGSAM Desired, HKEY* Result);
LONG RegOpenKey(HKEY Key, const std::string& SubKey, HKEY* Result);
LONG RegCreateKeyEx(HKEY Key, const std::string& SubKey, HKEY* Result,
                    DWORD* Disposition = nullptr);
LONG RegCreateKey(HKEY Key, const std::string& SubKey, HKEY* Result);
// Saves this handle's changes, then frees it. Predefined roots are not freed.
LONG RegCloseKey(HKEY Key);
LONG RegFlushKey(HKEY Key);

// Data null asks only for the type and size. A Data buffer smaller than the value gives
// ERROR_MORE_DATA with *DataSize set to the size needed. Strings come with their NUL.
LONG RegQueryValueEx(HKEY Key, const std::string& ValueName, DWORD* Type, void* Data,
                     DWORD* DataSize);
// A REG_SZ value is stored up to its first NUL.
LONG RegSetValueEx(HKEY Key, const std::string& ValueName, DWORD Type, const void* Data,
                   DWORD DataSize);
LONG RegDeleteValue(HKEY Key, const std::string& ValueName);
// Deletes the key and everything beneath it.
LONG RegDeleteKey(HKEY Key, const std::string& SubKey);
// The names of the sub-keys and of the values of a key, in file order.
LONG RegEnumKeyNames(HKEY Key, std::vector<std::string>& Names);
LONG RegEnumValueNames(HKEY Key, std::vector<std::string>& Names);

// The registry layer's error: a value could not be read, has the wrong type, or could
// not be written.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// The class library's registry object: one open key at a time under RootKey.
class TRegistry {
 public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY Value);  // closes the current key
  HKEY CurrentKey() const { return FCurrentKey; }
  const std::string& CurrentPath() const { return FCurrentPath; }

  // A path starting with '\' is taken from the root, else from the current key.
  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool KeyExists(const std::string& Key);
  bool DeleteKey(const std::string& Key);
  bool ValueExists(const std::string& Name);
  bool DeleteValue(const std::string& Name);
  // Size of the value's data, or -1 when it is missing.
  int32_t GetDataSize(const std::string& Name);
  DWORD GetDataType(const std::string& Name);  // REG_NONE when missing

  // Missing strings read as empty; a value of another type raises.
  std::string ReadString(const std::string& Name);
  // Missing values and other types raise.
  int32_t ReadInteger(const std::string& Name);
  bool ReadBool(const std::string& Name);
  // Copies at most BufSize bytes; raises for another type or a larger value. Returns the
  // bytes copied (0 for a missing value).
  int32_t ReadBinaryData(const std::string& Name, void* Buffer, int32_t BufSize);

  void WriteString(const std::string& Name, const std::string& Value);
  void WriteInteger(const std::string& Name, int32_t Value);
  void WriteBool(const std::string& Name, bool Value);
  void WriteBinaryData(const std::string& Name, const void* Buffer, int32_t BufSize);

 private:
  std::string Resolve(const std::string& Key) const;
  // Where values are read: the open key, else the root.
  HKEY ValueKey() const { return FCurrentKey ? FCurrentKey : FRootKey; }

  HKEY FRootKey;
  HKEY FCurrentKey = nullptr;
  std::string FCurrentPath;
};

// Where the registry lives for this process (see the top of this file).
std::string RegistryFileName();

// Reads registry-export text as far as it is sound and writes it back in normal form.
// For checks of the reader.
std::string NormalizeRegistryText(const std::string& Text);
