// The WAV reader of the control stand-ins on any bytes: a refusal, or a format the encoder
// takes and reads that stay inside the file; never a crash, a leak or a stray read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/activex/wavfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz_ctlwave", 0);
  static const std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
    std::abort();
  activex::TWavReader wav;
  std::string error;
  if (!wav.Open(name, error)) return 0;
  const activex::TPcmFormat& f = wav.Format();
  if ((f.Channels != 1 && f.Channels != 2) || (f.Bits != 8 && f.Bits != 16)) std::abort();
  if (static_cast<uint64_t>(wav.Frames()) * f.BlockAlign() > size) std::abort();
  std::vector<uint8_t> buf(4099);
  uint64_t total = 0;
  for (int64_t n; (n = wav.Read(buf.data(), buf.size())) > 0;) total += static_cast<uint64_t>(n);
  if (total != static_cast<uint64_t>(wav.Frames()) * f.BlockAlign()) std::abort();
  return 0;
}
