// Opening a source file so that a FIFO, a device or a folder never blocks or passes: for
// every decoder, whatever library it sits over.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codecs {

// Opens Path read-only when it names a regular file; -1 otherwise, with errno set
// (EINVAL for a FIFO, device or folder). The descriptor blocks as usual.
inline int OpenRegularFile(const char* Path) {
  if (!Path || !*Path) {
    errno = ENOENT;
    return -1;
  }
  // Non-blocking only for the open: a FIFO without a writer would wait here for ever.
  const int fd = ::open(Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace codecs
