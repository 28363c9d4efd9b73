/*
 * Drives an MP3 encoder through its be* C interface and judges the output by frame headers, by
 * length and by comparison with the lame program. The calls follow one order: beInitStream gives a
 * handle, the largest chunk and the output buffer size; beEncodeChunk takes interleaved 16-bit
 * samples; beDeinitStream flushes; beCloseStream releases the handle. Most tests go through
 * Config, Tone and Encode, which wrap that order, and then hand the bytes to WalkFrames. The last
 * test loads the built library by path instead and checks what it exports.
 */
#include "platform/codecs/bladeenc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/codecs/bladebinding.h"
#include "tests/support/mp3check.h"

namespace {

BE_CONFIG Config(uint8_t mode = BE_MP3_MODE_STEREO, uint16_t kbps = 128, uint32_t rate = 44100) {
  BE_CONFIG c{};
  c.dwConfig = BE_CONFIG_MP3;
  c.dwSampleRate = rate;
  c.byMode = mode;
  c.wBitrate = kbps;
  return c;
}

// Interleaved sine, 0.5 of full scale; the right channel at 1.5 times the left frequency.
std::vector<int16_t> Tone(int channels, int frames, double freq = 1000, double rate = 44100) {
  // The size counts samples over both channels: 1152 frames in stereo give 2304 values. With the
  // default 1000 Hz the right channel carries 1500 Hz, so swapped or merged channels give
  // different audio.
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(16384 * std::sin(2 * M_PI * freq * (1 + 0.5 * c) * i / rate));
  return pcm;
}

// Encodes PCM through one stream in calls of at most Chunk samples (0: the stream's own
// chunk), then flushes; fails the test on any non-zero result.
std::vector<uint8_t> Encode(BE_CONFIG cfg, const std::vector<int16_t>& pcm, uint32_t chunk = 0) {
  uint32_t samples = 0, outSize = 0;
  HBE_STREAM h = 0;
  EXPECT_EQ(beInitStream(&cfg, &samples, &outSize, &h), BE_ERR_SUCCESSFUL);
  // The chunk is counted in samples over the channels, not in frames, so stereo callers pass even
  // numbers to keep left and right pairs together. A chunk above the stream's own limit is cut to
  // that limit, since the library refuses longer ones.
  if (chunk == 0 || chunk > samples) chunk = samples;
  std::vector<uint8_t> out, buf(outSize);
  // A writable copy, so the call gets a non-const pointer while the caller's PCM stays const and
  // can be encoded again for comparison.
  std::vector<int16_t> in(pcm);
  for (size_t pos = 0; pos < in.size(); pos += chunk) {
    // The last call carries what is left. With 5000 samples and a chunk of 2304 the calls take
    // 2304, 2304 and 392.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, in.size() - pos));
    uint32_t written = 0;
    EXPECT_EQ(beEncodeChunk(h, n, in.data() + pos, buf.data(), &written), BE_ERR_SUCCESSFUL);
    EXPECT_LE(written, outSize);
    out.insert(out.end(), buf.begin(), buf.begin() + written);
  }
  // The flush writes into the same buffer as the chunks, so outSize has to cover its output too.
  // It must come before the close, because a closed handle is refused and the frames still held
  // would be lost.
  uint32_t written = 0;
  EXPECT_EQ(beDeinitStream(h, buf.data(), &written), BE_ERR_SUCCESSFUL);
  out.insert(out.end(), buf.begin(), buf.begin() + written);
  EXPECT_EQ(beCloseStream(h), BE_ERR_SUCCESSFUL);
  return out;
}

TEST(BladeEncConfigTest, AcceptsTheMpeg1RatesAndReportsChunkAndBufferSizes) {
  // The chunk is one MPEG-1 Layer III frame of 1152 samples per channel, counted over the
  // channels: 2304 for both two-channel modes and 1152 for mono. The buffer must hold at least
  // 1152 * 5 / 4 + 7200 = 8640 bytes, whatever the mode.
  struct Row {
    uint8_t mode;
    uint32_t rate;
    uint32_t samples;
  } rows[] = {{BE_MP3_MODE_STEREO, 44100, 2304},
              {BE_MP3_MODE_DUALCHANNEL, 48000, 2304},
              {BE_MP3_MODE_MONO, 32000, 1152}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " rate " << r.rate);
    BE_CONFIG c = Config(r.mode, 128, r.rate);
    uint32_t samples = 0, outSize = 0;
    HBE_STREAM h = 0;
    ASSERT_EQ(beInitStream(&c, &samples, &outSize, &h), BE_ERR_SUCCESSFUL);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(samples, r.samples);
    EXPECT_GE(outSize, 1152u * 5 / 4 + 7200);  // one chunk's worst case, and a flush
    EXPECT_EQ(beCloseStream(h), BE_ERR_SUCCESSFUL);
  }
}

