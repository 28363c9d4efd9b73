// What ondel reads of a source before decoding: the frame header test, the format of a RIFF
// source with its extra size checked, the ID3v2 skip and where the data lies.
#include "plugins/ondel/mp3source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

using namespace ondel;
using Bytes = std::vector<uint8_t>;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are on disk before a test
// opens the file. Opening truncates, which lets the rows of a table reuse one name, and an empty B
// still creates an empty file.
void Write(const std::string& Path, const Bytes& B) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
}
// Low byte first, as RIFF stores numbers: 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// RIFF WAVE with one fmt chunk of FmtSize bytes (tag, channels, rate, average, extra size
// given) and a data chunk claiming DataSize of which Data bytes are there.
Bytes Wave(uint16_t Tag, uint16_t Channels, uint32_t Rate, uint32_t Avg, uint32_t FmtSize,
           uint16_t Extra, uint32_t DataSize, uint32_t Data) {
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(b, FmtSize);
  Bytes f;
  Put16(f, Tag);
  Put16(f, Channels);
  Put32(f, Rate);
  Put32(f, Avg);
  Put16(f, 1);
  Put16(f, 0);
  Put16(f, Extra);
  // The fields above take 18 bytes. A FmtSize of 16 cuts the extra size off again, 14 also cuts
  // the last field before it, and 30 adds 12 filler bytes.
  f.resize(FmtSize, 0xAB);
  b.insert(b.end(), f.begin(), f.end());
  // RIFF chunks start at even offsets; the pad byte is not counted in FmtSize.
  if (FmtSize & 1) b.push_back(0);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, DataSize);
  b.resize(b.size() + Data, 0x55);
  // Taken from the bytes really present, so the RIFF size stays true even when DataSize claims
  // more than Data.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(&b[4], &riff, 4);
  return b;
}

TEST(RawFrameHeader, AcceptsStereoLayer3WithoutCrcOrPrivateBit) {
  // The high four bits of the third byte are the bit-rate index, and its lowest bit is the private
  // bit. The top two bits of the fourth byte are the channel mode: 0x44 gives 01, joint stereo,
  // and 0xC4 gives 11, mono.
  struct {
    Bytes head;
    bool accepted;
    uint32_t bitrate;  // after the test, starting from 7
  } rows[] = {
      {{0xFF, 0xFB, 0x90, 0x44}, true, 128000},  // MPEG-1 L3 128k joint stereo
      {{0xFF, 0xFB, 0x92, 0x04}, true, 128000},  // padding set, stereo
      {{0xFF, 0xFB, 0xE0, 0x00}, true, 320000},
      {{0xFF, 0xFB, 0xD0, 0x00}, true, 256000},
      {{0xFF, 0xFB, 0x10, 0x00}, true, 32000},
      {{0xFF, 0xFB, 0x50, 0x00}, true, 64000},
      {{0xFF, 0xFB, 0x60, 0x00}, true, 80000},
      {{0xFF, 0xFB, 0x00, 0x00}, true, 24000},   // free format: 0 x 8 + 24
      {{0xFF, 0xFB, 0xF0, 0x00}, true, 7},       // index 15 keeps the stored value
      {{0xFF, 0xF3, 0x90, 0x44}, true, 128000},  // MPEG-2: the version is not looked at
      {{0xFF, 0xFB, 0x90, 0xC4}, false, 7},      // mono
      {{0xFF, 0xFB, 0x90, 0x84}, false, 7},      // dual channel
      {{0xFF, 0xFA, 0x90, 0x44}, false, 7},      // CRC
      {{0xFF, 0xFB, 0x91, 0x44}, false, 7},      // private bit
      {{0xFF, 0xFD, 0x90, 0x44}, false, 7},      // Layer II
      {{'I', 'D', '3', 0x03}, false, 7},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << int(r.head[1]) << " " << int(r.head[2]) << " " << int(r.head[3]));
    // 7 is no rate the table can yield, so it shows whether the call wrote anything. A refused
    // header must leave the caller's value alone.
    uint32_t bitrate = 7;
    EXPECT_EQ(TestRawFrameHeader(r.head.data(), bitrate), r.accepted);
    EXPECT_EQ(bitrate, r.bitrate);
  }
}

