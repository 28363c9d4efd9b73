/*
 * Reads and writes RIFF files with positioned POSIX calls, the handle's pos being the one file
 * position. Appending writes may wait in pending; calls that read, seek or handle chunk headers
 * run Flush first, so that file and pos agree before they go on. A chunk is begun by
 * mmioCreateChunk, filled by mmioWrite and completed by mmioAscend, inner chunks before outer
 * ones. The free-space part is separate: TFreeSpaceGauge asks GetDiskFreeSpaceExA, which a
 * replacement function kept under a mutex can answer.
 */
#include "platform/mm/mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

struct TMMIOFile {
  int fd = -1;
  DWORD flags = 0;
  int64_t pos = 0;   // the position of the next read or write
  int64_t size = 0;  // the file's length as this handle last knew it
  LONG bufferSize = 0;
  std::vector<char> pending;  // written bytes not yet in the file, from pendingAt on
  // Set when the first byte enters an empty pending; later bytes follow without a gap, so the run
  // ends at pendingAt + pending.size().
  int64_t pendingAt = 0;
};

namespace {

constexpr int64_t kMaxPos = std::numeric_limits<LONG>::max();

// What mmioOpen returns for the checks that open nothing; closing it does nothing.
TMMIOFile gNoFile;

bool Valid(HMMIO h) { return h && h != &gNoFile && h->fd >= 0; }

bool Writable(HMMIO h) { return (h->flags & MMIO_RWMODE) != MMIO_READ; }

MMRESULT ErrorOfErrno(int e) {
  switch (e) {
    case ENOENT:
      return MMIOERR_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return MMIOERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
      return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM:
      return MMIOERR_OUTOFMEMORY;
    default:
      return MMIOERR_CANNOTOPEN;
  }
}

HMMIO Fail(LPMMIOINFO Info, MMRESULT Code) {
  if (Info) Info->wErrorRet = Code;
  return nullptr;
}

// Reads up to Count bytes at Offset; the bytes read, or -1 when nothing could be read.
int64_t ReadAt(int fd, void* Buffer, int64_t Count, int64_t Offset) {
  auto* p = static_cast<char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // pread leaves the descriptor's own offset alone. It may return fewer bytes than asked for,
    // hence the loop; an error after some bytes still yields those bytes.
    const ssize_t n = pread(fd, p + done, static_cast<size_t>(Count - done), Offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Writes all of Count bytes at Offset, or none: a failed write cuts the file back to
// the length it had, so that a full disk leaves no partial piece behind.
bool WriteAt(HMMIO h, const void* Buffer, int64_t Count, int64_t Offset) {
  if (Count <= 0) return true;
  if (Offset + Count > kMaxPos) return false;
  const auto* p = static_cast<const char*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = pwrite(h->fd, p + done, static_cast<size_t>(Count - done), Offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  if (done == Count) {
    if (Offset + Count > h->size) h->size = Offset + Count;
    return true;
  }
  // Only growth past the old length is undone. With size 100, a write of 50 at 100 that stops
  // after 20 is cut back to 100.
  if (done > 0 && Offset + done > h->size) {
    const int saved = errno;
    if (ftruncate(h->fd, h->size) != 0) {
      // The file keeps the piece; at least the handle knows how long it is.
      h->size = Offset + done;
    }
    errno = saved;
  }
  return false;
}

// Writes go through the buffer when one was set on a writable file and the write appends.
bool Buffered(HMMIO h) { return h->bufferSize > 0 && Writable(h); }

// Puts the pending bytes into the file. When that fails they are lost and the position
// goes back to where they began, the end of what the file holds.
bool Flush(HMMIO h) {
  if (h->pending.empty()) return true;
  const bool ok =
      WriteAt(h, h->pending.data(), static_cast<int64_t>(h->pending.size()), h->pendingAt);
  if (!ok) h->pos = h->pendingAt;
  h->pending.clear();
  return ok;
}

// An appending write through the buffer. The file gets whole pieces of the buffer's size
// at multiples of it, so a run of writes costs the file system few, aligned writes. The
// bytes pending stay below the buffer's size. A failed write drops this call's bytes and
// keeps those of earlier calls, as an unbuffered write would.
bool BufferedWrite(HMMIO h, const char* Data, int64_t Count) {
  // With unit 8, pos 5 and 20 bytes to write: 3 bytes pend at 5 and are written when the piece
  // ends at 8, 16 go straight from Data at 8, and the last one pends at 24. pos becomes 25.
  const int64_t unit = h->bufferSize;
  const int64_t entry = h->pos;
  const int64_t entrySize = h->size;
  const size_t kept = h->pending.size();
  // True once the bytes that earlier calls left pending are in the file; it decides how far a
  // failure has to go back.
  bool keptWritten = kept == 0;
  bool ok = true;
  int64_t done = 0;
  while (ok && done < Count) {
    if (h->pending.empty()) h->pendingAt = entry + done;
    const int64_t at = h->pendingAt + static_cast<int64_t>(h->pending.size());
    if (h->pending.empty() && at % unit == 0 && Count - done >= unit) {
      const int64_t n = (Count - done) / unit * unit;
      ok = WriteAt(h, Data + done, n, at);
      done += n;
      continue;
    }
    // The next multiple of unit above pendingAt: with unit 8, 5 gives 8 and 8 gives 16. A run that
    // starts off a multiple gets a shorter first piece.
    const int64_t pieceEnd = (h->pendingAt / unit + 1) * unit;
    const int64_t n = std::min(Count - done, pieceEnd - at);
    h->pending.insert(h->pending.end(), Data + done, Data + done + n);
    done += n;
    if (at + n == pieceEnd) {
      ok = WriteAt(h, h->pending.data(), static_cast<int64_t>(h->pending.size()), h->pendingAt);
      if (ok) {
        keptWritten = true;
        h->pending.clear();
      }
    }
  }
  if (ok) {
    h->pos = entry + Count;
    return true;
  }
  const int saved = errno;
  if (keptWritten) {
    // Pieces of this call that reached the file go again.
    if (h->size > entry && ftruncate(h->fd, entry) == 0) h->size = entry;
    h->pos = entry;
  } else {
    // The piece that failed held the bytes of earlier calls: they go on their own.
    if (h->size > entrySize && ftruncate(h->fd, entrySize) == 0) h->size = entrySize;
    const int64_t keptAt = h->pendingAt;
    // Appends are contiguous, so keptAt + kept equals entry. If even these bytes fail, pos falls
    // back to where they began.
    h->pos = WriteAt(h, h->pending.data(), static_cast<int64_t>(kept), keptAt) ? entry : keptAt;
  }
  h->pending.clear();
  errno = saved;
  return false;
}

bool IsFormChunk(FOURCC id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }

DWORD GetLE32(const uint8_t* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void PutLE32(uint8_t* p, DWORD v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

bool NameIsValid(const char* Name) {
  if (!Name || !*Name) return false;
  const size_t len = std::strlen(Name);
  // PATH_MAX counts the NUL, so a length equal to it is too long; NAME_MAX does not, so a
  // component may reach it.
  if (len >= PATH_MAX) return false;
  size_t component = 0;
  for (size_t i = 0; i < len; ++i) {
    if (Name[i] == '/') {
      component = 0;
    } else if (++component > NAME_MAX) {
      return false;
    }
  }
  return Name[len - 1] != '/';
}

std::mutex gFreeSpaceMutex;
TDiskFreeSpaceFunc gFreeSpaceFunc;  // guarded by gFreeSpaceMutex
std::atomic<uint64_t> gFreeSpaceQueries{0};

}  // namespace

FOURCC mmioStringToFOURCC(const char* Text, unsigned Flags) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && Text && Text[i]; ++i) {
    c[i] = Text[i];
    if (Flags & 0x0010)  // to upper case
      c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[i])));
  }
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}

