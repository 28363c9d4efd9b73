/*
 * Fills the binding record by name from the library and keeps the loaded module in a static,
 * guarded by a mutex, so that later calls only bind again.
 */
#include <cstring>
#include <mutex>

#include "platform/cdda/cdda.h"
#include "platform/win/loader.h"

const char* const CDDAEntryNames[CDDA_ENTRY_COUNT] = {CDDA_ENTRY_LIST(ENTRY_NAME)};
// Fails to compile when the entry list and the count differ.
static_assert(sizeof(TCDDAEntries) == CDDA_ENTRY_COUNT * sizeof(void*));

bool CDDABindEntries(TCDDAEntries& Entries, const TEntryResolver& Resolve) {
  Entries = TCDDAEntries();
  if (!Resolve) return false;
  CDDA_ENTRY_LIST(ENTRY_BIND)
  return Entries.Version != nullptr;
}

namespace {

// Every entry that programs call: a library lacking one would be called through a null
// pointer.
bool CalledEntriesBound(const TCDDAEntries& Entries) {
  return true CDDA_ENTRY_LIST(ENTRY_CALLED_BOUND);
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
    // Binding into a local first leaves the caller's record all null on every failure.
    TCDDAEntries probe;
    if (!CDDABindEntries(probe, ModuleResolver(m)) || !CalledEntriesBound(probe)) {
      FreeLibrary(m);
      return TCDDALoadResult::NoVersion;
    }
    // Kept only after both checks pass, so a failed load is tried afresh next time.
    module = m;
  }
  CDDABindEntries(Entries, ModuleResolver(module));
  return TCDDALoadResult::Loaded;
}
