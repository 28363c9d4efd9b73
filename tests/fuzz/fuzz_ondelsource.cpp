// ondel's reading of a source before decoding: the frame header test, the ID3v2 skip, the
// RIFF source's format with its extra size, and where the compressed data lies.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/ondel/mp3source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size >= 4) {
    uint32_t bitrate = 0;
    ondel::TestRawFrameHeader(Data, bitrate);
  }
  ondel::RawAudioStart(Data, Size);

  const int fd = memfd_create("ondelsource", 0);
  if (fd < 0) return 0;
  if (write(fd, Data, Size) == static_cast<ssize_t>(Size)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<uint8_t> format;
    if (ondel::ReadWaveSourceFormat(path, format, 18 + 0xFFFF) == ondel::TWaveFormat::Read) {
      if (format.size() < 18 || format.size() != 18u + (format[16] | (format[17] << 8)))
        __builtin_trap();
      ondel::WaveFormatBitrate(format);
    }
    for (bool riff : {true, false}) {
      HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
      if (!h) break;
      ondel::TSourceData where;
      const auto r = riff ? ondel::LocateWaveData(h, where) : ondel::LocateRawData(h, where);
      if (r == ondel::TOpenSource::Ok && (where.Start > Size || where.Total > Size))
        __builtin_trap();
      mmioClose(h);
    }
  }
  close(fd);
  return 0;
}