TEST(BladeEncConfigTest, RefusesWhatItCannotEncode) {
  struct Row {
    const char* what;
    BE_CONFIG cfg;
    BE_ERR expected;
  };
  // A wrong kind of configuration has its own error code, separate from the one for bad values
  // inside an MP3 configuration.
  BE_CONFIG notMp3 = Config();
  notMp3.dwConfig = 1;
  // 22050 and 8000 Hz belong to the lower MPEG sampling rates, not to MPEG-1. 384 kbit/s lies
  // beyond the Layer III table, which ends at 320, and 127 falls between two of its entries: there
  // is no rounding to the nearest one.
  const Row rows[] = {
      {"another kind", notMp3, BE_ERR_INVALID_FORMAT},
      {"22050 Hz", Config(BE_MP3_MODE_STEREO, 128, 22050), BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"8000 Hz", Config(BE_MP3_MODE_STEREO, 64, 8000), BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"127 kbit/s", Config(BE_MP3_MODE_STEREO, 127), BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"0 kbit/s", Config(BE_MP3_MODE_STEREO, 0), BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"384 kbit/s", Config(BE_MP3_MODE_STEREO, 384), BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"mode 1", Config(1), BE_ERR_INVALID_FORMAT_PARAMETERS},
      {"mode 4", Config(4), BE_ERR_INVALID_FORMAT_PARAMETERS},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    BE_CONFIG c = r.cfg;
    // The value 77 marks the outputs as untouched. A refused call must leave the handle as it was,
    // so that a caller never takes a leftover number for an open stream.
    uint32_t samples = 77, outSize = 77;
    HBE_STREAM h = 77;
    EXPECT_EQ(beInitStream(&c, &samples, &outSize, &h), r.expected);
    EXPECT_EQ(h, 77u);  // nothing handed out
  }
  // The configuration, the sample count and the handle are required pointers. Passing null for one
  // of them is reported as a parameter error instead of being dereferenced.
  BE_CONFIG c = Config();
  uint32_t samples, outSize;
  HBE_STREAM h;
  EXPECT_EQ(beInitStream(nullptr, &samples, &outSize, &h), BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(beInitStream(&c, nullptr, &outSize, &h), BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(beInitStream(&c, &samples, &outSize, nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);
}

TEST(BladeEncHeaderTest, ModeAndFlagsReachEveryFrameHeader) {
  struct Row {
    uint8_t mode;
    bool priv, crc, copyright, original;
    // The two-bit channel mode of the MPEG audio header: 0 is stereo, 2 dual channel and 3 single
    // channel.
    int headerMode;
  } rows[] = {
      {BE_MP3_MODE_STEREO, false, false, false, false, 0},
      {BE_MP3_MODE_STEREO, true, false, false, false, 0},
      {BE_MP3_MODE_STEREO, false, true, false, false, 0},
      {BE_MP3_MODE_STEREO, false, false, true, false, 0},
      {BE_MP3_MODE_STEREO, false, false, false, true, 0},
      {BE_MP3_MODE_DUALCHANNEL, true, true, true, true, 2},
      {BE_MP3_MODE_MONO, true, false, true, false, 3},
      {BE_MP3_MODE_MONO, false, true, false, true, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << int(r.mode) << " private " << r.priv << " crc " << r.crc
                 << " copyright " << r.copyright << " original " << r.original);
    BE_CONFIG c = Config(r.mode);
    // Callers set all bits; any non-zero value counts.
    c.bPrivate = r.priv ? 0xFFFFFFFF : 0;
    c.bCRC = r.crc ? 0xFFFFFFFF : 0;
    c.bCopyright = r.copyright ? 1 : 0;
    c.bOriginal = r.original ? 0xFFFFFFFF : 0;
    const int channels = r.mode == BE_MP3_MODE_MONO ? 1 : 2;
    bool clean = false;
    // Half a second is 22050 samples per channel, about 19 frames of 1152, which leaves room above
    // the 10 asked for below. A flag that reached just the first header would show up in the later
    // ones.
    const std::vector<uint8_t> mp3 = Encode(c, Tone(channels, 44100 / 2));
    const std::vector<TFrameHeader> frames = WalkFrames(mp3, &clean);
    ASSERT_TRUE(clean);
    ASSERT_GT(frames.size(), 10u);
    for (const TFrameHeader& f : frames) {
      ASSERT_EQ(f.Version, 1);
      ASSERT_EQ(f.Kbps, 128);
      ASSERT_EQ(f.Rate, 44100);
      ASSERT_EQ(f.Mode, r.headerMode);
      ASSERT_EQ(f.Private, r.priv);
      ASSERT_EQ(f.Crc, r.crc);
      ASSERT_EQ(f.Copyright, r.copyright);
      ASSERT_EQ(f.Original, r.original);
    }
  }
}

TEST(BladeEncHeaderTest, EveryBitRateOfTheTableAtEveryRate) {
  // The fourteen Layer III bit rates of MPEG-1. Each is tried at the three sampling rates, 42
  // streams in all, so the input is kept to 4608 samples per channel, or four frames' worth.
  const uint16_t rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  for (uint32_t rate : {32000u, 44100u, 48000u}) {
    for (uint16_t kbps : rates) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << kbps << " kbit/s");
      bool clean = false;
      const std::vector<TFrameHeader> frames = WalkFrames(
          Encode(Config(BE_MP3_MODE_STEREO, kbps, rate), Tone(2, 4608, 440, rate)), &clean);
      ASSERT_TRUE(clean);
      ASSERT_FALSE(frames.empty());
      for (const TFrameHeader& f : frames) {
        // Low rates stay MPEG-1 at the input's rate: nothing is resampled.
        ASSERT_EQ(f.Version, 1);
        ASSERT_EQ(f.Rate, static_cast<int>(rate));
        ASSERT_EQ(f.Kbps, kbps);
      }
    }
  }
}

// The same PCM through the lame program, reading raw samples, without its Info frame.
std::vector<uint8_t> EncodeWithLameProgram(const TScratchDir& dir, const std::vector<int16_t>& pcm,
                                           std::vector<std::string> options) {
  // The size is given in bytes, two for each sample. The same two file names serve each call, so a
  // later call replaces the earlier files, and the result is read into memory before that happens.
  WriteBytes(dir.File("in.raw"), pcm.data(), pcm.size() * 2);
  std::vector<std::string> args = {"--quiet",    "-r",   "-s",       "44.1",
                                   "--bitwidth", "16",   "--signed", "--little-endian",
                                   "-t",         "--cbr"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(dir.File("in.raw"));
  args.push_back(dir.File("out.mp3"));
  EXPECT_EQ(RunProgram("/usr/bin/lame", args).ExitCode, 0);
  return ReadBytes(dir.File("out.mp3"));
}

TEST(BladeEncStreamTest, MatchesTheLameProgramByteForByte) {
  TScratchDir dir;
  struct Row {
    uint8_t mode;
    uint16_t kbps;
    bool crc, copyright, original;
    std::vector<std::string> options;
  } rows[] = {
      {BE_MP3_MODE_STEREO, 128, false, false, false, {"-b", "128", "-m", "s", "-o"}},
      {BE_MP3_MODE_STEREO, 192, true, true, true, {"-b", "192", "-m", "s", "-p", "-c"}},
      {BE_MP3_MODE_MONO, 64, false, false, false, {"-b", "64", "-m", "m", "-o"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int(r.mode) << " " << r.kbps);
    BE_CONFIG c = Config(r.mode, r.kbps);
    c.bCRC = r.crc ? ~0u : 0;
    c.bCopyright = r.copyright ? ~0u : 0;
    c.bOriginal = r.original ? ~0u : 0;
    // 88533 samples per channel are 76 whole frames and 981 samples more, so the comparison also
    // covers a short last chunk and the flush.
    const std::vector<int16_t> pcm = Tone(r.mode == BE_MP3_MODE_MONO ? 1 : 2, 44100 * 2 + 333);
    const std::vector<uint8_t> ours = Encode(c, pcm);
    const std::vector<uint8_t> theirs = EncodeWithLameProgram(dir, pcm, r.options);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours.size(), theirs.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both streams. The size check
    // before it tells a length difference from a content difference.
    EXPECT_TRUE(ours == theirs);
  }
}

TEST(BladeEncStreamTest, ChunkSizesDoNotChangeTheStream) {
  const std::vector<int16_t> pcm = Tone(2, 44100);
  const std::vector<uint8_t> whole = Encode(Config(), pcm);
  // 2 is a single stereo pair, and 2302 is one pair short of a full chunk, so the call boundaries
  // drift against the frame boundaries. The stream has to gather samples across calls for the
  // bytes to stay equal.
  for (uint32_t chunk : {2u, 100u, 2302u}) {
    SCOPED_TRACE(chunk);
    EXPECT_TRUE(Encode(Config(), pcm, chunk) == whole);
  }
}

TEST(BladeEncStreamTest, FlushEndsTheStreamWithWholeFramesCoveringTheInput) {
  // One sample, exactly one frame, and a length that is no multiple of 1152. For one sample the
  // bounds below allow 1 to 3 frames, for 1152 samples 1 to 4.
  for (int frames : {1, 1152, 44100 + 17}) {
    SCOPED_TRACE(frames);
    bool clean = false;
    const std::vector<TFrameHeader> h = WalkFrames(Encode(Config(), Tone(2, frames)), &clean);
    EXPECT_TRUE(clean);
    // The encoder's delay and its padding add at most a few frames.
    EXPECT_GE(h.size() * 1152, static_cast<size_t>(frames));
    EXPECT_LE(h.size() * 1152, static_cast<size_t>(frames) + 3 * 1152);
  }
}

TEST(BladeEncStreamTest, AFlushedStreamTakesNoMoreDataAndAClosedOneIsGone) {
  BE_CONFIG c = Config();
  uint32_t samples, outSize;
  HBE_STREAM h;
  ASSERT_EQ(beInitStream(&c, &samples, &outSize, &h), BE_ERR_SUCCESSFUL);
  std::vector<uint8_t> out(outSize);
  std::vector<int16_t> pcm = Tone(2, 1152);
  uint32_t written = 99;
  // 2306 samples are two over the limit. The call is refused before it may read the PCM, which
  // holds just 2304, and the stream stays usable: the full chunk further down succeeds.
  EXPECT_EQ(beEncodeChunk(h, samples + 2, pcm.data(), out.data(), &written),
            BE_ERR_BUFFER_TOO_SMALL);
  // Null data is accepted with a count of zero and produces no bytes, but with a count of 4 it is
  // a parameter error.
  EXPECT_EQ(beEncodeChunk(h, 0, nullptr, out.data(), &written), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(beEncodeChunk(h, 4, nullptr, out.data(), &written), BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(beEncodeChunk(h, samples, pcm.data(), out.data(), &written), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(beDeinitStream(h, out.data(), &written), BE_ERR_SUCCESSFUL);
  EXPECT_GT(written, 0u);
  // After the flush the handle no longer accepts samples, though it still has to be closed. A
  // second flush is harmless and yields nothing.
  EXPECT_EQ(beEncodeChunk(h, samples, pcm.data(), out.data(), &written), BE_ERR_INVALID_HANDLE);
  // Set to 99 so that the zero checked below must have been stored by the call.
  written = 99;
  EXPECT_EQ(beDeinitStream(h, out.data(), &written), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(beCloseStream(h), BE_ERR_SUCCESSFUL);
  // Closing ends the handle for every entry point used here. Handle 0 is refused as well, which
  // fits beInitStream never giving out 0 in the first test.
  EXPECT_EQ(beCloseStream(h), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(beEncodeChunk(h, samples, pcm.data(), out.data(), &written), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(beDeinitStream(h, out.data(), &written), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(beCloseStream(0), BE_ERR_INVALID_HANDLE);
}

TEST(BladeEncStreamTest, StreamsOnTwoThreadsStayApart) {
  const std::vector<int16_t> stereo = Tone(2, 44100, 1000);
  const std::vector<int16_t> mono = Tone(1, 44100, 440);
  // The reference streams are made one after the other on this thread, before any overlap. The
  // threads then use other chunk sizes, so their calls interleave differently while the bytes must
  // stay the same.
  const std::vector<uint8_t> a = Encode(Config(), stereo);
  const std::vector<uint8_t> b = Encode(Config(BE_MP3_MODE_MONO, 96), mono);
  for (int round = 0; round < 3; ++round) {
    std::vector<uint8_t> ra, rb;
    std::thread t1([&] { ra = Encode(Config(), stereo, 1000); });
    std::thread t2([&] { rb = Encode(Config(BE_MP3_MODE_MONO, 96), mono, 500); });
    // Both threads write into locals captured by reference, so they are joined before the results
    // are read.
    t1.join();
    t2.join();
    EXPECT_TRUE(ra == a);
    EXPECT_TRUE(rb == b);
  }
}

TEST(BladeEncLibraryTest, ExportsItsEntriesByNameAndNothingElse) {
  // RTLD_NOW resolves all undefined functions at load, so a missing dependency fails here and not
  // at the first call. RTLD_LOCAL keeps the library's names out of the global scope, and the
  // entries are looked up through the handle.
  void* lib = dlopen(BLADEENC_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const TBladeEncBinding b = BindBladeEnc([lib](const char* name) { return dlsym(lib, name); });
  EXPECT_TRUE(b.Complete());
  BE_VERSION v{};
  b.beVersion(&v);
  EXPECT_EQ(v.byDLLMajorVersion, 1);
  EXPECT_EQ(v.byMajorVersion, 3);  // lame 3.x
  // A lookup that lacks a name leaves that entry unset.
  const TBladeEncBinding partial = BindBladeEnc([lib](const char* name) -> void* {
    return std::string(name) == "beVersion" ? nullptr : dlsym(lib, name);
  });
  EXPECT_TRUE(partial.beInitStream);
  EXPECT_FALSE(partial.beVersion);
  EXPECT_FALSE(partial.Complete());
  // The function pointers in both bindings lead into the library, so nothing may be called through
  // them after this.
  dlclose(lib);

  // -D lists the dynamic symbols, which are what a loader can see. The posix format puts the name
  // first and the type letter second, so two reads per line are enough.
  const TRunResult nm =
      RunProgram("/usr/bin/nm", {"-D", "--defined-only", "--format=posix", BLADEENC_LIBRARY_PATH});
  ASSERT_EQ(nm.ExitCode, 0);
  std::set<std::string> exported;
  std::istringstream lines(nm.Out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, kind;
    fields >> name >> kind;
    // Global code, initialised data, zeroed data and the weak kinds count as exports. Comparing
    // whole sets makes the test fail for an extra name as well as for a missing one, so a new
    // entry point must be added to the list below.
    if (kind == "T" || kind == "D" || kind == "B" || kind == "W" || kind == "V")
      exported.insert(name);
  }
  const std::set<std::string> expected = {"beInitStream", "beEncodeChunk", "beDeinitStream",
                                          "beCloseStream", "beVersion"};
  EXPECT_EQ(exported, expected);
}

}  // namespace
