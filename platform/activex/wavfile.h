// WAV files of the control stand-ins: a writer of 16-bit (or 8-bit) PCM with the canonical
// 44-byte header, and a reader of PCM WAV files over the RIFF functions of platform/mm.
// Both are used on a control's worker thread, one object per job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mm/mmio.h"

namespace activex {

struct TPcmFormat {
  int32_t Rate = 44100;
  int16_t Channels = 2;
  int16_t Bits = 16;
  int32_t BlockAlign() const { return Channels * Bits / 8; }
};

// Opens Path for writing, replacing a file of that name: a symbolic link there is not
// followed, and anything but a regular file is refused. With Source given, a target that
// is the same file as Source is refused before anything is cut. Returns the descriptor,
// or -1 with the reason in Error.
int CreateTargetFile(const std::string& Path, const std::string& Source, std::string& Error);

class TWavWriter {
 public:
  TWavWriter() = default;
  ~TWavWriter();  // closes a file that was not finished (its header says what was written)
  TWavWriter(const TWavWriter&) = delete;
  TWavWriter& operator=(const TWavWriter&) = delete;

  bool Create(const std::string& Path, const std::string& Source, const TPcmFormat& Format,
              std::string& Error);
  bool Write(const void* Data, size_t Bytes, std::string& Error);
  // Writes the lengths into the header and closes the file.
  bool Finish(std::string& Error);

 private:
  bool PatchHeader();

  int FFd = -1;
  TPcmFormat FFormat;
  uint64_t FDataBytes = 0;
};

class TWavReader {
 public:
  TWavReader() = default;
  ~TWavReader();
  TWavReader(const TWavReader&) = delete;
  TWavReader& operator=(const TWavReader&) = delete;

  // Opens a RIFF WAVE file of 8- or 16-bit PCM, 1 or 2 channels; false with the reason.
  bool Open(const std::string& Path, std::string& Error);
  const TPcmFormat& Format() const { return FFormat; }
  // Sample frames in the data chunk (as far as the file holds them).
  int64_t Frames() const { return FDataBytes / FFormat.BlockAlign(); }
  // Reads up to Bytes of sample data; 0 at the end, -1 on a read error.
  int64_t Read(void* Buffer, size_t Bytes);

 private:
  HMMIO FFile = nullptr;
  TPcmFormat FFormat;
  uint64_t FDataBytes = 0;
  uint64_t FLeft = 0;
};

}  // namespace activex
