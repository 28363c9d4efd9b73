#include "ripper/audio/waveformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

WAVEFORMATEX Pcm(int bits, int channels, int rate) { return MakePCMFormat(bits, channels, rate); }

}  // namespace

TEST(WaveFormatTest, PcmValidityBounds) {
  struct Case {
    WORD tag;
    int bits, channels, rate;
    bool valid;
  } cases[] = {
      {1, 16, 2, 4000, true},    {1, 16, 2, 100000, true}, {1, 16, 2, 3999, false},
      {1, 16, 2, 100001, false}, {1, 8, 1, 44100, true},   {1, 24, 2, 44100, false},
      {1, 16, 3, 44100, false},  {3, 16, 2, 44100, false}, {1, 16, 0, 44100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.tag << "/" << c.bits << "/" << c.channels << "/" << c.rate);
    WAVEFORMATEX f = Pcm(c.bits, c.channels, c.rate);
    f.wFormatTag = c.tag;
    EXPECT_EQ(IsPCMFormatValid(&f), c.valid);
  }
  EXPECT_FALSE(IsPCMFormatValid(nullptr));
}

TEST(WaveFormatTest, MakePcmFormatFillsDerivedFields) {
  WAVEFORMATEX f = Pcm(16, 2, 44100);
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(f.cbSize, 0);
}

TEST(WaveFormatTest, SizeAndCopyFollowTheTagRule) {
  WAVEFORMATEX pcm = Pcm(16, 2, 44100);
  pcm.cbSize = 22;
  EXPECT_EQ(SizeOfWaveFormat(&pcm), 18);
  PWaveFormatEx copy = CopyWaveFormat(&pcm);
  EXPECT_EQ(copy->cbSize, 0);
  EXPECT_EQ(copy->nAvgBytesPerSec, 176400u);

  // A non-PCM format carries its extra bytes along.
  std::vector<uint8_t> block(30);
  auto* mp3 = reinterpret_cast<WAVEFORMATEX*>(block.data());
  mp3->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  mp3->cbSize = 12;
  for (int i = 0; i < 12; ++i) block[18 + i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(SizeOfWaveFormat(mp3), 30);
  PWaveFormatEx c2 = CopyWaveFormat(mp3);
  EXPECT_EQ(std::memcmp(c2.get(), block.data(), 30), 0);

  EXPECT_EQ(SizeOfWaveFormat(nullptr), 0);
  EXPECT_EQ(CopyWaveFormat(nullptr), nullptr);
}

TEST(WaveFormatTest, ConversionsRoundHalvesAwayFromZeroAndRaiseBytesToBlocks) {
  const WAVEFORMATEX s16 = Pcm(16, 2, 44100), m8 = Pcm(8, 1, 11025);
  WAVEFORMATEX b3 = Pcm(8, 1, 8000);  // an odd block of 3 bytes
  b3.nBlockAlign = 3;
  b3.nAvgBytesPerSec = 24000;
  EXPECT_EQ(WaveSamplesToBytes(&s16, 1), 4);
  EXPECT_EQ(WaveSamplesToBytes(&m8, 0), 0);
  EXPECT_EQ(WaveBytesToSamples(&s16, 6), 2);    // 1.5 goes up
  EXPECT_EQ(WaveBytesToSamples(&s16, -6), -2);  // -1.5 goes away from zero
  EXPECT_EQ(WaveSamplesToMs(&s16, 22050), 500);
  EXPECT_EQ(WaveSamplesToMs(&s16, 1), 0);
  EXPECT_EQ(WaveMsToSamples(&s16, 1000), 44100);
  EXPECT_EQ(WaveMsToBytes(&s16, 1), 176);  // 176.4 -> 176, a whole block
  EXPECT_EQ(WaveMsToBytes(&s16, 3), 532);  // 529.2 -> 529 -> 532
  EXPECT_EQ(WaveBytesToMs(&s16, 176400), 1000);
  EXPECT_EQ(WaveSamplesToBytes(&b3, 1), 3);
  EXPECT_EQ(WaveMsToBytes(&b3, 1), 24);
  EXPECT_EQ(WaveMsToBytes(&b3, 0), 0);
}

TEST(WaveFormatTest, MulDivRoundEdgeCases) {
  EXPECT_EQ(MulDivRound(3, 1, 2), 2);
  EXPECT_EQ(MulDivRound(5, 1, 4), 1);  // 1.25
  EXPECT_EQ(MulDivRound(7, 1, 4), 2);  // 1.75
  EXPECT_EQ(MulDivRound(-3, 1, 2), -2);
  EXPECT_EQ(MulDivRound(1, 1, 0), 0);                    // zero divisor
  EXPECT_EQ(MulDivRound(2000000000, 4, 1), 2147483647);  // saturates, never wraps
}

TEST(WaveFormatTest, ZeroDivisorsConvertToZero) {
  WAVEFORMATEX z{};
  EXPECT_EQ(WaveBytesToSamples(&z, 100), 0);
  EXPECT_EQ(WaveBytesToMs(&z, 100), 0);
  EXPECT_EQ(WaveSamplesToMs(&z, 100), 0);
  EXPECT_EQ(WaveSamplesToBytes(&z, 100), 0);
  EXPECT_EQ(GetFormatDescription(&z), "0.000 kHz, 0 Bit, 0 Channels");
}

TEST(WaveFormatTest, NamesAndDescriptions) {
  WAVEFORMATEX f = Pcm(16, 2, 44100);
  EXPECT_EQ(GetFormatTagName(&f), "PCM");
  EXPECT_EQ(GetFormatDescription(&f), "44.100 kHz, 16 Bit, Stereo");
  f = Pcm(8, 1, 8000);
  EXPECT_EQ(GetFormatDescription(&f), "8.000 kHz, 8 Bit, Mono");
  f = Pcm(16, 3, 48000);
  EXPECT_EQ(GetFormatDescription(&f), "48.000 kHz, 16 Bit, 3 Channels");
  f.wFormatTag = 0x0055;
  EXPECT_EQ(GetFormatTagName(&f), "MPEG Layer-3");
  f.wFormatTag = 0xFFFF;
  EXPECT_EQ(GetFormatTagName(&f), "*DEVELOPMENT ONLY TAG*");
  f.wFormatTag = 0x0004;
  EXPECT_EQ(GetFormatTagName(&f), "Unknown");
  EXPECT_EQ(GetFormatTagName(nullptr), "Unknown");
  EXPECT_EQ(GetFormatDescription(nullptr), "Unknown");
}
