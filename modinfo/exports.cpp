// The library's three entries. Each works within the call; the library keeps no state.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "modinfo/kelmaro.h"
#include "modinfo/preferences.h"
#include "modinfo/timetext.h"
#include "modinfo/verblock.h"

extern "C" {

int32_t KELMARO_CALL kmGetModuleVersion(const char* file_name, uint32_t* version_ms,
                                        uint32_t* version_ls, int32_t use_jukebox) {
  uint32_t high = 0, low = 0;
  int32_t found = kelmaro::VerFileVersionPair(file_name, high, low);
  // The jukebox is tried only when the named file gave no version, so a result of 1 does not tell
  // which of the two the words belong to.
  if (!found && use_jukebox) {
    char path[kelmaro::kJukeboxPathSize];
    if (kelmaro::JukeboxLookup(kelmaro::JukeboxPreferencesFile(), path, sizeof path))
      found = kelmaro::VerFileVersionPair(path, high, low);
  }
  // Either pointer may be null; that word is then left out.
  if (version_ms) *version_ms = high;
  if (version_ls) *version_ls = low;
  return found;
}

int32_t KELMARO_CALL kmGetCurrentTime(void) {
  return static_cast<int32_t>(std::time(nullptr));  // wraps in 2038
}

char* KELMARO_CALL kmGetFormatedTime(int32_t time, char* buffer, int32_t length) {
  if (!buffer || length <= 0) return buffer;
  char text[kelmaro::kTimeTextLength + 1];
  kelmaro::FormatTimeText(time, text);
  char work[512];
  std::snprintf(work, sizeof work, "%s", text);
  // A length of 10 copies ten characters and no terminator; a length of 30 copies 25 and fills the
  // last five bytes with zeros.
  std::strncpy(buffer, work, static_cast<size_t>(length));
  return buffer;
}

}  // extern "C"