std::string FOURCCToString(FOURCC Code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((Code >> (8 * i)) & 0xFF);
  return s;
}

HMMIO mmioOpenA(const char* Name, LPMMIOINFO Info, DWORD Flags) {
  if (Info) Info->wErrorRet = MMSYSERR_NOERROR;
  // The three requests that open nothing are tested first, in the order parse, exist, delete; the
  // first one set wins.
  if (Flags & MMIO_PARSE) {
    return NameIsValid(Name) ? &gNoFile : Fail(Info, MMIOERR_PATHNOTFOUND);
  }
  if (!Name || !*Name) return Fail(Info, MMIOERR_FILENOTFOUND);
  if (Flags & MMIO_EXIST) {
    struct stat st {};
    if (stat(Name, &st) != 0) return Fail(Info, ErrorOfErrno(errno));
    return S_ISDIR(st.st_mode) ? Fail(Info, MMIOERR_CANNOTOPEN) : &gNoFile;
  }
  if (Flags & MMIO_DELETE) {
    return unlink(Name) == 0 ? &gNoFile : Fail(Info, ErrorOfErrno(errno));
  }

  int oflags = O_CLOEXEC | O_NONBLOCK;  // a fifo must not block the open
  switch (Flags & MMIO_RWMODE) {
    case MMIO_WRITE:
      oflags |= O_WRONLY;
      break;
    case MMIO_READWRITE:
      oflags |= O_RDWR;
      break;
    default:
      oflags |= O_RDONLY;
      break;
  }
  if (Flags & MMIO_CREATE) oflags |= O_CREAT | O_TRUNC;
  const int fd = open(Name, oflags, 0666);
  if (fd < 0) return Fail(Info, ErrorOfErrno(errno));
  struct stat st {};
  // Checked on the open descriptor, so the answer is about the very file that was opened. Folders,
  // fifos and devices are refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(Info, MMIOERR_CANNOTOPEN);
  }
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  auto* h = new (std::nothrow) TMMIOFile;
  if (!h) {
    close(fd);
    return Fail(Info, MMIOERR_OUTOFMEMORY);
  }
  h->fd = fd;
  h->flags = Flags;
  // pos starts at 0, so writes to an existing file that was not cut overwrite it and bypass the
  // buffer until pos reaches this size.
  h->size = st.st_size;
  return h;
}