TEST(WaveFormat, BitRateFromTheAverageOfStereo44100Layer3Only) {
  // The rate is the average bytes per second times 8: 12000 gives 96000. An average of 20000 would
  // be 160000 and yields 0, as do mono, 48000 Hz and PCM, although each of these formats is read
  // successfully.
  struct {
    Bytes wave;
    uint32_t bitrate;
  } rows[] = {
      {Wave(85, 2, 44100, 12000, 30, 12, 0, 0), 96000},
      {Wave(85, 2, 44100, 14000, 30, 12, 0, 0), 112000},
      {Wave(85, 2, 44100, 16000, 30, 12, 0, 0), 128000},
      {Wave(85, 2, 44100, 20000, 30, 12, 0, 0), 0},
      {Wave(85, 1, 44100, 16000, 30, 12, 0, 0), 0},
      {Wave(85, 2, 48000, 16000, 30, 12, 0, 0), 0},
      {Wave(1, 2, 44100, 16000, 16, 0, 0, 0), 0},
  };
  testsupport::TTempDir dir;
  for (const auto& r : rows) {
    Write(dir / "s.wav", r.wave);
    Bytes format;
    ASSERT_EQ(ReadWaveSourceFormat(dir / "s.wav", format, 64), TWaveFormat::Read);
    EXPECT_EQ(WaveFormatBitrate(format), r.bitrate);
  }
}

// A format needs 18 bytes plus its extra size. With 12 extra bytes that is exactly the 30-byte
// chunk, and 13 is one too many. The 4018-byte chunk does hold its 4000 extra bytes, but not
// within the limit of 64. A 16-byte chunk still yields 18 bytes, room for the extra size it lacks.
TEST(WaveFormat, ExtraSizeMustLieInsideItsChunkAndTheBuffer) {
  struct {
    const char* what;
    Bytes file;
    size_t max;
    TWaveFormat result;
    size_t size;
  } rows[] = {
      {"layer-3 record", Wave(85, 2, 44100, 16000, 30, 12, 10, 10), 64, TWaveFormat::Read, 30},
      {"16-byte chunk, no extra size", Wave(1, 2, 44100, 176400, 16, 0, 4, 4), 64,
       TWaveFormat::Read, 18},
      {"extra size past the chunk", Wave(85, 2, 44100, 16000, 30, 0xFFFF, 10, 10), 64,
       TWaveFormat::Unsuitable, 0},
      {"extra size one past the chunk", Wave(85, 2, 44100, 16000, 30, 13, 10, 10), 64,
       TWaveFormat::Unsuitable, 0},
      {"extra size past the buffer", Wave(85, 2, 44100, 16000, 4018, 4000, 0, 0), 64,
       TWaveFormat::Unsuitable, 0},
      {"chunk shorter than a format", Wave(85, 2, 44100, 16000, 14, 0, 0, 0), 64,
       TWaveFormat::Unsuitable, 0},
      {"chunk cut by the end of file",
       [] {
         Bytes b = Wave(85, 2, 44100, 16000, 30, 12, 0, 0);
         // The fmt body starts at offset 20, so 20 of its claimed 30 bytes remain.
         b.resize(40);
         return b;
       }(),
       64, TWaveFormat::Unsuitable, 0},
      {"no riff", Bytes{0xFF, 0xFB, 0x90, 0x44, 0, 0, 0, 0}, 64, TWaveFormat::NotRead, 0},
      {"empty file", Bytes{}, 64, TWaveFormat::NotRead, 0},
  };
  testsupport::TTempDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Write(dir / "s.wav", r.file);
    // Starts non-empty so that a failed read is seen to clear what the caller passed in.
    Bytes format = {1, 2, 3};
    EXPECT_EQ(ReadWaveSourceFormat(dir / "s.wav", format, r.max), r.result);
    EXPECT_EQ(format.size(), r.size);
  }
  Bytes format;
  EXPECT_EQ(ReadWaveSourceFormat(dir / "missing.wav", format, 64), TWaveFormat::NotRead);
}

