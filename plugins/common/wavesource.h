// What the encoder plug-ins read of a WAV source before encoding: its PCM format, where
// its data lies, and the other chunks of its RIFF WAVE form. Every size from the file is
// checked against the file's real length, so a caller may copy or read what it gives
// without further checks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mm/mmio.h"

namespace plugin {

// A sub-chunk of the form: its identifier and its data, which lie wholly in the file.
struct TWaveChunk {
  FOURCC Id = 0;
  DWORD Offset = 0;  // file position of the chunk's data
  DWORD Size = 0;
};

struct TWaveSource {
  bool HasFormat = false;  // an fmt chunk of at least 16 bytes was read
  WORD Tag = 0, Channels = 0, BlockAlign = 0, Bits = 0;
  DWORD Rate = 0, AvgBytes = 0;

  bool HasData = false;
  DWORD DataOffset = 0;
  DWORD DataSize = 0;  // the data chunk's size, cut to what the file holds

  // Every sub-chunk other than fmt and data that lies wholly inside the form and the
  // file, in file order.
  std::vector<TWaveChunk> Chunks;

  // 16-bit PCM with the given rate, and one of the given channel counts.
  bool Is16BitPcm(DWORD WantRate, WORD MinChannels, WORD MaxChannels) const;
  // Seconds of audio by the format's byte rate; 0 when the format gives none.
  double AudioSeconds() const;
};

enum class TWaveRead {
  NotRiff,  // the file does not begin with a RIFF WAVE form (or can't be read)
  Read,     // the form was walked; HasFormat and HasData say what it holds
};

// Walks the RIFF WAVE form of h from the start of the file. With a data chunk found, h is
// left positioned at its first byte.
TWaveRead ReadWaveSource(HMMIO h, TWaveSource& Source);

// Opens Source for reading and walks it to its data, taking only 16-bit PCM at 44100 Hz
// with MinChannels to 2 channels: anything else would be encoded as audio it is not.
// Shows the source's boxes (no owner); null on failure.
HMMIO OpenPcmWaveSource(const char* Source, WORD MinChannels, TWaveSource& Wave);

}  // namespace plugin
