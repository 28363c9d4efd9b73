// The Windows version entries over the module readers.
#include "platform/version/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/version/bytesource.h"
#include "platform/version/versionblock.h"

namespace versionblock {

namespace {

// A regular file, read with pread. Opened without blocking, so that a FIFO or a device
// given as a module name cannot hang the caller.
class TFileSource : public TByteSource {
 public:
  // A failed open and a file that is not regular both end with size 0; the constructor itself
  // reports no error. The descriptor of a non-regular file stays open until the destructor closes
  // it.
  explicit TFileSource(const char* Path) {
    FFd = open(Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (FFd >= 0 && fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) {
      FSize = static_cast<uint64_t>(st.st_size);
    } else {
      FSize = 0;
    }
  }
  ~TFileSource() override {
    if (FFd >= 0) close(FFd);
  }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  uint64_t Size() const override { return FSize; }
  // pread may return fewer bytes than asked, so the loop runs until N is used up. It takes the
  // offset as an argument and leaves the descriptor's position alone. After a failure Dst may be
  // partly filled.
  bool Read(uint64_t Off, void* Dst, size_t N) const override {
    if (!Fits(Off, N)) return false;
    auto* p = static_cast<uint8_t*>(Dst);
    while (N > 0) {
      const ssize_t got = pread(FFd, p, N, static_cast<off_t>(Off));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the file shrank
      p += got;
      Off += static_cast<uint64_t>(got);
      N -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int FFd = -1;
  uint64_t FSize = 0;
};

bool ReadBlock(const TByteSource& Src, std::vector<uint8_t>& Raw) {
  uint8_t magic[4];
  if (!Src.Read(0, magic, sizeof magic)) return false;
  static const uint8_t kElf[4] = {0x7f, 'E', 'L', 'F'};
  if (std::memcmp(magic, kElf, 4) == 0) return ReadElfBlock(Src, Raw);
  if (magic[0] == 'M' && magic[1] == 'Z') return ReadPeBlock(Src, Raw);
  return false;
}

}  // namespace

bool ReadModuleBlock(const std::string& Path, std::vector<uint8_t>& Raw) {
  // The temporary source lives until the full expression ends, so the file stays open while
  // ReadBlock runs and is closed on return.
  return ReadBlock(TFileSource(Path.c_str()), Raw);
}

bool ReadModuleBlock(const uint8_t* Image, size_t Size, std::vector<uint8_t>& Raw) {
  return ReadBlock(TMemorySource(Image, Size), Raw);
}

}  // namespace versionblock

uint32_t GetFileVersionInfoSizeA(const char* Path, uint32_t* Handle) {
  if (Handle) *Handle = 0;
  std::vector<uint8_t> raw;
  // Path is tested before the call, since a std::string cannot be made from null.
  if (!Path || !versionblock::ReadModuleBlock(Path, raw)) return 0;
  return versionblock::QueryBufferSize(raw.size());
}

bool GetFileVersionInfoA(const char* Path, uint32_t /*Handle*/, uint32_t Len, void* Data) {
  std::vector<uint8_t> raw;
  if (!Path || !Data || !versionblock::ReadModuleBlock(Path, raw)) return false;
  // The file has been read anew, so Len is checked against the block found now, not the one sized
  // earlier. A 101-byte block needs 104 + 202 = 306 bytes.
  if (Len < versionblock::QueryBufferSize(raw.size())) return false;
  versionblock::MakeQueryBuffer(raw, static_cast<uint8_t*>(Data));
  return true;
}
