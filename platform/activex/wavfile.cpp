/*
 * Creates and writes PCM WAV files over file descriptors, and reads them through the mmio calls.
 * The writer puts down a header for no data, appends samples behind it, and rewrites the header
 * with the real size in Finish, or in the destructor when Finish was not reached. The reader must
 * be opened first: Open checks the format, finds the samples and limits their size to what the
 * file holds, and Read counts that size down to zero.
 */
#include "platform/activex/wavfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace activex {

namespace {

std::string SystemText(int Code) { return std::strerror(Code); }

void Put16(uint8_t* At, uint16_t V) {
  At[0] = static_cast<uint8_t>(V);
  At[1] = static_cast<uint8_t>(V >> 8);
}

// Lowest byte first, as RIFF wants on any machine: 44100 is 0xAC44 and is stored as 44 AC 00 00.
void Put32(uint8_t* At, uint32_t V) {
  for (int i = 0; i < 4; ++i) At[i] = static_cast<uint8_t>(V >> (8 * i));
}

bool WriteAll(int Fd, const void* Data, size_t Bytes) {
  const auto* p = static_cast<const uint8_t*>(Data);
  while (Bytes > 0) {
    const ssize_t n = ::write(Fd, p, Bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    Bytes -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int CreateTargetFile(const std::string& Path, const std::string& Source, std::string& Error) {
  if (Path.empty()) {
    Error = "No target file given";
    return -1;
  }
  struct stat target {};
  if (!Source.empty() && ::stat(Path.c_str(), &target) == 0) {
    struct stat source {};
    // Device and inode are compared rather than names, so another spelling of the path or a hard
    // link to the source is caught too. This has to come before the truncation below, which would
    // empty the source.
    if (::stat(Source.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
        source.st_ino == target.st_ino) {
      Error = "Source and target are the same file: " + Path;
      return -1;
    }
  }
  // Non-blocking, so that a FIFO planted at the name cannot hold the open.
  const int fd =
      ::open(Path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    Error = "Cannot create " + Path + ": " +
            (errno == ELOOP ? std::string("it is a symbolic link") : SystemText(errno));
    return -1;
  }
  // Checked on the open descriptor, so the answer holds for the very file that will be written.
  // The open does not truncate; the old content goes only after this check.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    Error = "Cannot create " + Path + ": not a regular file";
    return -1;
  }
  if (::ftruncate(fd, 0) != 0) {
    // Saved first, since close may change errno.
    const int e = errno;
    ::close(fd);
    Error = "Cannot create " + Path + ": " + SystemText(e);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A writer that did not reach Finish, as after a cancelled job, still gets a header that counts
// the data written so far.
TWavWriter::~TWavWriter() {
  if (FFd >= 0) {
    PatchHeader();
    ::close(FFd);
  }
}

bool TWavWriter::Create(const std::string& Path, const std::string& Source,
                        const TPcmFormat& Format, std::string& Error) {
  FFd = CreateTargetFile(Path, Source, Error);
  if (FFd < 0) return false;
  FFormat = Format;
  FDataBytes = 0;
  // Reserves the first 44 bytes. On failure the descriptor stays with the writer, and the
  // destructor closes it.
  if (!PatchHeader()) {
    Error = "Cannot write " + Path + ": " + SystemText(errno);
    return false;
  }
  return true;
}

bool TWavWriter::PatchHeader() {
  uint8_t h[44];
  // The RIFF size is 32 bits wide and counts 36 header bytes plus the data: 1000 data bytes give
  // 1036. Capping the data at 4294967259 keeps that sum from wrapping round to a small number.
  const uint32_t data =
      FDataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(FDataBytes);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, static_cast<uint16_t>(FFormat.Channels));
  Put32(h + 24, static_cast<uint32_t>(FFormat.Rate));
  // Bytes a second: 44100 Hz with blocks of 4 bytes gives 176400.
  Put32(h + 28, static_cast<uint32_t>(FFormat.Rate * FFormat.BlockAlign()));
  Put16(h + 32, static_cast<uint16_t>(FFormat.BlockAlign()));
  Put16(h + 34, static_cast<uint16_t>(FFormat.Bits));
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
  return ::pwrite(FFd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
}

bool TWavWriter::Write(const void* Data, size_t Bytes, std::string& Error) {
  if (FFd < 0) {
    Error = "The WAV file is not open";
    return false;
  }
  // PatchHeader writes without moving the file position, so the first Write has to seek past the
  // header itself. A failed write does not advance FDataBytes, so its partial bytes are not
  // counted in the header.
  if (::lseek(FFd, static_cast<off_t>(44 + FDataBytes), SEEK_SET) < 0 ||
      !WriteAll(FFd, Data, Bytes)) {
    Error = "Cannot write the WAV file: " + SystemText(errno);
    return false;
  }
  FDataBytes += Bytes;
  return true;
}

bool TWavWriter::Finish(std::string& Error) {
  if (FFd < 0) {
    Error = "The WAV file is not open";
    return false;
  }
  const bool ok = PatchHeader();
  // Kept because close may change errno; a header error is reported ahead of a close error.
  const int e = errno;
  const bool closed = ::close(FFd) == 0;
  // Reset whatever the outcome, so the destructor neither patches nor closes the file again.
  FFd = -1;
  if (!ok || !closed) {
    Error = "Cannot complete the WAV file: " + SystemText(ok ? errno : e);
    return false;
  }
  return true;
}

TWavReader::~TWavReader() {
  if (FFile) mmioClose(FFile);
}

bool TWavReader::Open(const std::string& Path, std::string& Error) {
  MMIOINFO info;
  FFile = mmioOpen(Path.c_str(), &info, MMIO_READ);
  if (!FFile) {
    Error = "Cannot open " + Path;
    return false;
  }
  MMCKINFO riff;
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  MMCKINFO chunk;
  if (mmioDescend(FFile, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
    Error = Path + " is not a WAV file";
    return false;
  }
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  uint8_t fmt[16] = {};
  // The chunk may be longer than 16 bytes; only the fields common to its forms are read.
  if (mmioDescend(FFile, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || chunk.cksize < 16 ||
      mmioRead(FFile, fmt, 16) != 16) {
    Error = Path + " has no wave format";
    return false;
  }
  auto get16 = [&](int At) { return static_cast<uint16_t>(fmt[At] | (fmt[At + 1] << 8)); };
  const uint16_t tag = get16(0);
  FFormat.Channels = static_cast<int16_t>(get16(2));
  FFormat.Rate = static_cast<int32_t>(get16(4) | (static_cast<uint32_t>(get16(6)) << 16));
  FFormat.Bits = static_cast<int16_t>(get16(14));
  if ((tag != 1 && tag != 0xFFFE) || (FFormat.Channels != 1 && FFormat.Channels != 2) ||
      (FFormat.Bits != 8 && FFormat.Bits != 16) || FFormat.Rate < 8000 || FFormat.Rate > 48000) {
    Error = Path + ": only 8- or 16-bit PCM, mono or stereo, 8000 to 48000 Hz can be encoded";
    return false;
  }
  // Moves to the end of the format chunk, so that the search for the data starts at a chunk
  // boundary.
  mmioAscend(FFile, &chunk, 0);
  chunk = MMCKINFO();
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(FFile, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
    Error = Path + " has no sample data";
    return false;
  }
  // A header written before its data was known may claim more than the file holds.
  const LONG here = mmioSeek(FFile, 0, MMIO_SEEK_CUR);
  const LONG end = mmioSeek(FFile, 0, MMIO_SEEK_END);
  // Back to the first sample, where Read carries on.
  mmioSeek(FFile, here, MMIO_SEEK_SET);
  uint64_t bytes = chunk.cksize;
  if (here >= 0 && end >= here && bytes > static_cast<uint64_t>(end - here))
    bytes = static_cast<uint64_t>(end - here);
  // Drops a cut-off last block: 603 bytes with blocks of 4 leave 600, so only whole frames are
  // counted and read.
  bytes -= bytes % static_cast<uint64_t>(FFormat.BlockAlign());
  FDataBytes = FLeft = bytes;
  return true;
}

int64_t TWavReader::Read(void* Buffer, size_t Bytes) {
  if (!FFile) return -1;
  // Keeps the read inside the data chunk, so that chunks stored behind it are not taken for sound.
  // A result of 0 means the end, and -1 an error.
  if (Bytes > FLeft) Bytes = static_cast<size_t>(FLeft);
  if (Bytes == 0) return 0;
  const LONG n = mmioRead(FFile, Buffer, static_cast<LONG>(Bytes));
  if (n < 0) return -1;
  FLeft -= static_cast<uint64_t>(n);
  return n;
}

}  // namespace activex