MMRESULT mmioClose(HMMIO h, unsigned) {
  if (h == &gNoFile) return MMSYSERR_NOERROR;
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  // The handle is gone whatever is returned, so the caller must not close it again after an error.
  // Lost pending bytes are reported ahead of a close failure.
  const bool flushed = Flush(h);
  const int rc = close(h->fd);
  delete h;
  if (!flushed) return MMIOERR_CANNOTWRITE;
  return rc == 0 ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
}

LONG mmioRead(HMMIO h, void* Buffer, LONG Count) {
  if (!Valid(h) || Count < 0 || (!Buffer && Count > 0)) return -1;
  if ((h->flags & MMIO_RWMODE) == MMIO_WRITE) return -1;
  if (!Flush(h)) return -1;
  const int64_t count = std::min<int64_t>(Count, kMaxPos - h->pos);
  if (count <= 0) return 0;
  const int64_t n = ReadAt(h->fd, Buffer, count, h->pos);
  if (n < 0) return -1;
  h->pos += n;
  return static_cast<LONG>(n);
}

LONG mmioWrite(HMMIO h, const void* Buffer, LONG Count) {
  if (!Valid(h) || Count < 0 || (!Buffer && Count > 0) || !Writable(h)) return -1;
  if (Count == 0) return 0;
  if (h->pos + Count > kMaxPos) return -1;
  if (!h->pending.empty() && h->pos != h->pendingAt + static_cast<int64_t>(h->pending.size()) &&
      !Flush(h))
    return -1;
  // Writes that start inside the existing length go straight to the file; the buffer takes those
  // that start at or past its end, or that continue a pending run.
  if (Buffered(h) && (!h->pending.empty() || h->pos >= h->size)) {
    if (!BufferedWrite(h, static_cast<const char*>(Buffer), Count)) return -1;
    return Count;
  }
  // Nothing is pending here: only a buffered file holds bytes back.
  if (!WriteAt(h, Buffer, Count, h->pos)) return -1;
  h->pos += Count;
  return Count;
}

LONG mmioSeek(HMMIO h, LONG Offset, int Origin) {
  if (!Valid(h)) return -1;
  // Must come before fstat below, whose length has to include the pending bytes. When the flush
  // fails, pos is left at the start of the lost bytes.
  if (!Flush(h)) return -1;
  int64_t base = 0;
  switch (Origin) {
    case MMIO_SEEK_SET:
      base = 0;
      break;
    case MMIO_SEEK_CUR:
      base = h->pos;
      break;
    case MMIO_SEEK_END: {
      struct stat st {};
      if (fstat(h->fd, &st) != 0) return -1;
      h->size = st.st_size;
      base = st.st_size;
      break;
    }
    default:
      return -1;
  }
  const int64_t p = base + Offset;
  if (p < 0 || p > kMaxPos) return -1;
  h->pos = p;
  return static_cast<LONG>(p);
}

