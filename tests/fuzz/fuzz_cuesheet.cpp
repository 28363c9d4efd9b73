// The cue sheet reader of disc images: any text is refused or read, and a sheet that is
// read names one file and keeps its tracks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cdda/cuesheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  cdda::CueSheet sheet;
  std::string error;
  if (!cdda::ParseCueSheet(text, "/images", "disc.bin", sheet, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (sheet.BinPath.empty()) std::abort();
  if (sheet.Rewritten.find("FILE \"disc.bin\" BINARY\n") == std::string::npos) std::abort();
  return 0;
}
