// MPEG audio files for the decoders over libmpg123: a source opened only when it is a
// regular file (a FIFO or device never blocks the open), read in large blocks, and its
// length found on a handle of its own, so that the decoding handle keeps the gapless
// start and end that a plain decode of the file has.
#pragma once

#include <mpg123.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/codecs/regularfile.h"

namespace mpegread {

// Initialises libmpg123 once a process; false when it cannot be.
bool InitLibrary();

using codecs::OpenRegularFile;

// A file that one libmpg123 handle reads in blocks of Block bytes (pread, so several
// sources may share a descriptor). The source owns neither the handle nor the descriptor
// and must outlive the handle's open stream.
class TFileSource {
 public:
  explicit TFileSource(int Fd, size_t Block = size_t{1} << 20);
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  // Opens the stream of H on this source; MPG123_OK on success.
  int Open(mpg123_handle* H);

 private:
  static mpg123_ssize_t Read(void* Self, void* Buffer, size_t Count);
  static off_t Seek(void* Self, off_t Offset, int Whence);

  int FFd;
  off_t FPos = 0;      // where the handle reads next
  off_t FBlockAt = 0;  // file offset of FBlock[0]
  size_t FBlockLength = 0;
  std::vector<unsigned char> FBlock;
};

// What a scan of the whole stream found: decoded samples (gapless), MPEG frames and the
// first frame's rate.
struct TStreamLength {
  int64_t Samples = 0;
  int64_t Frames = 0;
  long Rate = 0;
};

// Parses every frame of the file on Fd with a handle of its own (resync limit as given,
// -1 without limit); the work is bounded by the file's size. False when no MPEG audio
// frame was found.
bool ScanStream(int Fd, long ResyncLimit, TStreamLength& Length);

// Sets H to accept 16-bit output at every MPEG rate, mono or stereo (forced to Channels
// when it is 1 or 2, each stream's own when 0).
void AcceptEveryRate(mpg123_handle* H, int Channels);

}  // namespace mpegread
