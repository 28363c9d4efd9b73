// Opening a PCM source with the converters' boxes; apart from the walk itself, which the
// fuzzer builds without the frame.
#include "plugins/common/frame.h"
#include "plugins/common/wavesource.h"

namespace plugin {

HMMIO OpenPcmWaveSource(const char* Source, WORD MinChannels, TWaveSource& Wave) {
  HMMIO h = mmioOpen(Source, nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYWRITE);
  if (!h) {
    ShowErrorBox(0, Format1("Can't open source file %s", Source));
    return nullptr;
  }
  if (ReadWaveSource(h, Wave) != TWaveRead::Read) {
    mmioClose(h, 0);
    return nullptr;
  }
  if (!Wave.HasData || !Wave.Is16BitPcm(44100, MinChannels, 2)) {
    mmioClose(h, 0);
    ShowErrorBox(0, Format1("Unsuitable WAV format for file %s", Source));
    return nullptr;
  }
  return h;
}

}  // namespace plugin
