#include "ripper/audio/mmacm.h"

HMODULE ACMLibraryHandle = nullptr;
bool ACMLibraryLoaded = false;
TACMEntries ACM;

namespace {

void BindEntries(TACMEntries& Entries, const TEntryResolver& Resolve) { ACM_ENTRY_LIST(ENTRY_BIND) }

bool CalledEntriesBound(const TACMEntries& Entries) {
  return true ACM_ENTRY_LIST(ENTRY_CALLED_BOUND);
}

// The library is loaded before any window exists and freed at the end.
struct TACMUnit {
  TACMUnit() { LoadACMLibrary(); }
  ~TACMUnit() { FreeACMLibrary(); }
} ACMUnit;

}  // namespace

void LoadACMLibrary() {
  if (ACMLibraryHandle) return;
  const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  ACMLibraryHandle = LoadLibrary(ACMLibraryName);
  SetErrorMode(oldMode);
  if (!ACMLibraryHandle) return;
  const TEntryResolver resolve = ModuleResolver(ACMLibraryHandle);
  // The version first: an ACM below 2.00 gets nothing else bound.
  BindEntry(ACM.acmGetVersion, resolve, "acmGetVersion");
  if (!ACM.acmGetVersion) {
    FreeLibrary(ACMLibraryHandle);
    ACMLibraryHandle = nullptr;
    return;
  }
  ACMLibraryLoaded = true;
  if (HiWord(ACM.acmGetVersion()) < 0x0200) return;
  BindEntries(ACM, resolve);
}

void FreeACMLibrary() {
  if (ACMLibraryHandle) FreeLibrary(ACMLibraryHandle);
  ACMLibraryHandle = nullptr;
  ACMLibraryLoaded = false;
  ACM = TACMEntries();
}

bool ACMUsable() {
  if (!ACMLibraryLoaded || !ACM.acmGetVersion) return false;
  if (HiWord(ACM.acmGetVersion()) < 0x0200) return false;
  // An entry missing from a library that claims a usable version would be called through
  // a null pointer: such a library counts as unusable.
  return CalledEntriesBound(ACM);
}
