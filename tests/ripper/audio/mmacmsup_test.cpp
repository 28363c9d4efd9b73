/*
 * Checks the ACM conversion functions against known formats, measured tones and the output of
 * separate audio tools. Convert opens a conversion, hands it to Feed and closes it. Feed copies
 * each piece into FirstSource, calls ACMConvertBlock, collects Output and then drains the rest
 * through ACMConvertEnd. Describe turns a format into short text, so that the stages found by the
 * search can be compared as lists. The last test swaps the ACM binding that the whole process
 * shares, while the others need a usable one in place.
 */
#include "ripper/audio/mmacmsup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ripper/audio/acm_support.h"
#include "tests/support/audiotools.h"

using namespace acmtest;
using namespace audiotools;

namespace {

// Feeds In through an open conversion in pieces of Piece bytes (to the caller's own
// buffer when one is given), then flushes.
std::vector<uint8_t> Feed(PACMConversion c, const std::vector<uint8_t>& in, size_t piece) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < in.size()) {
    // Block caps the piece because FirstSource may be a caller's buffer of just one block; a
    // longer copy would run past its end.
    const size_t n = std::min({piece, in.size() - pos, static_cast<size_t>(c->Block)});
    std::memcpy(c->FirstSource, in.data() + pos, n);
    pos += n;
    const int32_t r = ACMConvertBlock(c, static_cast<DWORD>(n));
    EXPECT_GE(r, 0);
    // A negative result means failure: what was collected so far is returned and the flush is
    // skipped.
    if (r < 0) return out;
    out.insert(out.end(), c->Output, c->Output + c->OutputCount);
    // Marks the output as read. ReadPos equal to OutputCount means that nothing is pending, the
    // state a reset also leaves.
    c->ReadPos = c->OutputCount;
  }
  // The flush may need several calls, each giving more output, until one returns 0. The bound
  // keeps a conversion that goes on giving output from hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    const int32_t r = ACMConvertEnd(c, 0);
    EXPECT_GE(r, 0);
    if (r <= 0) break;
    out.insert(out.end(), c->Output, c->Output + c->OutputCount);
  }
  return out;
}

std::vector<uint8_t> Convert(const WAVEFORMATEX* src, const WAVEFORMATEX* dst,
                             const std::vector<uint8_t>& in, size_t piece = 8192) {
  PACMConversion c = ACMOpenConversion(src, dst, nullptr, true, 8192);
  EXPECT_NE(c, nullptr);
  if (!c) return {};
  std::vector<uint8_t> out = Feed(c, in, piece);
  ACMCloseConversion(c);
  // Closing takes the pointer by reference and clears it, so a closed conversion cannot be used
  // again through the same variable.
  EXPECT_EQ(c, nullptr);
  return out;
}

// Joins tag, rate, channels and bits. An MP3 format has no bit depth, so its text ends in 0, as in
// "85/22050/1/0".
std::string Describe(const std::vector<uint8_t>& f) {
  const WAVEFORMATEX* w = Wfx(f);
  return std::to_string(w->wFormatTag) + "/" + std::to_string(w->nSamplesPerSec) + "/" +
         std::to_string(w->nChannels) + "/" + std::to_string(w->wBitsPerSample);
}

}  // namespace

TEST(ACMConversionTest, FormatsDifferInTagBitsChannelsOrRateOnly) {
  WAVEFORMATEX a = Pcm(44100, 2, 16), b = a;
  EXPECT_FALSE(ACMFormatsDiffer(&a, &b));
  // Wrong values in the two fields that follow from the others must not make the formats differ.
  b.nAvgBytesPerSec = 1;
  b.nBlockAlign = 7;
  EXPECT_FALSE(ACMFormatsDiffer(&a, &b));
  for (int field = 0; field < 4; ++field) {
    SCOPED_TRACE(field);
    // Starting from a again leaves exactly one field changed in each pass.
    b = a;
    if (field == 0) b.wFormatTag = 2;
    if (field == 1) b.wBitsPerSample = 8;
    if (field == 2) b.nChannels = 1;
    if (field == 3) b.nSamplesPerSec = 22050;
    EXPECT_TRUE(ACMFormatsDiffer(&a, &b));
  }
  // A missing format on either side counts as no difference rather than as an error.
  EXPECT_FALSE(ACMFormatsDiffer(&a, nullptr));
  EXPECT_FALSE(ACMFormatsDiffer(nullptr, &a));
}

