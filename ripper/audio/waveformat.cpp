/*
 * Builds, checks, copies, compares and describes wave format headers, and converts lengths between
 * bytes, samples and milliseconds. The conversions share MulDivRound, which rounds and clamps to
 * 32 bits, and those that yield bytes then go through RaiseToBlocks to end on a whole block.
 * Copying and comparing rely on SizeOfWaveFormat for the extra bytes behind a header. Nothing here
 * keeps state, and the functions that take a format pointer accept null.
 */
#include "ripper/audio/waveformat.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/rtl/sysutils.h"

namespace {

// The separators of descriptions: fixed, so that texts do not depend on a locale.
constexpr const char* kListSeparator = ",";
constexpr const char* kDecimalSeparator = ".";

struct TagName {
  WORD tag;
  const char* name;
};

constexpr TagName kTagNames[] = {
    {0x0000, "Unknown"},
    {0x0001, "PCM"},
    {0x020C, "PCM 32"},
    {0x0002, "Microsoft ADPCM"},
    {0x0003, "Mediavision's ADPCM"},
    {0x0005, "IBM CVSD"},
    {0x0006, "CCITT A-Law"},
    {0x0007, "CCITT mu-Law"},
    {0x0010, "OKI ADPCM"},
    {0x0011, "IMA ADPCM"},
    {0x0012, "Mediaspace's ADPCM"},
    {0x0013, "Sierra's ADPCM"},
    {0x0014, "CCITT G.723 ADPCM"},
    {0x0015, "Digisound DIGISTD"},
    {0x0016, "Digisound DIGIFIX"},
    {0x0017, "Dialogic OKI ADPCM"},
    {0x0020, "Yamaha ADPCM"},
    {0x0021, "Sonarc"},
    {0x0022, "DSP Group's Truespeech"},
    {0x0023, "Echo SC1"},
    {0x0024, "Audiofile AF36"},
    {0x0025, "Audio Processing Technology"},
    {0x0026, "Audiofile AF10"},
    {0x0030, "Dolby AC2"},
    {0x0209, "Dolby AC2"},
    {0x0031, "GSM 6.10"},
    {0x0033, "Antex ADPCME"},
    {0x0039, "CS IMA ADPCM"},
    {0x0040, "CCITT G.721 ADPCM"},
    {0x0050, "Microsoft MPEG"},
    {0x0055, "MPEG Layer-3"},
    {0x0200, "Creative's ADPCM"},
    {0x1001, "Olivetti's ADPCM"},
    {0x0204, "CDI-C"},
    {0x0205, "CDI-B"},
    {0x0206, "Antex-DVI-OKI ADPCME"},
    {0xFFFF, "*DEVELOPMENT ONLY TAG*"},
};

// Rounds up to a multiple of the block size: 10 bytes in blocks of 4 give (10 + 3) / 4 * 4 = 12.
// The sum is 64-bit, and a result too large for int32_t becomes the largest multiple that fits. A
// block size of 0 leaves x as it is.
int32_t RaiseToBlocks(const WAVEFORMATEX* pwfx, int32_t x) {
  const int64_t ba = pwfx->nBlockAlign;
  if (ba <= 0) return x;
  int64_t r = ((static_cast<int64_t>(x) + ba - 1) / ba) * ba;
  if (r > std::numeric_limits<int32_t>::max()) r = (std::numeric_limits<int32_t>::max() / ba) * ba;
  return static_cast<int32_t>(r);
}

}  // namespace

// Must stay free, because CopyWaveFormat allocates with calloc.
void TWaveFormatDeleter::operator()(WAVEFORMATEX* p) const { std::free(p); }

// Does not look at nBlockAlign or nAvgBytesPerSec, so a valid result says nothing about them.
bool IsPCMFormatValid(const WAVEFORMATEX* pwfx) {
  return pwfx && pwfx->wFormatTag == WAVE_FORMAT_PCM &&
         (pwfx->wBitsPerSample == 8 || pwfx->wBitsPerSample == 16) &&
         (pwfx->nChannels == 1 || pwfx->nChannels == 2) && pwfx->nSamplesPerSec >= 4000 &&
         pwfx->nSamplesPerSec <= 100000;
}

WAVEFORMATEX* MakePCMFormat(WAVEFORMATEX& pwfx, int Bits, int Channels, int SampleRate) {
  pwfx.wFormatTag = WAVE_FORMAT_PCM;
  pwfx.nChannels = static_cast<WORD>(Channels);
  pwfx.nSamplesPerSec = static_cast<DWORD>(SampleRate);
  pwfx.wBitsPerSample = static_cast<WORD>(Bits);
  // 16 bits in 2 channels make 2 * 16 / 8 = 4 bytes a block, and at 44100 Hz 176400 bytes a
  // second.
  pwfx.nBlockAlign = static_cast<WORD>(Channels * Bits / 8);
  pwfx.nAvgBytesPerSec = static_cast<DWORD>(pwfx.nBlockAlign) * static_cast<DWORD>(SampleRate);
  pwfx.cbSize = 0;
  return &pwfx;
}

WAVEFORMATEX MakePCMFormat(int Bits, int Channels, int SampleRate) {
  WAVEFORMATEX f{};
  MakePCMFormat(f, Bits, Channels, SampleRate);
  return f;
}

// For PCM cbSize is ignored, as it may hold anything there; for other tags that many bytes must
// really follow the header.
int32_t SizeOfWaveFormat(const WAVEFORMATEX* pwfx) {
  if (!pwfx) return 0;
  if (pwfx->wFormatTag == WAVE_FORMAT_PCM) return sizeof(WAVEFORMATEX);
  return static_cast<int32_t>(sizeof(WAVEFORMATEX)) + pwfx->cbSize;
}

