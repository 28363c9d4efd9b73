/*
 * Tests a format converter as a link in an audio chain, driven from either end. Pushed, it
 * receives buffers through BufferReady and a sink collects the result; pulled, its BufferLoad
 * draws on a source that serves fixed bytes. Where the result can be predicted, it is compared
 * byte for byte with what command-line encoders and decoders make of the same input. The formats
 * are settled before Open, which throws if no conversion path exists, and the conversion state
 * lasts until Close.
 */
#include "ripper/audio/mmacmcvt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ripper/audio/acm_support.h"
#include "tests/ripper/audio/chain_elements.h"
#include "tests/support/audiotools.h"

using namespace acmtest;
using namespace audiotools;
using chaintest::TTestSink;

namespace {

// Serves the given bytes to pulls, with its format handed on down the chain.
class TBytesSource : public TMMDSPComponent {
 public:
  // The format is set before a converter is linked. The pull tests never name an input format
  // themselves, so it has to reach the converter through the link.
  TBytesSource(std::vector<uint8_t> Data, const WAVEFORMATEX& Format) : FData(std::move(Data)) {
    SetExposedLinks(true, true);
    SetWaveFormat(&Format);
  }
  // Rewinds, so that one source can serve several runs from its first byte.
  void Start() override {
    FPos = 0;
    TMMDSPComponent::Start();
  }
  // Appends behind the bytes the header already holds. More is set to true while data remains but
  // not cleared at the end, so the caller must pass it in as false. Ten bytes read through an
  // empty four-byte buffer come as 4, 4 and 2, with More set by the first two loads.
  void BufferLoad(PMMWaveHdr h, bool& More) override {
    ++loads;
    const size_t n = std::min<size_t>(h->dwBufferLength - h->dwBytesRecorded, FData.size() - FPos);
    std::memcpy(h->lpData + h->dwBytesRecorded, FData.data() + FPos, n);
    FPos += n;
    h->dwBytesRecorded += static_cast<DWORD>(n);
    if (FPos < FData.size()) More = true;
  }
  // Counts the requests, so that a test can tell how often the converter asked before it gave up.
  int loads = 0;

 private:
  std::vector<uint8_t> FData;
  size_t FPos = 0;
};

// Encodes the PCM with the lame tool to get the reference bytes. The -t switch leaves out the info
// tag, so the file holds just the audio frames that the converter is expected to produce.
std::vector<uint8_t> LameOracle(const TTempDir& tmp, const std::vector<uint8_t>& pcm, int kbps) {
  WriteWav(tmp.File("in.wav"), pcm, 44100, 2, 16);
  EXPECT_TRUE(RunProgram("/usr/bin/lame", {"--quiet", "-t", "--cbr", "-b", std::to_string(kbps),
                                           "-m", "j", tmp.File("in.wav"), tmp.File("ref.mp3")})
                  .Ok());
  return ReadBytes(tmp.File("ref.mp3"));
}

// Pushes Data in buffers of Size bytes through the converter into a sink, then stops.
std::vector<uint8_t> Push(TMMACMConverter& conv, TTestSink& sink, const std::vector<uint8_t>& data,
                          size_t size) {
  conv.Open();
  sink.Open();
  conv.Start();
  sink.Start();
  // One header carries all the pieces, so the converter must be done with its bytes when
  // BufferReady returns: the next copy overwrites them.
  TMMWaveHdrPtr rec = AllocWaveHdr(static_cast<int32_t>(size));
  for (size_t pos = 0; pos < data.size(); pos += size) {
    // The last piece may be shorter: 20000 bytes in pieces of 3000 make six full ones and one of
    // 2000.
    const size_t n = std::min(size, data.size() - pos);
    std::memcpy(rec->lpData, data.data() + pos, n);
    rec->dwBytesRecorded = static_cast<DWORD>(n);
    conv.BufferReady(rec.get());
  }
  // The converter stops before the sink, so that output still held back in the encoder can reach a
  // sink that is running. Stopped the other way round, the end of the stream could be lost.
  conv.Stop();
  sink.Stop();
  conv.Close();
  sink.Close();
  return sink.Data();
}

// Pulls through the converter until it has no more.
std::vector<uint8_t> Pull(TMMACMConverter& conv, TBytesSource& src, size_t size) {
  // The source is opened and started ahead of the converter that draws on it.
  src.Open();
  conv.Open();
  src.Start();
  conv.Start();
  std::vector<uint8_t> out;
  TMMWaveHdrPtr rec = AllocWaveHdr(static_cast<int32_t>(size));
  // The bound turns a converter that never reports its end into a failed comparison instead of a
  // hanging test.
  for (int guard = 0; guard < 100000; ++guard) {
    // Loads append to the header, so the count goes back to zero before each one; otherwise the
    // earlier bytes would be taken a second time.
    rec->dwBytesRecorded = 0;
    bool more = false;
    conv.BufferLoad(rec.get(), more);
    // Taken before more is looked at, since the last load can deliver bytes and report the end at
    // once.
    out.insert(out.end(), rec->lpData, rec->lpData + rec->dwBytesRecorded);
    if (!more) break;
  }
  // Both components are still running here; stopping and closing them is left to the caller.
  return out;
}

}  // namespace

