// Wave formats and the arithmetic between bytes, samples and milliseconds. Plain
// functions, callable from any thread.
//
// A "sample" is one sample frame (one value per channel); a "block" is nBlockAlign
// bytes. Conversions round to the nearest integer (halves away from zero) and raise
// byte results to whole blocks. A format with a zero divisor converts to 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mm/mmsystem.h"

enum TMMTimeFormats { tfMillisecond, tfByte, tfSample };

struct TWaveFormatDeleter {
  void operator()(WAVEFORMATEX* p) const;
};
// A format block owned by its holder: 18 bytes for PCM, 18 + cbSize otherwise.
using PWaveFormatEx = std::unique_ptr<WAVEFORMATEX, TWaveFormatDeleter>;

// True for PCM of 8 or 16 bits, 1 or 2 channels and 4000..100000 Hz.
bool IsPCMFormatValid(const WAVEFORMATEX* pwfx);

WAVEFORMATEX* MakePCMFormat(WAVEFORMATEX& pwfx, int Bits, int Channels, int SampleRate);
WAVEFORMATEX MakePCMFormat(int Bits, int Channels, int SampleRate);

// 0 for none, 18 for PCM, 18 + cbSize for other tags.
int32_t SizeOfWaveFormat(const WAVEFORMATEX* pwfx);

// A zero-filled copy of SizeOfWaveFormat bytes; a PCM copy has cbSize 0. The source
// block must hold SizeOfWaveFormat bytes. Throws std::bad_alloc.
PWaveFormatEx CopyWaveFormat(const WAVEFORMATEX* pwfx);

// Whether two formats hold the same bytes.
bool WaveFormatsEqual(const WAVEFORMATEX* a, const WAVEFORMATEX* b);

void GetFormatTagName(const WAVEFORMATEX* pwfx, std::string& Name);
std::string GetFormatTagName(const WAVEFORMATEX* pwfx);

// "44.100 kHz, 16 Bit, Stereo"; "Unknown" for no format.
void GetFormatDescription(const WAVEFORMATEX* pwfx, std::string& Text);
std::string GetFormatDescription(const WAVEFORMATEX* pwfx);

// a * b / c to the nearest integer, halves away from zero; saturates to 32 bits and
// gives 0 for c = 0.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c);

int32_t WaveBytesToSamples(const WAVEFORMATEX* pwfx, int32_t Bytes);
int32_t WaveBytesToMs(const WAVEFORMATEX* pwfx, int32_t Bytes);
int32_t WaveSamplesToBytes(const WAVEFORMATEX* pwfx, int32_t Samples);
int32_t WaveSamplesToMs(const WAVEFORMATEX* pwfx, int32_t Samples);
int32_t WaveMsToSamples(const WAVEFORMATEX* pwfx, int32_t Ms);
int32_t WaveMsToBytes(const WAVEFORMATEX* pwfx, int32_t Ms);