PWaveFormatEx CopyWaveFormat(const WAVEFORMATEX* pwfx) {
  if (!pwfx) return nullptr;
  const size_t size = static_cast<size_t>(SizeOfWaveFormat(pwfx));
  auto* copy = static_cast<WAVEFORMATEX*>(std::calloc(1, size));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, pwfx, size);
  if (copy->wFormatTag == WAVE_FORMAT_PCM) copy->cbSize = 0;
  return PWaveFormatEx(copy);
}

bool WaveFormatsEqual(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
  if (!a || !b) return a == b;
  const int32_t sa = SizeOfWaveFormat(a);
  if (sa != SizeOfWaveFormat(b)) return false;
  // The sizes already match, so neither compare reads past the shorter format. For PCM the 16
  // bytes are the fields ahead of cbSize: 2 + 2 + 4 + 4 + 2 + 2.
  if (a->wFormatTag == WAVE_FORMAT_PCM)  // cbSize does not count for PCM
    return std::memcmp(a, b, 16) == 0;
  return std::memcmp(a, b, static_cast<size_t>(sa)) == 0;
}

void GetFormatTagName(const WAVEFORMATEX* pwfx, std::string& Name) {
  Name = "Unknown";
  if (!pwfx) return;
  for (const TagName& t : kTagNames) {
    if (t.tag == pwfx->wFormatTag) {
      Name = t.name;
      return;
    }
  }
}

std::string GetFormatTagName(const WAVEFORMATEX* pwfx) {
  std::string s;
  GetFormatTagName(pwfx, s);
  return s;
}

void GetFormatDescription(const WAVEFORMATEX* pwfx, std::string& Text) {
  if (!pwfx) {
    Text = "Unknown";
    return;
  }
  // Derived from the byte rate, not wBitsPerSample, so a compressed format shows its effective
  // bits: 176400 * 8 / 44100 / 2 = 16. A zero rate or channel count leaves 0 and avoids the
  // division.
  int bits = 0;
  if (pwfx->nSamplesPerSec != 0 && pwfx->nChannels != 0)
    bits = static_cast<int>(static_cast<uint64_t>(pwfx->nAvgBytesPerSec) * 8 /
                            pwfx->nSamplesPerSec / pwfx->nChannels);
  const int khz = static_cast<int>(pwfx->nSamplesPerSec / 1000);
  const int rem = static_cast<int>(pwfx->nSamplesPerSec % 1000);
  if (pwfx->nChannels == 1 || pwfx->nChannels == 2) {
    Text = Format("%d%s%.03d kHz%s %d Bit%s %s", khz, kDecimalSeparator, rem, kListSeparator, bits,
                  kListSeparator, pwfx->nChannels == 1 ? "Mono" : "Stereo");
  } else {
    Text = Format("%d%s%.03d kHz%s %d Bit%s %d Channels", khz, kDecimalSeparator, rem,
                  kListSeparator, bits, kListSeparator, pwfx->nChannels);
  }
}

std::string GetFormatDescription(const WAVEFORMATEX* pwfx) {
  std::string s;
  GetFormatDescription(pwfx, s);
  return s;
}

// Computes a * b / c with halves rounded away from zero: 7 * 1 / 2 has quotient 3 and remainder 1,
// and 2 * 1 / 2 adds 1 to make 4; -7 gives -4. The product is 128-bit, so it cannot overflow. A
// zero divisor gives 0, which covers formats with a zero rate.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const __int128 p = static_cast<__int128>(a) * b;
  const __int128 q = p / c;
  const __int128 r = p % c;
  const __int128 v = q + (2 * r) / c;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A part of a sample is rounded, not cut off: 10 bytes of 16-bit stereo are 2.5 samples and give
// 3.
int32_t WaveBytesToSamples(const WAVEFORMATEX* pwfx, int32_t Bytes) {
  if (!pwfx) return 0;
  return MulDivRound(Bytes, pwfx->nSamplesPerSec, pwfx->nAvgBytesPerSec);
}

int32_t WaveBytesToMs(const WAVEFORMATEX* pwfx, int32_t Bytes) {
  if (!pwfx) return 0;
  return MulDivRound(Bytes, 1000, pwfx->nAvgBytesPerSec);
}

int32_t WaveSamplesToBytes(const WAVEFORMATEX* pwfx, int32_t Samples) {
  if (!pwfx) return 0;
  // At 8000 samples and 4000 bytes a second with blocks of 256, 100 samples are 50 bytes, raised
  // to 256.
  return RaiseToBlocks(pwfx, MulDivRound(Samples, pwfx->nAvgBytesPerSec, pwfx->nSamplesPerSec));
}

// Going through milliseconds loses precision: at 44100 Hz 100 samples give 2 ms, and
// WaveMsToSamples turns that into 88.
int32_t WaveSamplesToMs(const WAVEFORMATEX* pwfx, int32_t Samples) {
  if (!pwfx) return 0;
  return MulDivRound(Samples, 1000, pwfx->nSamplesPerSec);
}

int32_t WaveMsToSamples(const WAVEFORMATEX* pwfx, int32_t Ms) {
  if (!pwfx) return 0;
  return MulDivRound(Ms, pwfx->nSamplesPerSec, 1000);
}

int32_t WaveMsToBytes(const WAVEFORMATEX* pwfx, int32_t Ms) {
  if (!pwfx) return 0;
  // 5 ms at 176400 bytes a second are 882 bytes, raised to 884 for blocks of 4, so no sample is
  // split.
  return RaiseToBlocks(pwfx, MulDivRound(Ms, pwfx->nAvgBytesPerSec, 1000));
}
