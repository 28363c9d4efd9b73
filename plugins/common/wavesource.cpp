/*
 * Maps out a RIFF WAVE file through mmio without decoding audio. ReadWaveSource checks the form's
 * header, then seeks from chunk to chunk, keeping the first data chunk and the first usable fmt
 * chunk and listing other kinds. Positions are held in 64 bits, so adding a 32-bit size from the
 * file does not wrap.
 */
#include "plugins/common/wavesource.h"

#include <algorithm>

namespace plugin {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: a top byte of 0x80 or more, shifted by 24, would not fit
// a signed int.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadAt(HMMIO h, int64_t At, uint8_t* Buffer, LONG Count) {
  return mmioSeek(h, static_cast<LONG>(At), MMIO_SEEK_SET) == At &&
         mmioRead(h, Buffer, Count) == Count;
}

}  // namespace

bool TWaveSource::Is16BitPcm(DWORD WantRate, WORD MinChannels, WORD MaxChannels) const {
  // The block size has to agree with the channel count too: 2 channels of 16 bits make 4 bytes.
  return HasFormat && Tag == WAVE_FORMAT_PCM && Bits == 16 && Rate == WantRate &&
         Channels >= MinChannels && Channels <= MaxChannels && BlockAlign == 2 * Channels;
}

double TWaveSource::AudioSeconds() const {
  // A zero byte rate would be a division by zero. 1764000 bytes at 176400 a second give 10.
  if (!HasData || AvgBytes == 0) return 0;
  return static_cast<double>(DataSize) / AvgBytes;
}

TWaveRead ReadWaveSource(HMMIO h, TWaveSource& Source) {
  Source = TWaveSource{};
  const LONG end = mmioSeek(h, 0, MMIO_SEEK_END);
  // A failed seek returns -1 and ends here as well.
  if (end < 12) return TWaveRead::NotRiff;
  const int64_t fileEnd = end;
  uint8_t head[12];
  if (!ReadAt(h, 0, head, 12) || Get32(head) != FOURCC_RIFF ||
      Get32(head + 8) != mmioFOURCC('W', 'A', 'V', 'E'))
    return TWaveRead::NotRiff;
  // The form ends where its size says, or with the file when that is shorter.
  const int64_t formEnd = std::min<int64_t>(8 + int64_t{Get32(head + 4)}, fileEnd);

  int64_t pos = 12;
  while (pos + 8 <= formEnd) {
    uint8_t ck[8];
    if (!ReadAt(h, pos, ck, 8)) break;
    const FOURCC id = Get32(ck);
    const int64_t size = Get32(ck + 4);
    const int64_t data = pos + 8;
    if (id == mmioFOURCC('d', 'a', 't', 'a')) {
      if (!Source.HasData) {
        // A data chunk runs to the end of the file at most (writers that never patched
        // their sizes leave it too long).
        Source.HasData = true;
        Source.DataOffset = static_cast<DWORD>(data);
        // The difference is never negative, as data is at most formEnd and that at most fileEnd.
        Source.DataSize = static_cast<DWORD>(std::min(size, fileEnd - data));
      }
    } else if (data + size <= formEnd) {
      if (id == mmioFOURCC('f', 'm', 't', ' ')) {
        uint8_t f[16];
        // A second fmt chunk, or one under 16 bytes, is passed over and not listed either.
        if (!Source.HasFormat && size >= 16 && ReadAt(h, data, f, 16)) {
          Source.HasFormat = true;
          Source.Tag = Get16(f);
          Source.Channels = Get16(f + 2);
          Source.Rate = Get32(f + 4);
          Source.AvgBytes = Get32(f + 8);
          Source.BlockAlign = Get16(f + 12);
          Source.Bits = Get16(f + 14);
        }
      } else {
        Source.Chunks.push_back({id, static_cast<DWORD>(data), static_cast<DWORD>(size)});
      }
    } else {
      break;  // a chunk that claims more than the form holds ends the walk
    }
    // Chunks are padded to even length: 5 bytes of data at 20 put the next header at 26.
    pos = data + size + (size & 1);
  }
  // The walk has moved the file position on, so it is set back for callers that read the audio
  // next.
  if (Source.HasData) mmioSeek(h, static_cast<LONG>(Source.DataOffset), MMIO_SEEK_SET);
  return TWaveRead::Read;
}

}  // namespace plugin
