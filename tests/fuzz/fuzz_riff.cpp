// RIFF WAVE parsing of any bytes: a result code and, for an accepted file, reads that
// stay inside the data it announced; never a crash, a leak or a stray read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ripper/audio/wave.h"
#include "ripper/audio/waveio.h"

namespace {

// One in-memory file, reached by name through /proc.
struct TMemFile {
  TMemFile() {
    fd = memfd_create("fuzz_riff", 0);
    if (fd < 0) std::abort();
    name = "/proc/self/fd/" + std::to_string(fd);
  }
  void Set(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
      std::abort();
  }
  int fd;
  std::string name;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TMemFile file;
  file.Set(data, size);

  PMMWaveIORecord rec = nullptr;
  const int r = WaveIOOpen(rec, file.name);
  if (r != WIOERR_NOERROR) {
    if (rec) std::abort();
    return 0;
  }
  if (!rec || !rec->pwfx || rec->dwDataBytes > size || rec->cbFormat < 18) std::abort();
  if (SizeOfWaveFormat(rec->pwfx.get()) > rec->cbFormat) std::abort();
  for (int i = 0; i < RIFFInfoIdCount; ++i) RIFFInfoGetText(rec->pInfo, RIFFInfoId(i));

  std::vector<char> buf(997);
  uint64_t total = 0;
  if (WaveIOReopen(rec) == WIOERR_NOERROR) {
    int32_t n;
    while ((n = WaveIORead(rec, buf.data(), static_cast<int32_t>(buf.size()))) > 0) total += n;
    WaveIOSeek(rec, rec->dwTotalSamples / 2);
    WaveIOSeek(rec, rec->dwTotalSamples + 5);
    WaveIORead(rec, buf.data(), static_cast<int32_t>(buf.size()));
    if (total > rec->dwDataBytes) std::abort();
  }
  WaveIOFinish(rec);
  WaveIOFree(rec);

  // The same through the wave object, in every time format.
  try {
    TMMWave wave;
    wave.SetFileName(file.name);
    wave.OpenFile();
    for (TMMTimeFormats tf : {tfSample, tfByte, tfMillisecond}) {
      wave.SetTimeFormat(tf);
      wave.SetPosition(wave.GetLength() / 3);
      while (wave.ReadData(buf.data(), static_cast<int32_t>(buf.size())) > 0) {
      }
      (void)wave.GetPosition();
      (void)wave.DataSize();
    }
    wave.CloseFile();
  } catch (const EMMWaveError&) {
  }
  return 0;
}
