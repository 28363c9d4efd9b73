// A ".cue" image as a drive. libcdio's image driver opens the bin named after the sheet
// and takes every bin as little-endian, so the drive hands libcdio a copy of the sheet in
// a private folder, beside a link named after it that points at the bin the FILE line
// names, and swaps the samples of a MOTOROLA bin itself. Sectors are read from the bin
// by the drive: libcdio's image driver takes a read past the end of the bin for success
// and leaves the rest of the buffer as it was.
#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/cdda/cuesheet.h"
#include "platform/cdda/drive.h"
#include "platform/win/paths.h"

namespace cdda {
namespace {

// What identifies a file's contents for the change test.
struct FileStamp {
  bool Exists = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  off_t Size = 0;
  struct timespec Mtime = {};

  bool operator==(const FileStamp& o) const {
    return Exists == o.Exists && Dev == o.Dev && Ino == o.Ino && Size == o.Size &&
           Mtime.tv_sec == o.Mtime.tv_sec && Mtime.tv_nsec == o.Mtime.tv_nsec;
  }
};

FileStamp Stamp(const std::string& Path) {
  FileStamp s;
  struct stat st;
  if (::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    s.Exists = true;
    s.Dev = st.st_dev;
    s.Ino = st.st_ino;
    s.Size = st.st_size;
    s.Mtime = st.st_mtim;
  }
  return s;
}

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

// Largest sheet read; anything bigger is not a cue sheet.
constexpr std::streamsize kMaxSheet = 1 << 20;

class ImageDrive final : public Drive {
 public:
  explicit ImageDrive(std::string CuePath) : FCuePath(std::move(CuePath)) {}
  ~ImageDrive() override {
    Detach();
    RemoveShadow();
    CloseBin();
  }

  std::string Name() override { return "Image " + ExtractFileName(FCuePath); }

 protected:
  int32_t Attach() override {
    FCueStamp = Stamp(FCuePath);
    if (!FCueStamp.Exists) return CDDA_ERR_IMAGE_MISSING;
    std::ifstream in(FCuePath, std::ios::binary);
    std::string text(static_cast<size_t>(kMaxSheet) + 1, '\0');
    in.read(text.data(), kMaxSheet + 1);
    if (in.gcount() > kMaxSheet) return CDDA_ERR_IMAGE;
    text.resize(static_cast<size_t>(in.gcount()));

    CueSheet sheet;
    std::string error;
    if (!ParseCueSheet(text, FolderOf(FCuePath), "disc.bin", sheet, error)) return CDDA_ERR_IMAGE;
    FBinPath = sheet.BinPath;
    FBinStamp = Stamp(FBinPath);
    if (!FBinStamp.Exists) return CDDA_ERR_IMAGE_MISSING;
    if (FBinStamp.Size % CDFrameSize != 0 || FBinStamp.Size == 0) return CDDA_ERR_IMAGE;

    const int32_t rc = MakeShadow(sheet);
    if (rc != CDDA_OK) return rc;
    CloseBin();
    FBin = ::open(FBinPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (FBin < 0) return CDDA_ERR_IMAGE_MISSING;
    Cdio.reset(cdio_open((FShadow + "/disc.cue").c_str(), DRIVER_BINCUE));
    if (!Cdio) return CDDA_ERR_IMAGE;
    BigEndian = sheet.BigEndian;
    return CDDA_OK;
  }

  bool MediumChanged() override {
    return !(Stamp(FCuePath) == FCueStamp) || !(Stamp(FBinPath) == FBinStamp);
  }

  void Detached() override {
    RemoveShadow();
    CloseBin();
  }

  // The image driver seeks to sector * 2352 in the bin; so does this.
  int32_t ReadRaw(void* Buffer, int32_t First, int32_t Count) override {
    const size_t want = static_cast<size_t>(Count) * CDFrameSize;
    return ReadBin(Buffer, First, want) == want ? CDDA_OK : CDDA_ERR_IMAGE_SHORT;
  }

  long ParanoiaBlocks(void* Buffer, int32_t First, long Count) override {
    const size_t got = ReadBin(Buffer, First, static_cast<size_t>(Count) * CDFrameSize);
    const long sectors = static_cast<long>(got / CDFrameSize);
    if (sectors < Count) ParanoiaFailure = CDDA_ERR_IMAGE_SHORT;
    return sectors > 0 ? sectors : -1;
  }

  // A file read has no limit of its own.
  int32_t ReadChunk() const override { return 1 << 16; }

  // An image never plays. Without its sheet or bin the disc is out, as an open door.
  int32_t DoStatus() override {
    const int32_t rc = Ready();
    if (rc == CDDA_OK) return CDDA_MODE_STOP;
    return rc == CDDA_ERR_IMAGE_MISSING ? CDDA_MODE_OPEN : CDDA_MODE_NOT_READY;
  }
  int32_t DoSpeed(uint16_t) override { return CDDA_OK; }
  int32_t DoLock(bool) override { return CDDA_OK; }
  int32_t DoCurrentTrack() override { return -1; }
  // A null player: the range is checked, nothing sounds.
  int32_t DoPlay(int32_t, int32_t) override { return CDDA_OK; }
  int32_t DoStop() override { return CDDA_OK; }

 private:
  int32_t MakeShadow(const CueSheet& Sheet) {
    RemoveShadow();
    const std::string base = GetTempDir();
    if (base.empty()) return CDDA_ERR_IMAGE;
    std::string tmpl = base + "/cdda-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return CDDA_ERR_IMAGE;
    FShadow = tmpl;
    std::string bin = FBinPath;
    if (bin.empty() || bin[0] != '/') {
      char* abs = ::realpath(bin.c_str(), nullptr);
      if (!abs) return CDDA_ERR_IMAGE_MISSING;
      bin = abs;
      ::free(abs);
    }
    if (::symlink(bin.c_str(), (FShadow + "/disc.bin").c_str()) != 0) return CDDA_ERR_IMAGE;
    std::ofstream out(FShadow + "/disc.cue", std::ios::binary | std::ios::trunc);
    out << Sheet.Rewritten;
    out.close();
    if (!out) return CDDA_ERR_IMAGE;
    return CDDA_OK;
  }

  // Bytes read from sector First on, at most Bytes; fewer where the bin ends.
  size_t ReadBin(void* Buffer, int32_t First, size_t Bytes) {
    if (FBin < 0 || First < 0) return 0;
    auto* p = static_cast<uint8_t*>(Buffer);
    const off_t at = static_cast<off_t>(First) * CDFrameSize;
    size_t done = 0;
    while (done < Bytes) {
      const ssize_t n = ::pread(FBin, p + done, Bytes - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  void CloseBin() {
    if (FBin >= 0) ::close(FBin);
    FBin = -1;
  }

  void RemoveShadow() {
    if (FShadow.empty()) return;
    ::unlink((FShadow + "/disc.cue").c_str());
    ::unlink((FShadow + "/disc.bin").c_str());
    ::rmdir(FShadow.c_str());
    FShadow.clear();
  }

  std::string FCuePath;
  std::string FBinPath;
  std::string FShadow;
  FileStamp FCueStamp;
  FileStamp FBinStamp;
  int FBin = -1;  // the bin of the attached medium
};

}  // namespace

std::unique_ptr<Drive> MakeImageDrive(const std::string& CuePath) {
  return std::make_unique<ImageDrive>(CuePath);
}

}  // namespace cdda