MMRESULT mmioDescend(HMMIO h, LPMMCKINFO Chunk, const MMCKINFO* Parent, unsigned Flags) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  if (!Chunk) return MMSYSERR_INVALPARAM;
  if (!Flush(h)) return MMIOERR_CANNOTWRITE;
  // A RIFF chunk at 0 with cksize 36 has its data at 8 and ends at 44. Without a parent there is
  // no such bound.
  const int64_t parentEnd =
      Parent ? static_cast<int64_t>(Parent->dwDataOffset) + Parent->cksize : INT64_MAX;
  int64_t pos = h->pos;
  for (;;) {
    if (pos + 8 > parentEnd) return MMIOERR_CHUNKNOTFOUND;
    uint8_t head[12];
    if (ReadAt(h->fd, head, 8, pos) != 8) return MMIOERR_CHUNKNOTFOUND;
    const FOURCC id = GetLE32(head);
    const DWORD size = GetLE32(head + 4);
    const int64_t data = pos + 8;
    FOURCC type = 0;
    int64_t after = data;
    if (IsFormChunk(id)) {
      if (ReadAt(h->fd, head + 8, 4, data) != 4) return MMIOERR_CHUNKNOTFOUND;
      type = GetLE32(head + 8);
      after = data + 4;
    }
    if (data > kMaxPos) return MMIOERR_CHUNKNOTFOUND;
    // Stays true without a find flag, so the chunk at pos is taken whatever it is.
    bool match = true;
    if (Flags & MMIO_FINDCHUNK) {
      match = id == Chunk->ckid;
    } else if (Flags & MMIO_FINDRIFF) {
      match = id == FOURCC_RIFF && type == Chunk->fccType;
    } else if (Flags & MMIO_FINDLIST) {
      match = id == FOURCC_LIST && type == Chunk->fccType;
    }
    if (match) {
      // Chunk and pos change only on a match: a failed search leaves the ids asked for and the
      // position as they were.
      Chunk->ckid = id;
      Chunk->cksize = size;
      Chunk->fccType = type;
      Chunk->dwDataOffset = static_cast<DWORD>(data);
      Chunk->dwFlags = 0;
      h->pos = after;
      return MMSYSERR_NOERROR;
    }
    // Odd data is followed by a pad byte that size leaves out: data at 20 with size 5 gives 26. A
    // skipped RIFF or LIST is passed whole, without a look at its sub-chunks.
    const int64_t next = data + size + (size & 1);
    if (next > kMaxPos) return MMIOERR_CHUNKNOTFOUND;
    pos = next;
  }
}

