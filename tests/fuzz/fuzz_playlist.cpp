// Playlist files of any bytes: the lines come out whole, without breaks, and fill the
// table only up to its limit with NUL-terminated paths that fit; the rest stays zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/userinterface.h"
#include "plugins/playlist/playlist.h"

using namespace playlist;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::TScriptedUserInterface boxes;
  ui::SetUserInterface(&boxes);
  boxes.ClearCalls();
  ClearTable();

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : PlaylistLines(bytes)) {
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
    if (!add_playlist_file(line)) break;
    std::string saved;
    Options().IncludeDrive = line.size() % 2;
    Options().NoPathOnSave = line.size() % 3 == 0;
    if (SavedPath(line, Options(), saved) && saved.size() > line.size()) std::abort();
    if (RowText(line).size() > line.size()) std::abort();
  }
  const int n = EntryCount();
  if (n > MaxEntries) std::abort();
  for (int i = 0; i < MaxEntries; ++i) {
    const size_t len = strnlen(PlaylistTable[i].Path, MaxPathBytes);
    if (len >= MaxPathBytes) std::abort();
    if ((i < n) != (len > 0)) std::abort();
  }
  if (n > 1) {
    SortEntries();
    for (int i = 1; i < n; ++i)
      if (compare_entry_paths(&PlaylistTable[i - 1], &PlaylistTable[i]) > 0) std::abort();
  }
  return 0;
}