TEST(ACMConverterTest, PushedRunEqualsTheLameToolWithItsTail) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(5, 44100, 2, 16, 440);
  const std::vector<uint8_t> ref = LameOracle(tmp, pcm, 128);
  TMMACMConverter conv;
  TTestSink sink;
  // Linked before the formats are known, so the check on the sink further down shows that a later
  // format change travels down the chain.
  conv.SetOutput(&sink);
  const WAVEFORMATEX src = Pcm(44100, 2, 16);
  conv.SetFormatFromInput(&src);
  const auto mp3 = Layer3(3);
  conv.SetWaveFormat(Wfx(mp3));
  EXPECT_TRUE(conv.Differ());
  EXPECT_TRUE(conv.CanConvert());
  // 18 bytes of WAVEFORMATEX and 12 bytes of Layer III fields.
  ASSERT_EQ(SizeOfWaveFormat(conv.GetWaveFormat()), 30);
  EXPECT_TRUE(WaveFormatsEqual(sink.GetWaveFormat(), Wfx(mp3)));

  const std::vector<uint8_t> out = Push(conv, sink, pcm, 35280);  // pieces above 8192 bytes
  // The sizes are compared first because a difference in length says more than the bare failure of
  // the comparison that follows.
  EXPECT_EQ(out.size(), ref.size());
  EXPECT_TRUE(out == ref);
  for (DWORD s : sink.Sizes()) EXPECT_LE(s, static_cast<DWORD>(conv.GetBufferSize()));
}

TEST(ACMConverterTest, PulledRunEqualsTheLameToolWithoutRepeats) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(4, 44100, 2, 16, 440);
  const std::vector<uint8_t> ref = LameOracle(tmp, pcm, 128);
  const WAVEFORMATEX fmt = Pcm(44100, 2, 16);
  TBytesSource src(pcm, fmt);
  TMMACMConverter conv;
  src.SetOutput(&conv);
  conv.SetWaveFormat(Wfx(Layer3(3)));
  ASSERT_TRUE(conv.CanConvert());
  // One buffer is larger than a block of 8192 bytes and one much smaller, so a converted block is
  // either joined with others or handed out in parts. The second run reuses both objects and would
  // show anything left over from the first.
  for (size_t size : {size_t{35280}, size_t{1000}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> out = Pull(conv, src, size);
    EXPECT_EQ(out.size(), ref.size());
    EXPECT_TRUE(out == ref);
    conv.Stop();
    conv.Reset();
    src.Stop();
    src.Close();
    conv.Close();
  }
}

