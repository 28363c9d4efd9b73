/*
 * Checks volume scaling and trigger search on raw PCM bytes. Scaling is compared with a plain
 * per-sample reference over a grid of sample widths, channel counts and gains, then with fixed
 * values for silence, doubling and a format it refuses. The trigger search runs from a table whose
 * expected results are byte offsets into the buffer, or -1 when nothing is found.
 */
#include "ripper/audio/pcmsup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ripper/audio/waveformat.h"

namespace {

// An independent reference of the scaling rule, one value at a time.
int Ref(int v, int gain, int lo, int hi, bool& clipped) {
  // The gain is fixed point with 14 fraction bits, so 16384 is unity: 20000 at gain 32768 gives
  // 40000, which clamps to 32767 and sets the flag. The largest product here, 32768 * 32768, is
  // 2^30 and still fits an int.
  int r = (v * gain) >> 14;
  if (r < lo || r > hi) clipped = true;
  return std::clamp(r, lo, hi);
}

}  // namespace

TEST(PcmScaleVolumeTest, MatchesTheReferenceForEveryLayoutAndGain) {
  std::mt19937 rng(1);
  for (int bits : {8, 16}) {
    for (int channels : {1, 2}) {
      for (int gl : {0, 8192, 16384, 24000, 32768}) {
        for (int gr : {16384, 0, 32768}) {
          SCOPED_TRACE(testing::Message()
                       << bits << " bit, " << channels << " ch, " << gl << "/" << gr);
          const WAVEFORMATEX f = MakePCMFormat(bits, channels, 44100);
          std::vector<uint8_t> data(1001);  // odd: a trailing partial frame
          for (auto& b : data) b = static_cast<uint8_t>(rng());
          std::vector<uint8_t> want = data;
          bool wantClip = false;
          // Mono uses gl alone, so gr must have no effect there; stereo counts as unity only when
          // both gains are 16384.
          const bool skip = gl == 16384 && (channels == 1 || gr == 16384);
          const int width = bits / 8, frame = width * channels;
          if (!skip) {
            // Stops before an incomplete frame, so leftover bytes must come back unchanged: 1001
            // bytes of 16-bit stereo are 250 frames and one byte.
            for (size_t off = 0; off + frame <= want.size(); off += frame) {
              for (int ch = 0; ch < channels; ++ch) {
                const int g = ch == 0 ? gl : gr;
                uint8_t* p = want.data() + off + ch * width;
                if (bits == 8) {
                  *p = static_cast<uint8_t>(Ref(*p - 128, g, -128, 127, wantClip) + 128);
                } else {
                  int16_t s;
                  std::memcpy(&s, p, 2);
                  s = static_cast<int16_t>(Ref(s, g, -32768, 32767, wantClip));
                  std::memcpy(p, &s, 2);
                }
              }
            }
          }
          const bool clip =
              PCMScaleVolume(&f, data.data(), static_cast<int32_t>(data.size()), gl, gr);
          EXPECT_EQ(clip, wantClip);
          EXPECT_EQ(data, want);
        }
      }
    }
  }
}

TEST(PcmScaleVolumeTest, ZeroGainSilencesAndUnityLeavesDataUntouched) {
  const WAVEFORMATEX s16 = MakePCMFormat(16, 1, 44100), m8 = MakePCMFormat(8, 1, 44100);
  std::vector<int16_t> w = {1000, -1000, 32767};
  EXPECT_FALSE(PCMScaleVolume(&s16, w.data(), 6, 16384, 16384));
  EXPECT_EQ(w, (std::vector<int16_t>{1000, -1000, 32767}));
  EXPECT_FALSE(PCMScaleVolume(&s16, w.data(), 6, 0, 0));
  EXPECT_EQ(w, (std::vector<int16_t>{0, 0, 0}));
  std::vector<uint8_t> b = {0, 255, 200};
  // Unsigned 8-bit samples are centred on 128, so silence is 128 and not 0.
  PCMScaleVolume(&m8, b.data(), 3, 0, 0);
  EXPECT_EQ(b, (std::vector<uint8_t>{128, 128, 128}));
}

TEST(PcmScaleVolumeTest, DoublingLimitsAndReportsIt) {
  const WAVEFORMATEX s16 = MakePCMFormat(16, 1, 44100);
  std::vector<int16_t> w = {100, 20000};
  EXPECT_TRUE(PCMScaleVolume(&s16, w.data(), 4, 32768, 32768));
  EXPECT_EQ(w, (std::vector<int16_t>{200, 32767}));
  WAVEFORMATEX mp3 = s16;
  mp3.wFormatTag = 0x55;
  // The tag is no longer PCM, so even a zero gain must leave the samples as they were.
  EXPECT_FALSE(PCMScaleVolume(&mp3, w.data(), 4, 0, 0));
  EXPECT_EQ(w[0], 200);
}

TEST(FindTriggerPointTest, Table) {
  struct Case {
    const char* name;
    int bits, channels;
    // Interleaved sample values; 8-bit ones are given in their unsigned form, with 128 as the
    // middle.
    std::vector<int> samples;
    int level, mode, channel;
    // Byte offset of the sample that crossed, not its index: in "right channel only" the rise is
    // in frame 1, at 4 bytes plus 2 for the left sample, so 6.
    int want;
  } cases[] = {
      {"up flank", 16, 1, {0, 100, 5000, 5000}, 10, 1, 0, 4},
      {"last pair is never tested", 16, 1, {0, 100, 5000}, 10, 1, 0, -1},
      {"down flank", 16, 1, {0, -5000, 0, 0}, 10, 2, 0, 2},
      {"mode none", 16, 1, {0, 100, 5000, 5000}, 10, 0, 0, -1},
      {"right channel only", 16, 2, {0, 0, 0, 5000, 0, 5000, 0, 0}, 10, 1, 2, 6},
      {"left channel misses right rise", 16, 2, {0, 0, 0, 5000, 0, 5000, 0, 0}, 10, 1, 1, -1},
      {"both: left first", 16, 2, {0, 0, 5000, 5000, 5000, 5000, 0, 0}, 10, 1, 0, 4},
      {"bad channel", 16, 2, {0, 0, 5000, 5000, 5000, 5000, 0, 0}, 10, 1, 3, -1},
      {"8-bit mono up", 8, 1, {128, 128, 200, 200}, 10, 1, 0, 2},
      {"8-bit stereo right", 8, 2, {128, 128, 128, 200, 128, 200}, 10, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WAVEFORMATEX f = MakePCMFormat(c.bits, c.channels, 44100);
    std::vector<uint8_t> data;
    for (int s : c.samples) {
      if (c.bits == 8) {
        data.push_back(static_cast<uint8_t>(s));
      } else {
        auto v = static_cast<int16_t>(s);
        uint8_t b[2];
        std::memcpy(b, &v, 2);
        data.insert(data.end(), b, b + 2);
      }
    }
    EXPECT_EQ(FindTriggerPoint(&f, data.data(), static_cast<int32_t>(data.size()), c.level, c.mode,
                               c.channel),
              c.want);
  }
  const WAVEFORMATEX f = MakePCMFormat(16, 1, 44100);
  int16_t x[4] = {0, 100, 5000, 5000};
  // The same samples trigger at offset 4 in the table; a length of zero must hide them.
  EXPECT_EQ(FindTriggerPoint(&f, x, 0, 10, 1, 0), -1);
}
