// The MPEG Layer-3 encoder library "BLADEENC.DLL": its records, result codes and the five
// entries that callers bind by name. The library itself is libquillet_bladeenc.so, over
// libmp3lame; it exports exactly these entries with C linkage.
//
// A stream takes interleaved 16-bit PCM in chunks of at most the samples per chunk that
// beInitStream reports (samples count every channel); each call writes at most the
// reported output size. Streams are independent and may run on different threads; one
// stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

using BE_ERR = uint32_t;
using HBE_STREAM = uint32_t;  // 0 is never a stream
using PHBE_STREAM = HBE_STREAM*;

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;             // not an MP3 configuration
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;  // rate, mode, bit rate or a missing pointer
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;            // no encoder could be set up
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;             // unknown stream, or one already flushed
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;           // more samples than one chunk
constexpr BE_ERR BE_ERR_ENCODE_FAILED = 6;              // the encoder refused the data

constexpr uint32_t BE_CONFIG_MP3 = 0;

constexpr uint8_t BE_MP3_MODE_STEREO = 0;
constexpr uint8_t BE_MP3_MODE_DUALCHANNEL = 2;
constexpr uint8_t BE_MP3_MODE_MONO = 3;

#pragma pack(push, 1)

// The configuration of a stream. The four flags count as set when non-zero; callers set
// all bits.
struct BE_CONFIG {
  uint32_t dwConfig;      // BE_CONFIG_MP3
  uint32_t dwSampleRate;  // 32000, 44100 or 48000
  uint8_t byMode;         // BE_MP3_MODE_*; mono takes one channel, the others two
  uint16_t wBitrate;      // kbit/s: 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320
  uint32_t bPrivate;      // the private bit of every frame header
  uint32_t bCRC;          // a checksum after every frame header
  uint32_t bCopyright;    // the copyright bit
  uint32_t bOriginal;     // the original bit (clear: a copy)
};
static_assert(sizeof(BE_CONFIG) == 27);
static_assert(offsetof(BE_CONFIG, dwSampleRate) == 4);
static_assert(offsetof(BE_CONFIG, byMode) == 8);
static_assert(offsetof(BE_CONFIG, wBitrate) == 9);
static_assert(offsetof(BE_CONFIG, bPrivate) == 11);
static_assert(offsetof(BE_CONFIG, bCRC) == 15);
static_assert(offsetof(BE_CONFIG, bCopyright) == 19);
static_assert(offsetof(BE_CONFIG, bOriginal) == 23);

// Versions of the library and of the encoder engine behind it.
struct BE_VERSION {
  uint8_t byDLLMajorVersion;
  uint8_t byDLLMinorVersion;
  uint8_t byMajorVersion;
  uint8_t byMinorVersion;
};
static_assert(sizeof(BE_VERSION) == 4);

#pragma pack(pop)

using PBE_CONFIG = BE_CONFIG*;
using PBE_VERSION = BE_VERSION*;

// The entries as function types, for binding by name.
using BEINITSTREAM = BE_ERR (*)(PBE_CONFIG pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                                PHBE_STREAM phbeStream);
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM hbeStream, uint32_t nSamples, int16_t* pSamples,
                                 uint8_t* pOutput, uint32_t* pdwOutput);
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput);
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM hbeStream);
using BEVERSION = void (*)(PBE_VERSION pbeVersion);

extern "C" {
// Opens a stream: the samples one chunk holds, the output buffer each call needs, the handle.
BE_ERR beInitStream(PBE_CONFIG pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                    PHBE_STREAM phbeStream);
// Encodes nSamples samples (every channel counted; a stereo stream drops a trailing half
// frame); the frames that became complete go to pOutput, their length to pdwOutput.
BE_ERR beEncodeChunk(HBE_STREAM hbeStream, uint32_t nSamples, int16_t* pSamples, uint8_t* pOutput,
                     uint32_t* pdwOutput);
// Flushes the last frames. The stream then takes no more data; a second flush gives 0 bytes.
BE_ERR beDeinitStream(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput);
// Frees the stream.
BE_ERR beCloseStream(HBE_STREAM hbeStream);
void beVersion(PBE_VERSION pbeVersion);
}
