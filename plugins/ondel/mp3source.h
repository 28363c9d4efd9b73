// What ondel reads of its source before decoding: the first frame header of a raw MPEG
// stream, the format of a RIFF WAVE source, the size of a leading ID3v2 tag, and the
// position and length of the compressed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mm/mmio.h"

namespace ondel {

// The raw frame header test on the file's first four bytes: stereo or joint stereo, no
// private bit, no CRC, Layer III (sync and version are not looked at). On acceptance the
// bit rate (bit/s) of the header is stored in Bitrate; index 15 keeps the stored value.
bool TestRawFrameHeader(const uint8_t Bytes[4], uint32_t& Bitrate);

// The bit rate that a RIFF source's format sets: MPEG Layer-3, 2 channels, 44100 Hz at
// 12000, 14000 or 16000 bytes a second give 96000, 112000 and 128000; 0 for any other.
uint32_t WaveFormatBitrate(const std::vector<uint8_t>& Format);

enum class TWaveFormat {
  NotRead,     // no file, no RIFF WAVE form or no fmt chunk
  Unsuitable,  // an fmt chunk that can't be a format (too short, extra size past its end)
  Read,
};

// The fmt chunk of a RIFF WAVE file as a whole format record: 18 bytes and the extra
// bytes it announces (its extra size checked against the chunk), at most MaxSize bytes.
TWaveFormat ReadWaveSourceFormat(const std::string& Path, std::vector<uint8_t>& Format,
                                 size_t MaxSize);

// The position where the audio starts in a raw stream whose first Count bytes are Head:
// after a leading ID3v2 tag (its four size bytes taken as they stand, plus the 10-byte
// header), else 0.
uint32_t RawAudioStart(const uint8_t* Head, size_t Count);

// Where a source's compressed data lies.
struct TSourceData {
  uint32_t Start = 0;
  uint32_t Total = 0;  // bytes counted for the progress
};

enum class TOpenSource { Ok, Unsuitable, ReadFailed };

// A RIFF WAVE source: positions h at the first byte of its data chunk. Unsuitable unless
// its format is MPEG Layer-3, 2 channels, 44100 Hz, or when the form, fmt or data chunk is
// missing. The data chunk's length is cut to what the file holds.
TOpenSource LocateWaveData(HMMIO h, TSourceData& Data);
// A raw stream: the total is the file's length, the start is after an ID3v2 tag (no
// further than the end); positions h there.
TOpenSource LocateRawData(HMMIO h, TSourceData& Data);

}  // namespace ondel