TEST(ACMConverterTest, TwoStagePushReachesMonoMp3AndKeepsTheTone) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(3, 44100, 2, 16, 440);
  TMMACMConverter conv;
  TTestSink sink;
  conv.SetOutput(&sink);
  const WAVEFORMATEX src = Pcm(44100, 2, 16);
  conv.SetFormatFromInput(&src);
  conv.SetWaveFormat(Wfx(Layer3(29)));  // 32 kBit/s, 22,050 Hz, Mono
  ASSERT_TRUE(conv.CanConvert());
  WriteBytes(tmp.File("out.mp3"), Push(conv, sink, pcm, 35280));
  EXPECT_EQ(Probe(tmp.File("out.mp3"), "sample_rate"), "22050");
  EXPECT_EQ(Probe(tmp.File("out.mp3"), "channels"), "1");
  const std::vector<uint8_t> dec = Mpg123Raw(tmp.File("out.mp3"));
  // Mono 16-bit samples take two bytes, so size / 2 counts samples; three seconds make 66150. The
  // tolerance of 2257 samples, about a tenth of a second, leaves room for whole frames and codec
  // delay.
  EXPECT_NEAR(dec.size() / 2.0, 3.0 * 22050, 2 * 576 + 1105);
  // Shows that the rate was really converted. If the 44,100 Hz samples had merely been relabelled
  // as 22,050 Hz, the tone would come out at 220 Hz.
  EXPECT_NEAR(PeakFrequency(Channel16(dec, 1, 0), 22050), 440, 2);
}

// A source whose block (a Layer II frame of 626 bytes) does not divide the converter's
// block: every byte still reaches the decoder, pushed or pulled.
TEST(ACMConverterTest, SourceBlocksThatDoNotDivideTheBlockLoseNoBytes) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(3, 44100, 2, 16, 440);
  WriteWav(tmp.File("in.wav"), pcm, 44100, 2, 16);
  ASSERT_TRUE(RunProgram("/usr/bin/twolame",
                         {"--quiet", "-b", "192", tmp.File("in.wav"), tmp.File("in.mp2")})
                  .Ok());
  const std::vector<uint8_t> mp2 = ReadBytes(tmp.File("in.mp2"));
  const std::vector<uint8_t> ref = Mpg123Raw(tmp.File("in.mp2"));
  // Makes sure that several blocks are needed. One of 8192 bytes holds 13 units of 626 and leaves
  // 54 bytes over, and it is such remainders that could get lost.
  ASSERT_GT(mp2.size(), 3u * 8192);
  ASSERT_FALSE(ref.empty());

  MPEG1WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  f.wfx.nChannels = 2;
  f.wfx.nSamplesPerSec = 44100;
  f.wfx.nAvgBytesPerSec = 192 * 125;
  // A Layer II frame at this rate takes 144 * 192000 / 44100 = 626.9 bytes, of which the whole
  // part is given here.
  f.wfx.nBlockAlign = 626;
  // The size of the MPEG fields that follow the WAVEFORMATEX part.
  f.wfx.cbSize = 22;
  f.fwHeadLayer = ACM_MPEG_LAYER2;
  f.dwHeadBitrate = 192000;
  f.fwHeadMode = ACM_MPEG_JOINTSTEREO;
  f.fwHeadModeExt = 0x0f;
  f.wHeadEmphasis = 1;
  f.fwHeadFlags = ACM_MPEG_ID_MPEG1;
  const WAVEFORMATEX dst = Pcm(44100, 2, 16);
  {
    SCOPED_TRACE("push");
    TMMACMConverter conv;
    TTestSink sink;
    conv.SetOutput(&sink);
    conv.SetFormatFromInput(&f.wfx);
    conv.SetWaveFormat(&dst);
    ASSERT_TRUE(conv.CanConvert());
    const std::vector<uint8_t> out = Push(conv, sink, mp2, 35280);
    EXPECT_EQ(out.size(), ref.size());
    EXPECT_TRUE(out == ref);
  }
  {
    SCOPED_TRACE("pull");
    TBytesSource src(mp2, f.wfx);
    TMMACMConverter conv;
    src.SetOutput(&conv);
    conv.SetWaveFormat(&dst);
    ASSERT_TRUE(conv.CanConvert());
    const std::vector<uint8_t> out = Pull(conv, src, 35280);
    conv.Stop();
    src.Stop();
    src.Close();
    conv.Close();
    EXPECT_EQ(out.size(), ref.size());
    EXPECT_TRUE(out == ref);
  }
}

