/*
 * Finds out, before any decoding, what bit rate or format an audio source carries and where its
 * compressed bytes begin. A raw stream is tested by TestRawFrameHeader and placed by
 * LocateRawData, which uses RawAudioStart. For RIFF WAVE, ReadWaveSourceFormat builds the record
 * that WaveFormatBitrate reads, while LocateWaveData checks the format again on the caller's own
 * handle. Nothing is kept between calls.
 */
#include "plugins/ondel/mp3source.h"

#include <algorithm>
#include <cstring>

#include "platform/mm/mmsystem.h"

namespace ondel {

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint16_t kLayer3Tag = 85;

struct TFile {
  HMMIO h = nullptr;
  ~TFile() {
    if (h) mmioClose(h);
  }
};

}  // namespace

bool TestRawFrameHeader(const uint8_t Bytes[4], uint32_t& Bitrate) {
  const uint32_t h = Get32(Bytes);
  // Get32 puts the first byte lowest, so bits 30-31 are the channel mode, 17 the padding bit
  // (either value passes), 16 the private bit, 9-10 the layer and 8 the no-CRC flag. FF FB 90 00
  // gives 0x0090FBFF and passes.
  const bool accepted = (h >> 30) <= 1 && (((h >> 16) & 3) == 0 || ((h >> 16) & 3) == 2) &&
                        ((h >> 8) & 1) == 1 && ((h >> 9) & 3) == 1;
  if (!accepted) return false;
  static const uint32_t kHigh[] = {80, 96, 112, 128, 160, 192, 224, 256, 320};
  const uint32_t i = (h >> 20) & 0xF;
  // Index 5 gives (5 * 8 + 24) * 1000 = 64000; above that the steps are uneven, so index 9 takes
  // kHigh[3], 128000.
  if (i < 6)
    Bitrate = (i * 8 + 24) * 1000;
  else if (i < 15)
    Bitrate = kHigh[i - 6] * 1000;
  return true;
}

uint32_t WaveFormatBitrate(const std::vector<uint8_t>& Format) {
  if (Format.size() < 16) return 0;
  const uint8_t* f = Format.data();
  if (Get16(f) != kLayer3Tag || Get16(f + 2) != 2 || Get32(f + 4) != 44100) return 0;
  switch (Get32(f + 8)) {
    case 12000:
      return 96000;
    case 14000:
      return 112000;
    case 16000:
      return 128000;
    default:
      return 0;
  }
}

TWaveFormat ReadWaveSourceFormat(const std::string& Path, std::vector<uint8_t>& Format,
                                 size_t MaxSize) {
  Format.clear();
  TFile f;
  f.h = mmioOpen(Path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (!f.h) return TWaveFormat::NotRead;
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(f.h, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
    return TWaveFormat::NotRead;
  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(f.h, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
    return TWaveFormat::NotRead;
  if (fmt.cksize < 16 || MaxSize < 18) return TWaveFormat::Unsuitable;
  // A chunk of 16 or 17 bytes has no whole extra-size field: 16 bytes are read, and the record
  // still comes out 18 bytes long with an extra size of 0.
  const bool hasExtraSize = fmt.cksize >= 18;
  const LONG want = hasExtraSize ? 18 : 16;
  uint8_t head[18] = {};
  if (mmioRead(f.h, head, want) != want) return TWaveFormat::Unsuitable;
  const uint16_t extra = hasExtraSize ? Get16(head + 16) : 0;
  // The extra bytes must lie inside the chunk and fit the caller's format buffer.
  if (hasExtraSize && extra > fmt.cksize - 18) return TWaveFormat::Unsuitable;
  // With a chunk of 30 bytes and an extra size of 12, 12 > 30 - 18 is false and the record takes
  // 18 + 12 = 30 bytes.
  if (size_t{18} + extra > MaxSize) return TWaveFormat::Unsuitable;
  Format.assign(head, head + 18);
  Format[16] = static_cast<uint8_t>(extra);
  Format[17] = static_cast<uint8_t>(extra >> 8);
  if (extra) {
    Format.resize(18 + size_t{extra});
    // A short read empties Format again, so that no half-filled record reaches the caller.
    if (mmioRead(f.h, Format.data() + 18, extra) != extra) {
      Format.clear();
      return TWaveFormat::Unsuitable;
    }
  }
  return TWaveFormat::Read;
}

uint32_t RawAudioStart(const uint8_t* Head, size_t Count) {
  if (Count < 10 || std::memcmp(Head, "ID3", 3) != 0) return 0;
  // Each size byte counts 7 bits: 00 00 02 01 gives 2 * 128 + 1 = 257, and the audio starts at
  // 267.
  return ((uint32_t{Head[6]} << 21) | (uint32_t{Head[7]} << 14) | (uint32_t{Head[8]} << 7) |
          uint32_t{Head[9]}) +
         10;
}

TOpenSource LocateWaveData(HMMIO h, TSourceData& Data) {
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
    return TOpenSource::Unsuitable;
  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || fmt.cksize < 16)
    return TOpenSource::Unsuitable;
  uint8_t f[16];
  if (mmioRead(h, f, 16) != 16) return TOpenSource::ReadFailed;
  if (Get16(f) != kLayer3Tag || Get16(f + 2) != 2 || Get32(f + 4) != 44100)
    return TOpenSource::Unsuitable;
  // Only 16 bytes of fmt were read; leaving the chunk makes the search for data start at the next
  // chunk header, not inside fmt's extra bytes.
  if (mmioAscend(h, &fmt, 0) != MMSYSERR_NOERROR) return TOpenSource::Unsuitable;
  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(h, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
    return TOpenSource::Unsuitable;
  const LONG end = mmioSeek(h, 0, MMIO_SEEK_END);
  if (end < 0 || mmioSeek(h, static_cast<LONG>(data.dwDataOffset), MMIO_SEEK_SET) < 0)
    return TOpenSource::ReadFailed;
  Data.Start = data.dwDataOffset;
  // A data chunk at 58 that claims 5000 bytes in a file of 1058 counts as 1000.
  Data.Total = std::min<uint32_t>(data.cksize, static_cast<uint32_t>(end) - data.dwDataOffset);
  return TOpenSource::Ok;
}

TOpenSource LocateRawData(HMMIO h, TSourceData& Data) {
  const LONG end = mmioSeek(h, 0, MMIO_SEEK_END);
  if (end < 0 || mmioSeek(h, 0, MMIO_SEEK_SET) < 0) return TOpenSource::ReadFailed;
  Data.Total = static_cast<uint32_t>(end);
  uint8_t head[10];
  const LONG n = mmioRead(h, head, sizeof head);
  if (n < 0) return TOpenSource::ReadFailed;
  // Total still includes the tag, so after a skipped tag the file ends Start bytes before Total is
  // reached; a reader must also stop on an empty read.
  Data.Start = std::min<uint32_t>(RawAudioStart(head, static_cast<size_t>(n)), Data.Total);
  if (mmioSeek(h, static_cast<LONG>(Data.Start), MMIO_SEEK_SET) < 0) return TOpenSource::ReadFailed;
  return TOpenSource::Ok;
}

}  // namespace ondel