TEST(RawSource, AudioStartsAfterAnId3v2Tag) {
  // Each size byte carries seven bits: 0x20 << 7 is 4096, and the 10-byte tag header makes 4106.
  const Bytes tag4096 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0x00};
  EXPECT_EQ(RawAudioStart(tag4096.data(), tag4096.size()), 4106u);
  // Bytes above 0x7F are not masked. Their overlapping bits are combined with OR, giving
  // 0x1FFFFFFF before the 10 is added.
  const Bytes asTheyStand = {'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(RawAudioStart(asTheyStand.data(), 10),
            (0xFFu << 21 | 0xFFu << 14 | 0xFFu << 7 | 0xFFu) + 10);
  const Bytes frame = {0xFF, 0xFB, 0x90, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(RawAudioStart(frame.data(), 10), 0u);
  // Nine bytes cannot hold the tag header, so no tag is recognised.
  EXPECT_EQ(RawAudioStart(tag4096.data(), 9), 0u);

  testsupport::TTempDir dir;
  Bytes file = tag4096;
  file.resize(5000, 0);
  Write(dir / "a.mp3", file);
  HMMIO h = mmioOpen((dir / "a.mp3").c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, nullptr);
  TSourceData d;
  ASSERT_EQ(LocateRawData(h, d), TOpenSource::Ok);
  EXPECT_EQ(d.Start, 4106u);
  EXPECT_EQ(d.Total, 5000u);  // the total keeps the tag
  // Seeking by 0 from the current position only reports it: the handle must be left at the first
  // audio byte, ready for reading.
  EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 4106);
  mmioClose(h);

  file.resize(100);  // a tag claiming more than the file
  Write(dir / "a.mp3", file);
  h = mmioOpen((dir / "a.mp3").c_str(), nullptr, MMIO_READ);
  ASSERT_EQ(LocateRawData(h, d), TOpenSource::Ok);
  // The start is held to the file's length, so start equals total and no audio remains.
  EXPECT_EQ(d.Start, 100u);
  mmioClose(h);
}

// Unlike the raw case, the total here counts the data chunk's bytes alone, without the headers
// before them. The claimed size 0xFFFFFFF0 also guards the arithmetic: added to the start of 58 in
// 32 bits, it would wrap to 42 and seem to fit.
TEST(WaveSource, DataOfALayer3StereoFileCutToTheFile) {
  struct {
    const char* what;
    Bytes file;
    TOpenSource result;
    uint32_t total;
  } rows[] = {
      {"whole", Wave(85, 2, 44100, 16000, 30, 12, 1000, 1000), TOpenSource::Ok, 1000},
      {"data size past the end", Wave(85, 2, 44100, 16000, 30, 12, 0xFFFFFFF0u, 300),
       TOpenSource::Ok, 300},
      {"mono", Wave(85, 1, 44100, 16000, 30, 12, 10, 10), TOpenSource::Unsuitable, 0},
      {"48000 Hz", Wave(85, 2, 48000, 16000, 30, 12, 10, 10), TOpenSource::Unsuitable, 0},
      {"pcm", Wave(1, 2, 44100, 176400, 16, 0, 10, 10), TOpenSource::Unsuitable, 0},
      {"no data chunk",
       [] {
         Bytes b = Wave(85, 2, 44100, 16000, 30, 12, 0, 0);
         // Removes the 8-byte header of the empty data chunk, so the file ends right after fmt.
         b.resize(b.size() - 8);
         return b;
       }(),
       TOpenSource::Unsuitable, 0},
  };
  testsupport::TTempDir dir;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Write(dir / "s.wav", r.file);
    HMMIO h = mmioOpen((dir / "s.wav").c_str(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    TSourceData d;
    EXPECT_EQ(LocateWaveData(h, d), r.result);
    if (r.result == TOpenSource::Ok) {
      EXPECT_EQ(d.Total, r.total);
      // 12 bytes of RIFF header, 8 of fmt header, 30 of format and 8 of data header.
      EXPECT_EQ(d.Start, 58u);
      EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 58);
    }
    mmioClose(h);
  }
}

}  // namespace