TEST(ACMConverterTest, EqualOrMissingDestinationPassesThrough) {
  const WAVEFORMATEX src = Pcm(44100, 2, 16);
  WAVEFORMATEX same = src;
  // Makes the two formats differ in a field that must not trigger a conversion.
  same.nAvgBytesPerSec = 1;  // not compared
  for (const WAVEFORMATEX* dest :
       {static_cast<const WAVEFORMATEX*>(&same), static_cast<const WAVEFORMATEX*>(nullptr)}) {
    SCOPED_TRACE(dest ? "equal" : "none");
    TMMACMConverter conv;
    TTestSink sink;
    conv.SetOutput(&sink);
    conv.SetFormatFromInput(&src);
    conv.SetWaveFormat(dest);
    EXPECT_FALSE(conv.Differ());
    EXPECT_TRUE(WaveFormatsEqual(conv.GetWaveFormat(), &src));
    const std::vector<uint8_t> data = chaintest::Pattern(20000);
    EXPECT_EQ(Push(conv, sink, data, 3000), data);
    EXPECT_EQ(conv.Conversion(), nullptr);
  }
}

TEST(ACMConverterTest, UnreachableDestinationHandsOnTheSourceAndOpenFails) {
  TMMACMConverter conv;
  TTestSink sink;
  conv.SetOutput(&sink);
  const WAVEFORMATEX src = Pcm(44100, 2, 8);
  conv.SetFormatFromInput(&src);
  conv.SetWaveFormat(Wfx(Layer3(3)));  // 8-bit PCM does not reach MP3 of its own rate
  EXPECT_TRUE(conv.Differ());
  EXPECT_FALSE(conv.CanConvert());
  // The chain is told the source format, since that is what the bytes would still be, although the
  // wanted destination remains a different one.
  EXPECT_TRUE(WaveFormatsEqual(conv.GetWaveFormat(), &src));
  EXPECT_TRUE(WaveFormatsEqual(sink.GetWaveFormat(), &src));
  try {
    conv.Open();
    // Reached only if Open returns normally, which would mean that the impossible conversion was
    // accepted.
    FAIL() << "opened";
  } catch (const EMMConverterError& e) {
    EXPECT_EQ(e.Message(), "Unable to convert to destination format");
  }
  EXPECT_FALSE(conv.Opened());
}

TEST(ACMConverterTest, StopDropsOutputNotYetTaken) {
  const std::vector<uint8_t> pcm = SoxTone(1, 44100, 2, 16, 440);
  const WAVEFORMATEX fmt = Pcm(44100, 2, 16);
  TBytesSource src(pcm, fmt);
  TMMACMConverter conv;
  src.SetOutput(&conv);
  const WAVEFORMATEX half = Pcm(22050, 2, 16);
  conv.SetWaveFormat(&half);
  src.Open();
  conv.Open();
  src.Start();
  conv.Start();
  // Far smaller than one converted block, so most of the first block has to stay behind in the
  // converter.
  TMMWaveHdrPtr rec = AllocWaveHdr(100);
  bool more = false;
  conv.BufferLoad(rec.get(), more);
  EXPECT_EQ(rec->dwBytesRecorded, 100u);
  EXPECT_TRUE(more);
  ASSERT_NE(conv.Conversion(), nullptr);
  EXPECT_LT(conv.Conversion()->ReadPos, conv.Conversion()->OutputCount);
  conv.Stop();
  // Moving the read position to the end discards the rest. Otherwise the next run would begin with
  // audio from this one.
  EXPECT_EQ(conv.Conversion()->ReadPos, conv.Conversion()->OutputCount);
  conv.Close();
  EXPECT_EQ(conv.Conversion(), nullptr);
}

