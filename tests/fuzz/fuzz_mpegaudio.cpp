// The header search and the tag read take any file without a fault, what they accept holds
// together, and a tag write leaves exactly one record at the end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ripper/cd/mpegaudio.h"

namespace {

int File() {
  static const int fd = memfd_create("fuzz_mpegaudio", 0);
  if (fd < 0) std::abort();
  return fd;
}

bool EndsInTag(int Fd, off_t Size) {
  char tag[3];
  return Size >= 128 && pread(Fd, tag, 3, Size - 128) == 3 && std::memcmp(tag, "TAG", 3) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = File();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const std::string name = "/proc/self/fd/" + std::to_string(fd);

  TMPEGAudio a;
  a.SetSearchLimit(size > 0 && (data[0] & 1) ? 5120 : 0);
  a.SetFileName(name);
  if (a.GetVersion() != 0) {
    // An accepted header has a valid partner one frame further on.
    if (a.GetHeaderPosition() < 0 || a.GetFrameLength() <= 0 ||
        a.GetHeaderPosition() + a.GetFrameLength() + 4 > a.GetFileSize())
      std::abort();
  } else if (size > 5 && a.GetHeaderPosition() != a.GetFileSize() + 1) {
    std::abort();
  }
  a.GetGenreName();

  const off_t before = static_cast<off_t>(size);
  // A file of one record is not taken for a tagged one.
  const off_t audio = before > 128 && EndsInTag(fd, before) ? before - 128 : before;
  a.SetArtist(a.Title);
  a.SetComment(a.GetAlbum());
  if (a.WriteTag() != 0) std::abort();
  const off_t after = lseek(fd, 0, SEEK_END);
  if (after != audio + 128 || !EndsInTag(fd, after)) std::abort();
  return 0;
}
