// The encoder plug-ins' reading of a WAV source: the RIFF walk, its format, its data and
// the chunks it would copy. Everything it reports must lie inside the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/common/wavesource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const int fd = memfd_create("wavesource", 0);
  if (fd < 0) return 0;
  if (write(fd, Data, Size) == static_cast<ssize_t>(Size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ)) {
      plugin::TWaveSource w;
      if (plugin::ReadWaveSource(h, w) == plugin::TWaveRead::Read) {
        if (w.HasData && uint64_t{w.DataOffset} + w.DataSize > Size) __builtin_trap();
        for (const plugin::TWaveChunk& c : w.Chunks)
          if (uint64_t{c.Offset} + c.Size > Size) __builtin_trap();
        if (w.AudioSeconds() < 0) __builtin_trap();
        w.Is16BitPcm(44100, 1, 2);
      }
      mmioClose(h);
    }
  }
  close(fd);
  return 0;
}
