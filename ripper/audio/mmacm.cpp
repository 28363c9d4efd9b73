#include "ripper/audio/mmacm.h"

HMODULE ACMLibraryHandle = nullptr;
bool ACMLibraryLoaded = false;
TACMEntries ACM;

namespace {

template <typename F>
void Bind(F& Entry, const char* Name) {
  Entry = reinterpret_cast<F>(GetProcAddress(ACMLibraryHandle, Name));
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
  Bind(ACM.acmGetVersion, "acmGetVersion");
  if (!ACM.acmGetVersion) {
    FreeLibrary(ACMLibraryHandle);
    ACMLibraryHandle = nullptr;
    return;
  }
  ACMLibraryLoaded = true;
  if (HiWord(ACM.acmGetVersion()) < 0x0200) return;
  Bind(ACM.acmMetrics, "acmMetrics");
  Bind(ACM.acmDriverEnum, "acmDriverEnum");
  Bind(ACM.acmDriverDetailsA, "acmDriverDetailsA");
  Bind(ACM.acmDriverAddA, "acmDriverAddA");
  Bind(ACM.acmDriverRemove, "acmDriverRemove");
  Bind(ACM.acmDriverOpen, "acmDriverOpen");
  Bind(ACM.acmDriverClose, "acmDriverClose");
  Bind(ACM.acmDriverMessage, "acmDriverMessage");
  Bind(ACM.acmDriverID, "acmDriverID");
  Bind(ACM.acmDriverPriority, "acmDriverPriority");
  Bind(ACM.acmFormatTagDetailsA, "acmFormatTagDetailsA");
  Bind(ACM.acmFormatTagEnumA, "acmFormatTagEnumA");
  Bind(ACM.acmFormatChooseA, "acmFormatChooseA");
  Bind(ACM.acmFormatDetailsA, "acmFormatDetailsA");
  Bind(ACM.acmFormatEnumA, "acmFormatEnumA");
  Bind(ACM.acmFormatSuggest, "acmFormatSuggest");
  Bind(ACM.acmFilterTagDetailsA, "acmFilterTagDetailsA");
  Bind(ACM.acmFilterTagEnumA, "acmFilterTagEnumA");
  Bind(ACM.acmFilterChooseA, "acmFilterChooseA");
  Bind(ACM.acmFilterDetailsA, "acmFilterDetailsA");
  Bind(ACM.acmFilterEnumA, "acmFilterEnumA");
  Bind(ACM.acmStreamOpen, "acmStreamOpen");
  Bind(ACM.acmStreamClose, "acmStreamClose");
  Bind(ACM.acmStreamSize, "acmStreamSize");
  Bind(ACM.acmStreamConvert, "acmStreamConvert");
  Bind(ACM.acmStreamReset, "acmStreamReset");
  Bind(ACM.acmStreamPrepareHeader, "acmStreamPrepareHeader");
  Bind(ACM.acmStreamUnprepareHeader, "acmStreamUnprepareHeader");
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
  return ACM.acmMetrics && ACM.acmFormatTagDetailsA && ACM.acmFormatDetailsA && ACM.acmFormatEnumA &&
         ACM.acmFormatSuggest && ACM.acmStreamOpen && ACM.acmStreamClose && ACM.acmStreamSize &&
         ACM.acmStreamConvert && ACM.acmStreamPrepareHeader && ACM.acmStreamUnprepareHeader;
}
