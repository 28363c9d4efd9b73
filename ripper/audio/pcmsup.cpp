#include "ripper/audio/pcmsup.h"

#include <cstring>

namespace {

constexpr int32_t kUnity = 16384;

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int32_t Limit(int32_t v, int32_t lo, int32_t hi, bool& clipped) {
  if (v < lo) {
    clipped = true;
    return lo;
  }
  if (v > hi) {
    clipped = true;
    return hi;
  }
  return v;
}

void Scale8(uint8_t* p, int32_t gain, bool& clipped) {
  int32_t v = ((static_cast<int32_t>(*p) - 128) * gain) >> 14;
  *p = static_cast<uint8_t>(Limit(v, -128, 127, clipped) + 128);
}

void Scale16(uint8_t* p, int32_t gain, bool& clipped) {
  int32_t v = (static_cast<int32_t>(Load<int16_t>(p)) * gain) >> 14;
  auto s = static_cast<int16_t>(Limit(v, -32768, 32767, clipped));
  std::memcpy(p, &s, sizeof s);
}

}  // namespace

bool PCMScaleVolume(const WAVEFORMATEX* pwfx, void* Data, int32_t ByteCount, int32_t LeftGain,
                    int32_t RightGain) {
  if (!pwfx || pwfx->wFormatTag != WAVE_FORMAT_PCM || !Data || ByteCount <= 0) return false;
  auto* p = static_cast<uint8_t*>(Data);
  bool clipped = false;
  const bool stereo = pwfx->nChannels == 2;
  if (pwfx->wBitsPerSample == 8) {
    if (!stereo) {
      if (LeftGain == kUnity) return false;
      for (int32_t i = 0; i < ByteCount; ++i) Scale8(p + i, LeftGain, clipped);
    } else {
      if (LeftGain == kUnity && RightGain == kUnity) return false;
      for (int32_t f = 0; f < ByteCount / 2; ++f) {
        Scale8(p + 2 * f, LeftGain, clipped);
        Scale8(p + 2 * f + 1, RightGain, clipped);
      }
    }
  } else if (pwfx->wBitsPerSample == 16) {
    if (!stereo) {
      if (LeftGain == kUnity) return false;
      for (int32_t s = 0; s < ByteCount / 2; ++s) Scale16(p + 2 * s, LeftGain, clipped);
    } else {
      if (LeftGain == kUnity && RightGain == kUnity) return false;
      for (int32_t f = 0; f < ByteCount / 4; ++f) {
        Scale16(p + 4 * f, LeftGain, clipped);
        Scale16(p + 4 * f + 2, RightGain, clipped);
      }
    }
  }
  return clipped;
}

int32_t FindTriggerPoint(const WAVEFORMATEX* pwfx, const void* Data, int32_t ByteCount,
                         int32_t Level, int32_t Mode, int32_t Channel) {
  if (!pwfx || !Data || Mode == 0 || ByteCount <= 0) return -1;
  if (Mode != 1 && Mode != 2) return -1;
  if (Mode == 2) Level = -Level;
  const bool eight = pwfx->wBitsPerSample == 8;
  if (!eight && pwfx->wBitsPerSample != 16) return -1;
  const bool stereo = pwfx->nChannels == 2;
  const int32_t t = eight ? (Level * 127 / 100) + 128 : Level * 327;

  const int32_t width = eight ? 1 : 2;             // bytes of one value
  const int32_t frame = width * (stereo ? 2 : 1);  // step and frame size
  const int32_t bound = 2 * frame;                 // pairs need more than this
  const int32_t n = ByteCount - ByteCount % frame;
  const auto* p = static_cast<const uint8_t*>(Data);

  bool left = true, right = false;
  if (stereo) {
    left = Channel == 0 || Channel == 1;
    right = Channel == 0 || Channel == 2;
    if (!left && !right) return -1;
  }
  auto value = [&](int32_t off) -> int32_t {
    return eight ? static_cast<int32_t>(p[off]) : static_cast<int32_t>(Load<int16_t>(p + off));
  };
  auto crosses = [&](int32_t a, int32_t b) {
    return Mode == 1 ? (a < t && t <= b) : (a > t && t >= b);
  };

  for (int32_t i = 0; n - i > bound; i += frame) {
    if (left && crosses(value(i), value(i + frame))) return i + frame;
    if (stereo && right && crosses(value(i + width), value(i + width + frame)))
      return i + width + frame;
  }
  return -1;
}