MMRESULT mmioAscend(HMMIO h, LPMMCKINFO Chunk, unsigned) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  if (!Chunk) return MMSYSERR_INVALPARAM;
  if (!Flush(h)) return MMIOERR_CANNOTWRITE;
  const int64_t data = Chunk->dwDataOffset;
  // The length is taken from pos, so the caller has to be at the end of the chunk's data here,
  // with its sub-chunks already ascended.
  if (Chunk->dwFlags & MMIO_DIRTY) {
    if (!Writable(h) || h->pos < data) return MMIOERR_CANNOTWRITE;
    const int64_t size = h->pos - data;
    if (size > std::numeric_limits<DWORD>::max()) return MMIOERR_CANNOTWRITE;
    // A cksize that was already right when the header was created saves this write. The length
    // field is the four bytes before the data.
    if (static_cast<DWORD>(size) != Chunk->cksize) {
      if (data < 4) return MMIOERR_CANNOTWRITE;
      uint8_t le[4];
      PutLE32(le, static_cast<DWORD>(size));
      if (!WriteAt(h, le, 4, data - 4)) return MMIOERR_CANNOTWRITE;
      Chunk->cksize = static_cast<DWORD>(size);
    }
    // The pad byte is outside this chunk's length but inside the parent's. Data at 44 with pos 49
    // gives length 5, a zero at 49 and pos 50; a RIFF with data at 8 then gets 42.
    if (size & 1) {
      const uint8_t pad = 0;
      if (!WriteAt(h, &pad, 1, data + size)) return MMIOERR_CANNOTWRITE;
    }
    h->pos = data + size + (size & 1);
    return MMSYSERR_NOERROR;
  }
  // A chunk that was read is left by its recorded length, wherever pos is.
  const int64_t next = data + Chunk->cksize + (Chunk->cksize & 1);
  if (next > kMaxPos) return MMIOERR_CANNOTSEEK;
  h->pos = next;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO h, LPMMCKINFO Chunk, unsigned Flags) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  if (!Chunk) return MMSYSERR_INVALPARAM;
  if (!Writable(h)) return MMIOERR_CANNOTWRITE;
  // The header goes to the file directly at pos, so bytes pending before it must land first.
  if (!Flush(h)) return MMIOERR_CANNOTWRITE;
  if (Flags & MMIO_CREATERIFF) {
    Chunk->ckid = FOURCC_RIFF;
  } else if (Flags & MMIO_CREATELIST) {
    Chunk->ckid = FOURCC_LIST;
  }
  uint8_t head[12];
  PutLE32(head, Chunk->ckid);
  PutLE32(head + 4, Chunk->cksize);
  int64_t len = 8;
  if (IsFormChunk(Chunk->ckid)) {
    PutLE32(head + 8, Chunk->fccType);
    len = 12;
  }
  if (!WriteAt(h, head, len, h->pos)) return MMIOERR_CANNOTWRITE;
  // The data starts 8 bytes after the header's start for RIFF and LIST too, so their form type
  // counts toward their length.
  Chunk->dwDataOffset = static_cast<DWORD>(h->pos + 8);
  Chunk->dwFlags = MMIO_DIRTY;
  h->pos += len;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetBuffer(HMMIO h, char* Buffer, LONG Size, unsigned) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  if (Buffer || Size < 0) return MMSYSERR_INVALPARAM;
  // Pieces are laid out by the buffer's size, so the old run has to go out before the size
  // changes; if it cannot, the old size stays.
  if (!Flush(h)) return MMIOERR_CANNOTWRITE;
  h->bufferSize = Size;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO h, LPMMIOINFO Info, unsigned) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  if (!Info) return MMSYSERR_INVALPARAM;
  Info->dwFlags = h->flags;
  Info->wErrorRet = MMSYSERR_NOERROR;
  Info->cchBuffer = h->bufferSize;
  // Nothing is flushed here, and the position counts bytes still pending.
  Info->lDiskOffset = static_cast<LONG>(h->pos);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioFlush(HMMIO h, unsigned) {
  if (!Valid(h)) return MMSYSERR_INVALHANDLE;
  return Flush(h) ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

bool GetDiskFreeSpaceExA(const char* Directory, uint64_t* FreeBytesAvailableToCaller,
                         uint64_t* TotalNumberOfBytes, uint64_t* TotalNumberOfFreeBytes) {
  const std::string dir = (Directory && *Directory) ? Directory : ".";
  TDiskFreeSpaceFunc func;
  {
    // Copied under the lock and called outside it, so a slow replacement does not hold up other
    // threads and may be swapped meanwhile.
    std::lock_guard lock(gFreeSpaceMutex);
    func = gFreeSpaceFunc;
  }
  if (func) {
    uint64_t free = 0;
    if (!func(dir, free)) return false;
    if (FreeBytesAvailableToCaller) *FreeBytesAvailableToCaller = free;
    if (TotalNumberOfBytes) *TotalNumberOfBytes = free;
    if (TotalNumberOfFreeBytes) *TotalNumberOfFreeBytes = free;
    return true;
  }
  struct statvfs vfs {};
  gFreeSpaceQueries.fetch_add(1, std::memory_order_relaxed);
  if (statvfs(dir.c_str(), &vfs) != 0) return false;
  // f_frsize is the unit of the block counts; f_bsize serves if it is 0. 1000 available blocks of
  // 4096 give 4096000 bytes.
  const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (FreeBytesAvailableToCaller) *FreeBytesAvailableToCaller = uint64_t(vfs.f_bavail) * unit;
  if (TotalNumberOfBytes) *TotalNumberOfBytes = uint64_t(vfs.f_blocks) * unit;
  if (TotalNumberOfFreeBytes) *TotalNumberOfFreeBytes = uint64_t(vfs.f_bfree) * unit;
  return true;
}

uint64_t DiskFreeSpaceQueries() { return gFreeSpaceQueries.load(std::memory_order_relaxed); }

void SetDiskFreeSpaceFunc(TDiskFreeSpaceFunc Func) {
  std::lock_guard lock(gFreeSpaceMutex);
  gFreeSpaceFunc = std::move(Func);
}

bool TFreeSpaceGauge::Enough(const std::string& Directory, uint64_t Need, uint64_t Bytes) {
  bool standIn;
  {
    std::lock_guard lock(gFreeSpaceMutex);
    standIn = static_cast<bool>(gFreeSpaceFunc);
  }
  // With 100 free, Need 30 and Bytes 20, four calls lower FFree to 20 and the fifth asks again.
  if (!FKnown || standIn || FFree < Need) {
    FKnown = GetDiskFreeSpaceExA(Directory.c_str(), &FFree, nullptr, nullptr);
    if (!FKnown) return false;
  }
  // Still too little after a fresh answer. Forgetting it makes the next call query again.
  if (FFree < Need) {
    FKnown = false;
    return false;
  }
  // Bytes is part of Need, so this cannot wrap below zero.
  FFree -= Bytes;
  return true;
}