TEST(ACMConversionTest, SearchFindsTheStagesThroughSuggestedPcmFormats) {
  const auto mp3 = Layer3(3);       // 128 kBit/s, 44,100 Hz, Stereo
  const auto mp3mono = Layer3(29);  // 32 kBit/s, 22,050 Hz, Mono
  // Guards the table below: its expected stages hold only if entry 29 is this format.
  ASSERT_EQ(Describe(mp3mono), "85/22050/1/0");
  WAVEFORMATEX s16 = Pcm(44100, 2, 16), s8 = Pcm(44100, 2, 8), m8 = Pcm(22050, 1, 8),
               m16 = Pcm(22050, 1, 16);
  // Two channels of 3 bytes make a block of 6, hence 44100 * 6 bytes per second.
  WAVEFORMATEX s24 = s16;
  s24.wBitsPerSample = 24;
  s24.nBlockAlign = 6;
  s24.nAvgBytesPerSec = 44100 * 6;
  // The stages name the output format of each step, so the last one is the destination. MP3 to
  // 22,050 Hz mono first decodes to "1/44100/2/16" and then resamples to "1/22050/1/16".
  struct {
    const char* name;
    const WAVEFORMATEX* src;
    const WAVEFORMATEX* dst;
    bool can;
    std::vector<std::string> stages;
  } cases[] = {
      {"PCM to MP3 of its rate and channels", &s16, Wfx(mp3), true, {"85/44100/2/0"}},
      {"PCM to MP3 of another rate and channels",
       &s16,
       Wfx(mp3mono),
       true,
       {"1/22050/1/16", "85/22050/1/0"}},
      {"8-bit PCM to mono MP3: the bits are switched",
       &s8,
       Wfx(mp3mono),
       true,
       {"1/22050/1/16", "85/22050/1/0"}},
      {"8-bit PCM to MP3 of its rate and channels: no intermediate is tried",
       &s8,
       Wfx(mp3),
       false,
       {}},
      {"22,050 Hz mono 8-bit to MP3 44,100 Hz stereo",
       &m8,
       Wfx(mp3),
       true,
       {"1/44100/2/16", "85/44100/2/0"}},
      {"MP3 to PCM at another rate", Wfx(mp3), &m16, true, {"1/44100/2/16", "1/22050/1/16"}},
      {"PCM to a bit depth nothing reaches", &s16, &s24, false, {}},
      {"PCM to PCM", &s16, &m8, true, {"1/22050/1/8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ACMCanConvert(c.src, c.dst, true), c.can);
    EXPECT_EQ(ACMCanConvert(c.src, c.dst, false), c.can);
    PACMConversion conv = ACMOpenConversion(c.src, c.dst, nullptr, true, 8192);
    EXPECT_EQ(conv != nullptr, c.can);
    std::vector<std::string> got;
    // For a pair that cannot be converted conv is null, and the list of stages must then be empty.
    for (const auto& f : ACMStageFormats(conv)) got.push_back(Describe(f));
    EXPECT_EQ(got, c.stages);
    ACMCloseConversion(conv);
  }
  // Equal formats: nothing to convert, so nothing to open.
  EXPECT_TRUE(ACMCanConvert(&s16, &s16, true));
  // Null alone does not tell "not needed" from "not possible"; ACMCanConvert answers true for the
  // first and false for the second.
  EXPECT_EQ(ACMOpenConversion(&s16, &s16, nullptr, true, 8192), nullptr);
}

TEST(ACMConversionTest, SuggestedPcmFormat) {
  WAVEFORMATEX r;
  WAVEFORMATEX pcm = Pcm(22050, 1, 8);
  // PCM carries no extra bytes, so a stray cbSize must not be passed on.
  pcm.cbSize = 77;
  ACMSuggestPCMFormat(&pcm, r);
  EXPECT_EQ(r.nSamplesPerSec, 22050u);
  EXPECT_EQ(r.cbSize, 0);
  const auto mp3 = Layer3(29);
  ACMSuggestPCMFormat(Wfx(mp3), r);
  EXPECT_EQ(r.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(r.nSamplesPerSec, 22050u);
  EXPECT_EQ(r.nChannels, 1);
  EXPECT_EQ(r.wBitsPerSample, 16);
  // A tag without a codec must give an all-zero format. r still holds the MP3 answer here, so
  // leaving it untouched would be noticed.
  WAVEFORMATEX unknown = Pcm(44100, 2, 16);
  unknown.wFormatTag = 0x1234;
  ACMSuggestPCMFormat(&unknown, r);
  const WAVEFORMATEX zero{};
  EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
}

TEST(ACMConversionTest, BlockIsWholeSourceBlocksAndOnlyABlockIsTaken) {
  WAVEFORMATEX s16 = Pcm(44100, 2, 16), m16 = Pcm(22050, 1, 16);
  PACMConversion c = ACMOpenConversion(&s16, &m16, nullptr, true, 8190);
  ASSERT_NE(c, nullptr);
  // A frame is 4 bytes: 8190 / 4 gives 2047 whole frames, and 2047 * 4 is 8188.
  EXPECT_EQ(c->Block, 8188);
  ACMCloseConversion(c);
  EXPECT_EQ(ACMOpenConversion(&s16, &m16, nullptr, true, 3), nullptr);  // not one whole block

  c = ACMOpenConversion(&s16, &m16, nullptr, true, 8192);
  ASSERT_NE(c, nullptr);
  std::memset(c->FirstSource, 0, 8192);
  const int32_t r = ACMConvertBlock(c, 100000);  // a count above the block takes one block
  EXPECT_GE(r, 0);
  // 8192 bytes are 2048 stereo frames. Half the rate leaves 1024 mono samples of 2 bytes, so 2048
  // bytes, with 256 allowed on top.
  EXPECT_LE(r, 8192 / 4 * 2 / 2 + 256);
  ACMCloseConversion(c);
  ACMCloseConversion(c);  // closing none does nothing
  EXPECT_EQ(ACMConvertBlock(nullptr, 10), -1);
  EXPECT_EQ(ACMConvertEnd(nullptr, 10), -1);
  EXPECT_FALSE(ACMResetConversion(nullptr));
}

TEST(ACMConversionTest, OddCountsIntoTheCallersBufferEqualWholeBlocks) {
  // Counts that split sample frames leave bytes in the first stage; a caller's buffer of
  // exactly one block must still give the same audio as whole blocks.
  const std::vector<uint8_t> in = SoxTone(1, 44100, 2, 16, 500);
  WAVEFORMATEX s16 = Pcm(44100, 2, 16), m16 = Pcm(22050, 1, 16);
  const std::vector<uint8_t> whole = Convert(&s16, &m16, in);
  std::vector<uint8_t> own(4096);
  PACMConversion c = ACMOpenConversion(&s16, &m16, own.data(), true, 4096);
  ASSERT_NE(c, nullptr);
  // The conversion reads from the caller's memory itself, so filling that buffer is all the caller
  // has to do.
  EXPECT_EQ(c->FirstSource, own.data());
  // 4093 bytes are 1023 frames and 1 byte, so the stream stands 1, 2, 3 and then 0 bytes into a
  // frame as the pieces follow each other.
  const std::vector<uint8_t> odd = Feed(c, in, 4093);
  ACMCloseConversion(c);
  EXPECT_EQ(odd.size(), whole.size());
  EXPECT_TRUE(odd == whole);
}

TEST(ACMConversionTest, ResampledToneKeepsItsFrequency) {
  const std::vector<uint8_t> in = SoxTone(2, 44100, 2, 16, 440);
  WAVEFORMATEX src = Pcm(44100, 2, 16), dst = Pcm(22050, 2, 16);
  const std::vector<uint8_t> out = Convert(&src, &dst, in);
  // A stereo frame is 4 bytes; the resampler may gain or lose up to 64 frames.
  EXPECT_NEAR(out.size() / 4.0, 2.0 * 22050, 64);
  // Samples passed on without resampling would read as 220 Hz at this rate.
  EXPECT_NEAR(PeakFrequency(Channel16(out, 2, 0), 22050), 440, 2);
  EXPECT_NEAR(PeakFrequency(Channel16(out, 2, 1), 22050), 440, 2);
}

TEST(ACMConversionTest, PcmToMp3KeepsToneLevelAndDuration) {
  TTempDir tmp;
  const std::vector<uint8_t> in = SoxTone(3, 44100, 2, 16, 440, 0.5);
  WAVEFORMATEX src = Pcm(44100, 2, 16);
  const auto mp3 = Layer3(8);  // 160 kBit/s, 44,100 Hz, Stereo
  const std::vector<uint8_t> out = Convert(&src, Wfx(mp3), in);
  WriteBytes(tmp.File("out.mp3"), out);
  EXPECT_EQ(Probe(tmp.File("out.mp3"), "bit_rate"), "160000");
  EXPECT_EQ(Probe(tmp.File("out.mp3"), "sample_rate"), "44100");
  const std::vector<uint8_t> dec = Mpg123Raw(tmp.File("out.mp3"));
  // The encoder adds its delay and pads the last frame: within two frames.
  EXPECT_NEAR(dec.size() / 4.0, 3.0 * 44100, 2 * 1152 + 1105);
  const auto left = Channel16(dec, 2, 0);
  EXPECT_NEAR(PeakFrequency(left, 44100), 440, 2);
  EXPECT_NEAR(Rms(left), Rms(Channel16(in, 2, 0)), 0.02);
}

TEST(ACMConversionTest, Mp3ToPcmEqualsTheMpg123Tool) {
  TTempDir tmp;
  WriteWav(tmp.File("in.wav"), SoxTone(3, 44100, 2, 16, 1000), 44100, 2, 16);
  // With -t lame writes no info frame, so the file starts with encoded audio.
  ASSERT_TRUE(RunProgram("/usr/bin/lame", {"--quiet", "-t", "--cbr", "-b", "128",
                                           tmp.File("in.wav"), tmp.File("in.mp3")})
                  .Ok());
  const std::vector<uint8_t> mp3 = ReadBytes(tmp.File("in.mp3"));
  ASSERT_TRUE(
      RunProgram("/usr/bin/mpg123", {"-q", "-w", tmp.File("ref.wav"), tmp.File("in.mp3")}).Ok());
  std::vector<uint8_t> ref = ReadBytes(tmp.File("ref.wav"));
  ASSERT_GT(ref.size(), 44u);
  ref.erase(ref.begin(), ref.begin() + 44);  // mpg123 writes the canonical header
  WAVEFORMATEX dst = Pcm(44100, 2, 16);
  // Pieces of 5000 bytes cut through MP3 frames, which are 417 or 418 bytes long here, so the
  // decoder must join them across calls.
  const std::vector<uint8_t> out = Convert(Wfx(Layer3(3)), &dst, mp3, 5000);
  EXPECT_EQ(out.size(), ref.size());
  EXPECT_TRUE(out == ref);
}

TEST(ACMConversionTest, TwoStagesFrom8BitMonoReachStereoMp3) {
  TTempDir tmp;
  const std::vector<uint8_t> in = SoxTone(2, 22050, 1, 8, 440);
  WAVEFORMATEX src = Pcm(22050, 1, 8);
  const std::vector<uint8_t> out = Convert(&src, Wfx(Layer3(3)), in);
  WriteBytes(tmp.File("out.mp3"), out);
  EXPECT_EQ(Probe(tmp.File("out.mp3"), "sample_rate"), "44100");
  EXPECT_EQ(Probe(tmp.File("out.mp3"), "channels"), "2");
  const std::vector<uint8_t> dec = Mpg123Raw(tmp.File("out.mp3"));
  EXPECT_NEAR(dec.size() / 4.0, 2.0 * 44100, 2 * 1152 + 1105);
  // Looks at the right channel, which exists only because the first stage turned mono into stereo.
  EXPECT_NEAR(PeakFrequency(Channel16(dec, 2, 1), 44100), 440, 2);
}

TEST(ACMConversionTest, ResetDropsPendingOutputAndStartsTheCodecsAfresh) {
  const std::vector<uint8_t> in = SoxTone(1, 44100, 2, 16, 440);
  WAVEFORMATEX src = Pcm(44100, 2, 16);
  const auto mp3 = Layer3(3);
  const std::vector<uint8_t> once = Convert(&src, Wfx(mp3), in);
  PACMConversion c = ACMOpenConversion(&src, Wfx(mp3), nullptr, true, 8192);
  ASSERT_NE(c, nullptr);
  std::memcpy(c->FirstSource, in.data(), 8192);
  // The output of this block is left unread on purpose, so that the reset has something to drop.
  ASSERT_GE(ACMConvertBlock(c, 8192), 0);
  ASSERT_TRUE(ACMResetConversion(c));
  EXPECT_EQ(c->ReadPos, c->OutputCount);
  EXPECT_FALSE(c->Leftover);
  EXPECT_EQ(Feed(c, in, 8192), once);  // the second run owes nothing to the first
  ACMCloseConversion(c);
}

TEST(ACMConversionTest, WithoutAUsableAcmEveryOperationAnswersNone) {
  TInstalledACM restore;
  WAVEFORMATEX s16 = Pcm(44100, 2, 16), m16 = Pcm(22050, 1, 16);
  WAVEFORMATEX mp3{};
  mp3.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  mp3.nChannels = 2;
  mp3.nSamplesPerSec = 44100;
  struct {
    const char* name;
    std::string file;
    bool hidden;
    bool loaded;
  } cases[] = {
      {"no library", "", true, false},
      {"library without its version entry", NOVERSION_ACM, false, false},
      {"version 1.02", OLD_ACM, false, true},
  };
  // The old version is the telling case: the library counts as loaded and yet is not usable, so
  // ACMLibraryLoaded alone does not permit a conversion.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadACM(c.file, c.hidden);
    EXPECT_EQ(ACMLibraryLoaded, c.loaded);
    EXPECT_EQ(ACMLibraryHandle != nullptr, c.loaded);
    EXPECT_EQ(ACM.acmMetrics, nullptr);  // only the version entry is bound
    EXPECT_FALSE(ACMUsable());
    EXPECT_FALSE(ACMCanConvert(&s16, &m16, true));
    EXPECT_EQ(ACMOpenConversion(&s16, &m16, nullptr, true, 8192), nullptr);
    WAVEFORMATEX r;
    // The fill pattern shows that the function really clears the result when it has no answer.
    std::memset(&r, 0xAA, sizeof r);
    ACMSuggestPCMFormat(&mp3, r);
    const WAVEFORMATEX zero{};
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
  }
}
