// A disc image whose cue sheet is outside input, through the library's entries: the
// sheet is refused or its table read; reads stay within the disc.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cdda/cdda.h"
#include "tests/support/tempdir.h"

namespace {

struct Folder {
  testsupport::TTempDir Dir;
  std::string Path = Dir.Path();
  Folder() {
    setenv("CDDA_IMAGE_PATH", Path.c_str(), 1);
    setenv("QUILLET_TEMP_DIR", Path.c_str(), 1);
    // 40 sectors of audio under the two names sheets most often give.
    std::vector<uint8_t> bin(40 * CDDA_SECTOR_SIZE, 0x11);
    for (const char* name : {"/disc.bin", "/a.bin"}) {
      FILE* f = std::fopen((Path + name).c_str(), "wb");
      std::fwrite(bin.data(), 1, bin.size(), f);
      std::fclose(f);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static Folder folder;
  {
    FILE* f = std::fopen((folder.Path + "/disc.cue").c_str(), "wb");
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  int32_t status = 0;
  const uint8_t sw = 0;
  TCDDAHandle h = cdda_Init(&status, &sw);
  if (cdda_GetNumDevices(h) > 0 && cdda_SetDeviceID(h, cdda_GetNumDevices(h) - 1) == CDDA_OK) {
    TCDDATrackList toc;
    if (cdda_ReadTOC(h, &toc) == CDDA_OK && cdda_OpenDevice(h, 1) == CDDA_OK) {
      if (toc.Count < 1 || toc.Count > 99) abort();
      std::vector<uint8_t> buf(4 * CDDA_SECTOR_SIZE);
      for (int32_t i = 0; i < toc.Count; ++i) {
        const int32_t first = toc.Entries[i].Sector;
        cdda_ReadAudio(h, buf.data(), first, 4);
        if (cdda_InitSyncCopy(h, 4, first, 4) == CDDA_OK) cdda_ReadAudioSync(h, buf.data());
        cdda_DoneSyncCopy(h);
      }
    }
  }
  cdda_Done(&h);
  return 0;
}
