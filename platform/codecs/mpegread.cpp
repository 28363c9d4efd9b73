#include "platform/codecs/mpegread.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mpegread {

TFileSource::TFileSource(int Fd, size_t Block) : FFd(Fd), FBlock(std::max<size_t>(Block, 4096)) {}

int TFileSource::Open(mpg123_handle* H) {
  FPos = 0;
  FBlockAt = 0;
  FBlockLength = 0;
  const int rc = mpg123_replace_reader_handle(H, &TFileSource::Read, &TFileSource::Seek, nullptr);
  if (rc != MPG123_OK) return rc;
  return mpg123_open_handle(H, this);
}

mpg123_ssize_t TFileSource::Read(void* Self, void* Buffer, size_t Count) {
  auto* s = static_cast<TFileSource*>(Self);
  auto* out = static_cast<unsigned char*>(Buffer);
  size_t done = 0;
  while (done < Count) {
    const off_t end = s->FBlockAt + static_cast<off_t>(s->FBlockLength);
    if (s->FPos >= s->FBlockAt && s->FPos < end) {
      const size_t at = static_cast<size_t>(s->FPos - s->FBlockAt);
      const size_t n = std::min(Count - done, s->FBlockLength - at);
      std::memcpy(out + done, s->FBlock.data() + at, n);
      done += n;
      s->FPos += static_cast<off_t>(n);
      continue;
    }
    // A large read goes straight to the caller; a small one refills the block.
    if (Count - done >= s->FBlock.size()) {
      const ssize_t n = ::pread(s->FFd, out + done, Count - done, s->FPos);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return done ? static_cast<mpg123_ssize_t>(done) : -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
      s->FPos += n;
      continue;
    }
    ssize_t n;
    do {
      n = ::pread(s->FFd, s->FBlock.data(), s->FBlock.size(), s->FPos);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return done ? static_cast<mpg123_ssize_t>(done) : -1;
    s->FBlockAt = s->FPos;
    s->FBlockLength = static_cast<size_t>(n);
    if (n == 0) break;
  }
  return static_cast<mpg123_ssize_t>(done);
}

off_t TFileSource::Seek(void* Self, off_t Offset, int Whence) {
  auto* s = static_cast<TFileSource*>(Self);
  off_t base = 0;
  switch (Whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = s->FPos;
      break;
    case SEEK_END: {
      struct stat st {};
      if (::fstat(s->FFd, &st) != 0) return -1;
      base = st.st_size;
      break;
    }
    default:
      errno = EINVAL;
      return -1;
  }
  if (Offset < 0 && base < -Offset) {
    errno = EINVAL;
    return -1;
  }
  s->FPos = base + Offset;
  return s->FPos;
}

void AcceptEveryRate(mpg123_handle* H, int Channels) {
  const int layout = Channels == 1   ? MPG123_MONO
                     : Channels == 2 ? MPG123_STEREO
                                     : MPG123_MONO | MPG123_STEREO;
  mpg123_param(H, MPG123_REMOVE_FLAGS, MPG123_FORCE_MONO | MPG123_FORCE_STEREO, 0);
  if (Channels == 1) mpg123_param(H, MPG123_ADD_FLAGS, MPG123_FORCE_MONO, 0);
  if (Channels == 2) mpg123_param(H, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO, 0);
  mpg123_format_none(H);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(H, rates[i], layout, MPG123_ENC_SIGNED_16);
}

bool InitLibrary() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
  return ok;
}

bool ScanStream(int Fd, long ResyncLimit, TStreamLength& Length) {
  Length = {};
  if (!InitLibrary()) return false;
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return false;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(h, MPG123_RESYNC_LIMIT, ResyncLimit, 0);
  AcceptEveryRate(h, 0);
  TFileSource source(Fd);
  bool found = false;
  if (source.Open(h) == MPG123_OK) {
    int channels = 0, encoding = 0;
    if (mpg123_scan(h) == MPG123_OK &&
        mpg123_getformat(h, &Length.Rate, &channels, &encoding) == MPG123_OK) {
      Length.Frames = mpg123_framelength(h);
      Length.Samples = mpg123_length(h);
      found = Length.Frames > 0 && Length.Rate > 0;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  if (!found) Length = {};
  return found;
}

}  // namespace mpegread
