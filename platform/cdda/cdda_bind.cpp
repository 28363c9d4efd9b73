#include <cstring>
#include <mutex>

#include "platform/cdda/cdda.h"
#include "platform/win/loader.h"

#include "platform/cdda/entries.inc"

#define CDDA_NAME(field, name) #name,
const char* const CDDAEntryNames[CDDA_ENTRY_COUNT] = {CDDA_ENTRY_LIST(CDDA_NAME)};
#undef CDDA_NAME

bool CDDABindEntries(TCDDAEntries& Entries, const TCDDAResolver& Resolve) {
  Entries = TCDDAEntries();
  if (!Resolve) return false;
#define CDDA_BIND(field, name) \
  Entries.field = reinterpret_cast<decltype(Entries.field)>(Resolve(#name));
  CDDA_ENTRY_LIST(CDDA_BIND)
#undef CDDA_BIND
  return Entries.Version != nullptr;
}

namespace {

// Every entry that programs call (all but the seven bound and never called): a library
// lacking one would be called through a null pointer.
bool CalledEntriesBound(const TCDDAEntries& E) {
  return E.Version && E.Init && E.Done && E.GetNumDevices && E.GetDeviceName && E.GetDriveLetter &&
         E.SetDeviceID && E.SetDeviceType && E.OpenDevice && E.CloseDevice && E.GetDeviceReady &&
         E.GetDeviceStatus && E.ReadTOC && E.FreeCDText && E.SetSpeed && E.LockMedia &&
         E.GetCurrentTrack && E.PlayAudio && E.StopAudio && E.ReadAudio && E.InitBurstCopy &&
         E.ReadAudioBurst && E.DoneBurstCopy && E.InitSyncCopy && E.ReadAudioSync && E.DoneSyncCopy &&
         E.GetErrorText;
}

}  // namespace

TCDDALoadResult CDDALoadEntries(TCDDAEntries& Entries) {
  static HMODULE module = nullptr;
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  Entries = TCDDAEntries();
  if (!module) {
    HMODULE m = LoadLibrary(CDDALibraryName);
    if (!m) return TCDDALoadResult::Missing;
    TCDDAEntries probe;
    if (!CDDABindEntries(probe, [m](const char* Name) { return GetProcAddress(m, Name); }) ||
        !CalledEntriesBound(probe)) {
      FreeLibrary(m);
      return TCDDALoadResult::NoVersion;
    }
    module = m;
  }
  CDDABindEntries(Entries, [](const char* Name) { return GetProcAddress(module, Name); });
  return TCDDALoadResult::Loaded;
}