TEST(ACMConverterTest, BlocksThatGiveNothingFailOnlyWhereNoStageTookThem) {
  // Silence of zeros is no MPEG audio: the decoder takes it and gives nothing.
  const std::vector<uint8_t> junk(20 * 8192, 0);
  const auto mp3 = Layer3(3);
  const WAVEFORMATEX pcm = Pcm(44100, 2, 16);
  {
    SCOPED_TRACE("push: taken input without output is no error");
    TMMACMConverter conv;
    TTestSink sink;
    conv.SetOutput(&sink);
    conv.SetFormatFromInput(Wfx(mp3));
    conv.SetWaveFormat(&pcm);
    ASSERT_TRUE(conv.CanConvert());
    // The decoder may need more input before it can give anything, so a push that yields no output
    // must not count as a failure.
    EXPECT_NO_THROW(Push(conv, sink, junk, 8192));
    EXPECT_TRUE(sink.Data().empty());
  }
  {
    SCOPED_TRACE("pull: five empty blocks in one pull fail");
    // The source holds 20 blocks, so the failure after five loads comes from the limit on empty
    // blocks and not from running out of data.
    TBytesSource src(junk, *Wfx(mp3));
    TMMACMConverter conv;
    src.SetOutput(&conv);
    conv.SetWaveFormat(&pcm);
    ASSERT_TRUE(conv.CanConvert());
    src.Open();
    conv.Open();
    src.Start();
    conv.Start();
    TMMWaveHdrPtr rec = AllocWaveHdr(4096);
    bool more = false;
    EXPECT_THROW(conv.BufferLoad(rec.get(), more), EMMConverterError);
    EXPECT_EQ(src.loads, 5);
    EXPECT_FALSE(conv.CanConvert());
    // After the failure nothing passes on, converted or not.
    rec->dwBytesRecorded = 0;
    // Set to the opposite of the expected result, so that the converter itself has to clear it.
    more = true;
    conv.BufferLoad(rec.get(), more);
    EXPECT_EQ(rec->dwBytesRecorded, 0u);
    EXPECT_FALSE(more);
    // Still five: a failed converter no longer asks its source for data.
    EXPECT_EQ(src.loads, 5);
    conv.Close();
  }
}

TEST(ACMConverterTest, HighQualityGivesAWholeStreamOfTheSameLength) {
  TTempDir tmp;
  const std::vector<uint8_t> pcm = SoxTone(2, 44100, 2, 16, 440);
  const std::vector<uint8_t> low = LameOracle(tmp, pcm, 128);
  TMMACMConverter conv;
  TTestSink sink;
  conv.SetOutput(&sink);
  conv.SetQuality(cqHigh);
  const WAVEFORMATEX src = Pcm(44100, 2, 16);
  conv.SetFormatFromInput(&src);
  conv.SetWaveFormat(Wfx(Layer3(3)));
  ASSERT_TRUE(conv.CanConvert());
  const std::vector<uint8_t> out = Push(conv, sink, pcm, 35280);
  EXPECT_EQ(out.size(), low.size());  // constant bit rate: the same frames, coded with more care
  WriteBytes(tmp.File("high.mp3"), out);
  // The bytes differ from those of the low-quality run, so the decoded tone is checked in place of
  // a byte comparison.
  const std::vector<uint8_t> dec = Mpg123Raw(tmp.File("high.mp3"));
  EXPECT_NEAR(PeakFrequency(Channel16(dec, 2, 0), 44100), 440, 2);
}

TEST(ACMConverterTest, SetterIgnoresNoneAndLoadingKeepsTheDestination) {
  TMMACMConverter conv;
  const auto mp3 = Layer3(3);
  conv.SetWaveFormat(Wfx(mp3));
  // Must leave the format set above in place instead of clearing it.
  conv.SetWaveFormat(nullptr);
  ASSERT_NE(conv.DestFormat(), nullptr);
  EXPECT_EQ(SizeOfWaveFormat(conv.DestFormat()), 30);
  EXPECT_EQ(conv.Quality(), cqLow);
}
