// A ".cue" image as a drive. libcdio's image driver opens the bin named after the sheet
// and takes every bin as little-endian, so the drive hands libcdio a copy of the sheet in
// a private folder, beside a link named after it that points at the bin the FILE line
// names, and swaps the samples of a MOTOROLA bin itself. The sheet is checked before
// libcdio sees it. Sectors are read from the bin by the drive, at the offsets the tracks'
// modes give: libcdio's image driver reads every sector at sector * 2352, takes a read
// past the end of the bin for success and leaves the rest of the buffer as it was.
#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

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

std::atomic<BinReadFunc> GBinRead{nullptr};

class ImageDrive final : public Drive {
 public:
  explicit ImageDrive(std::string CuePath) : FCuePath(std::move(CuePath)) {
    if (const char* clock = std::getenv("CDDA_IMAGE_CLOCK")) FClockFile = clock;
  }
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
    // Read in pieces: a sheet is a few hundred bytes, the limit a megabyte.
    std::ifstream in(FCuePath, std::ios::binary);
    std::string text;
    char piece[4096];
    while (in.read(piece, sizeof piece), in.gcount() > 0) {
      text.append(piece, static_cast<size_t>(in.gcount()));
      if (text.size() > static_cast<size_t>(kMaxSheet)) return CDDA_ERR_IMAGE;
    }

    // Relative names of the sheet are relative to its own folder, wherever libcdio reads
    // the copy.
    char* folder = ::realpath(FolderOf(FCuePath).c_str(), nullptr);
    if (!folder) return CDDA_ERR_IMAGE_MISSING;
    const std::string absFolder = folder;
    ::free(folder);
    CueSheet sheet;
    std::string error;
    if (!ParseCueSheet(text, absFolder, "disc.bin", sheet, error)) return CDDA_ERR_IMAGE;
    FBinPath = sheet.BinPath;
    FBinStamp = Stamp(FBinPath);
    if (!FBinStamp.Exists) return CDDA_ERR_IMAGE_MISSING;
    if (!LayOutBin(sheet, static_cast<uint64_t>(FBinStamp.Size), error)) return CDDA_ERR_IMAGE;

    const int32_t rc = MakeShadow(sheet);
    if (rc != CDDA_OK) return rc;
    CloseBin();
    FBin = ::open(FBinPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (FBin < 0) return CDDA_ERR_IMAGE_MISSING;
    Cdio.reset(cdio_open((FShadow + "/disc.cue").c_str(), DRIVER_BINCUE));
    if (!Cdio) return CDDA_ERR_IMAGE;
    BigEndian = sheet.BigEndian;
    FSheet = std::move(sheet);
    return CDDA_OK;
  }

  // libcdio's table must place the tracks where the sheet does; its leadout counts the
  // bin in sectors of 2352 bytes, so the sheet's stands in for it.
  int32_t CheckToc(Toc& T) override {
    if (T.Tracks.size() != FSheet.Tracks.size()) return CDDA_ERR_IMAGE;
    for (size_t i = 0; i < T.Tracks.size(); ++i) {
      const CueTrack& c = FSheet.Tracks[i];
      if (T.Tracks[i].Number != c.Number || T.Tracks[i].Start != c.Start ||
          T.Tracks[i].Audio != c.Audio)
        return CDDA_ERR_IMAGE;
    }
    if (FSheet.Leadout <= T.Tracks.back().Start) return CDDA_ERR_IMAGE;
    T.Leadout = FSheet.Leadout;
    return CDDA_OK;
  }

  bool MediumChanged() override {
    return !(Stamp(FCuePath) == FCueStamp) || !(Stamp(FBinPath) == FBinStamp);
  }

  void Detached() override {
    RemoveShadow();
    CloseBin();
  }

  int32_t ReadRaw(void* Buffer, int32_t First, int32_t Count) override {
    int32_t got = 0;
    return ReadBin(Buffer, First, Count, got);
  }

  // A read without a buffer is paranoia's timing read: the sectors are read and dropped.
  long ParanoiaBlocks(void* Buffer, int32_t First, long Count) override {
    std::vector<uint8_t> scratch;
    if (!Buffer) {
      scratch.resize(static_cast<size_t>(Count) * CDFrameSize);
      Buffer = scratch.data();
    }
    int32_t got = 0;
    const int32_t rc = ReadBin(Buffer, First, static_cast<int32_t>(Count), got);
    if (rc != CDDA_OK) ParanoiaFailure = rc;
    return got > 0 ? got : -1;
  }

  // A file read has no limit of its own.
  int32_t ReadChunk() const override { return 1 << 16; }

  // An image plays on a clock: the range it was asked to play and the time since. Without
  // its sheet or bin the disc is out, as an open door.
  int32_t DoStatus() override {
    const int32_t rc = Ready();
    if (rc == CDDA_OK) return Playing() ? CDDA_MODE_PLAY : CDDA_MODE_STOP;
    FPlay.Active = false;
    return rc == CDDA_ERR_IMAGE_MISSING ? CDDA_MODE_OPEN : CDDA_MODE_NOT_READY;
  }
  int32_t DoSpeed(uint16_t) override { return CDDA_OK; }
  int32_t DoLock(bool) override { return CDDA_OK; }
  int32_t DoCurrentTrack() override { return Playing() ? TrackAt(PlayFrame()) : -1; }
  // Nothing sounds; the range is checked by the caller.
  int32_t DoPlay(int32_t First, int32_t End) override {
    FPlay = {true, First, End, NowMs()};
    FLast = First;
    return CDDA_OK;
  }
  int32_t DoStop() override {
    if (Playing()) FLast = PlayFrame();
    FPlay.Active = false;
    return CDDA_OK;
  }
  int32_t DoPosition(int32_t& Frame) override {
    Frame = Playing() ? PlayFrame() : FLast;
    return CDDA_OK;
  }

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

  // Reads Count audio sectors from First on; Got counts the whole sectors read. A status:
  // CDDA_ERR_IMAGE_SHORT where the bin ends (or a sector is not 2352 bytes in it),
  // CDDA_ERR_IMAGE_READ where reading the bin fails.
  int32_t ReadBin(void* Buffer, int32_t First, int32_t Count, int32_t& Got) {
    Got = 0;
    if (FBin < 0 || First < 0) return CDDA_ERR_IMAGE_SHORT;
    const BinReadFunc read = GBinRead.load();
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Got < Count) {
      uint64_t at = 0;
      int bytes = 0;
      if (!SectorPlace(FSheet, First + Got, at, bytes) || bytes != CDFrameSize)
        return CDDA_ERR_IMAGE_SHORT;
      // The sectors up to the next track's are contiguous in the bin.
      int32_t run = Count - Got;
      for (const CueTrack& t : FSheet.Tracks)
        if (t.Begin > First + Got) {
          run = std::min(run, t.Begin - (First + Got));
          break;
        }
      const size_t want = static_cast<size_t>(run) * CDFrameSize;
      size_t done = 0;
      while (done < want) {
        uint8_t* to = p + static_cast<size_t>(Got) * CDFrameSize + done;
        const auto from = static_cast<off_t>(at + done);
        const ssize_t n =
            read ? read(FBin, to, want - done, from) : ::pread(FBin, to, want - done, from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          Got += static_cast<int32_t>(done / CDFrameSize);
          return n < 0 ? CDDA_ERR_IMAGE_READ : CDDA_ERR_IMAGE_SHORT;
        }
        done += static_cast<size_t>(n);
      }
      Got += run;
    }
    return CDDA_OK;
  }

  // Milliseconds of the play clock: the steady clock, or the number in the file that
  // CDDA_IMAGE_CLOCK names (a clock that tests move).
  int64_t NowMs() const {
    if (FClockFile.empty())
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    std::ifstream in(FClockFile);
    int64_t ms = 0;
    in >> ms;
    return ms;
  }

  // The absolute frame play has reached, at most the end of its range.
  int32_t PlayFrame() const {
    const int64_t frames = std::max<int64_t>(NowMs() - FPlay.Since, 0) * CDFramesPerSecond / 1000;
    return static_cast<int32_t>(std::min<int64_t>(FPlay.First + frames, FPlay.End));
  }

  // Whether play still runs; a range played to its end stops there.
  bool Playing() {
    if (FPlay.Active && PlayFrame() >= FPlay.End) {
      FPlay.Active = false;
      FLast = FPlay.End;
    }
    return FPlay.Active;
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
  struct Play {
    bool Active = false;
    int32_t First = 0;  // absolute frames
    int32_t End = 0;
    int64_t Since = 0;  // NowMs() when it began
  };
  std::string FClockFile;
  Play FPlay;
  int32_t FLast = CDLeadIn;  // where the last play stopped
  int FBin = -1;             // the bin of the attached medium
  CueSheet FSheet;           // its sheet, laid out on the bin
};

}  // namespace

void SetBinReadFunc(BinReadFunc Read) { GBinRead.store(Read); }

std::unique_ptr<Drive> MakeImageDrive(const std::string& CuePath) {
  return std::make_unique<ImageDrive>(CuePath);
}

}  // namespace cdda
