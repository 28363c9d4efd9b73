// TMPEGAudio: header search on encoder output and on made-up streams, the ID3v1 record as
// outside readers (mutagen, eyeD3) see it, tags written by others, and what a tag write
// does to a file.
#include "ripper/cd/mpegaudio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Without the environment variable the path is relative to the current directory, so the program
// then has to run from the top of the source tree, and a test that changes directory must change
// back before the script is run again.
std::string ScriptPath() {
  const char* top = std::getenv("QUILLET_SOURCE_DIR");
  return std::string(top ? top : ".") + "/tests/fixtures/mpeg_files.py";
}

// Runs the fixture script with Debian's python3 (the one with mutagen and eyeD3).
QByteArray RunScript(const QStringList& Args) {
  std::vector<std::string> args{ScriptPath()};
  for (const QString& a : Args) args.push_back(a.toStdString());
  // The limit is in milliseconds: two minutes for one run, which may cover making the whole set of
  // fixture files.
  const testsupport::TRunResult r =
      testsupport::RunProgram("/usr/bin/python3", args, {.TimeoutMs = 120000});
  // EXPECT rather than ASSERT, because the fatal form works only in functions returning void.
  // After a failure the output, perhaps empty, is still returned, so callers go on with empty JSON
  // and have to check for it before comparing fields.
  EXPECT_TRUE(r.Ok()) << "mpeg_files.py " << Args.join(' ').toStdString() << ": " << r.Err;
  return QByteArray::fromStdString(r.Out);
}

// What mutagen and eyeD3 read from each file.
QJsonObject ReadOutside(const std::vector<std::string>& Files) {
  // One Python run serves the whole list. The result is an object keyed by file path exactly as
  // passed in, so callers must look a file up under the same string.
  QStringList args{"read"};
  for (const auto& f : Files) args << QString::fromStdString(f);
  return QJsonDocument::fromJson(RunScript(args)).object();
}

// A file that cannot be opened gives an empty vector, not an error; tests that index into the
// result check its size first or compare it whole.
Bytes ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates, so a test can reuse one name for several cases without bytes of a longer earlier case
// staying behind.
void WriteFile(const std::string& Name, const Bytes& Data) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// Bytes that never hold a frame sync (no 0xFF).
Bytes Junk(size_t Count) {
  // The remainder stays within 0 to 250, which is what rules out 0xFF. The sequence starts 11, 48,
  // 85, so the junk does not look like the start of an "ID3" tag either.
  Bytes b(Count);
  for (size_t i = 0; i < Count; ++i) b[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
  return b;
}

// A is taken by value, so the caller's vector stays as it was and can be used for the next case.
Bytes Concat(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Stores the most significant byte first, the order of frame headers in a stream: 0xFFFB9000
// becomes FF FB 90 00. The four bytes must already exist in Data, since nothing is resized here.
void PutWord(Bytes& Data, size_t At, uint32_t Value) {
  for (int k = 0; k < 4; ++k) Data[At + k] = static_cast<uint8_t>(Value >> (24 - 8 * k));
}

// Takes the raw bit fields, not the decoded numbers: version bits 3, 2 and 0 mean MPEG-1, MPEG-2
// and MPEG-2.5, and layer bits 3, 2 and 1 mean Layers I, II and III. Header(3, 1, 9, 0) gives
// 0xFFFB9000, a 128 kbit/s Layer III header at 44100 Hz. NoCRC is 1 when the frame has no
// checksum.
uint32_t Header(int VersionBits, int LayerBits, int BitRateIndex, int SampleRateIndex,
                int Padding = 0, int NoCRC = 1) {
  return 0xFFE00000u | uint32_t(VersionBits) << 19 | uint32_t(LayerBits) << 17 |
         uint32_t(NoCRC) << 16 | uint32_t(BitRateIndex) << 12 | uint32_t(SampleRateIndex) << 10 |
         uint32_t(Padding) << 9;
}

// A 128-byte record laid out field by field.
Bytes Record(std::string_view Title, std::string_view Artist, std::string_view Album,
             std::string_view Year, std::string_view Comment, uint8_t Track, uint8_t Genre) {
  // The text is copied without a length check, so callers must keep to the widths of 30, 30, 30, 4
  // and 30 bytes, or one field runs into the next. The zero fill ends shorter texts. Texts are raw
  // bytes in the tag's code page, not UTF-8.
  Bytes r(128, 0);
  auto put = [&](size_t at, std::string_view s) { std::copy(s.begin(), s.end(), r.begin() + at); };
  put(0, "TAG");
  put(3, Title);
  put(33, Artist);
  put(63, Album);
  put(93, Year);
  put(97, Comment);
  // Bytes 97 to 126 belong to the comment, and byte 126 becomes the track number only when there
  // is one.
  if (Track != 0) r[126] = Track;
  r[127] = Genre;
  return r;
}

Bytes LastRecord(const std::string& Name) {
  const Bytes b = ReadFile(Name);
  // A file shorter than a record gives an empty result, which makes a comparison fail instead of
  // forming an iterator before the start of the data.
  return b.size() < 128 ? Bytes() : Bytes(b.end() - 128, b.end());
}

// The files the fixture script makes, once for the whole program, and a fresh folder for
// each test that writes.
class FixtureFiles : public ::testing::Environment {
 public:
  // Static so that Made and the test fixture can reach it without the environment object. It is
  // empty until SetUp has run, so paths must be built inside tests and not in static initialisers.
  static std::string Dir;
  void SetUp() override {
    FTemp = std::make_unique<testsupport::TTempDir>();
    Dir = FTemp->Path();
    RunScript({"make", QString::fromStdString(Dir + "/made")});
  }
  // The work folders of the single tests lie in this directory too, so it has to last until the
  // final test is over.
  void TearDown() override { FTemp.reset(); }

 private:
  std::unique_ptr<testsupport::TTempDir> FTemp;
};
std::string FixtureFiles::Dir;
// Registered during static initialisation, before main runs the tests. GoogleTest takes ownership
// of the environment and deletes it, so nothing here may free it.
[[maybe_unused]] auto* const gFixtureFiles = ::testing::AddGlobalTestEnvironment(new FixtureFiles);

std::string Made(const std::string& Name) { return FixtureFiles::Dir + "/made/" + Name; }

// Gives each test that uses it a folder of its own below the shared one. The files under "made"
// are common to the whole program, so a test that writes tags works on a Copy and leaves the
// original for the others.
class MPEGAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name together make the folder distinct, for example
    // MPEGAudioTest.LongPathsAreKeptWhole, so equal file names in two tests do not meet.
    FWork = FixtureFiles::Dir + "/" + info->test_suite_name() + "." + info->name();
    fs::create_directories(FWork);
  }
  // A copy of a made file (or of given bytes) in this test's folder.
  std::string Copy(const std::string& MadeName, const std::string& As = "") {
    // An empty As keeps the made file's own name; a second name allows several copies of one file
    // in the same test.
    const std::string to = FWork + "/" + (As.empty() ? MadeName : As);
    fs::copy_file(Made(MadeName), to, fs::copy_options::overwrite_existing);
    return to;
  }
  std::string Write(const std::string& Name, const Bytes& Data) {
    const std::string to = FWork + "/" + Name;
    WriteFile(to, Data);
    return to;
  }
  std::string FWork;
};

// ---- Frame headers ----

TEST(MPEGHeaderTest, DecodesFieldsAndEachVersionsFrameLength) {
  struct Case {
    const char* what;
    uint32_t value;
    int version, layer, rate, bitRate, padding, crcAbsent, length;
  } cases[] = {
      {"MPEG-1 III 128k 44.1k", Header(3, 1, 9, 0), 1, 3, 44100, 128, 0, 1, 417},
      {"MPEG-1 III padded", Header(3, 1, 9, 0, 1), 1, 3, 44100, 128, 1, 1, 418},
      {"MPEG-1 III with CRC", Header(3, 1, 9, 0, 0, 0), 1, 3, 44100, 128, 0, 0, 417},
      {"MPEG-1 III 320k 48k", Header(3, 1, 14, 1), 1, 3, 48000, 320, 0, 1, 960},
      {"MPEG-1 II 192k 44.1k", Header(3, 2, 10, 0), 1, 2, 44100, 192, 0, 1, 626},
      {"MPEG-1 II 384k 32k", Header(3, 2, 14, 2, 1), 1, 2, 32000, 384, 1, 1, 1729},
      {"MPEG-1 I 32k 44.1k", Header(3, 3, 1, 0), 1, 1, 44100, 32, 0, 1, 32},
      {"MPEG-1 I padded adds a slot", Header(3, 3, 1, 0, 1), 1, 1, 44100, 32, 1, 1, 36},
      {"MPEG-1 I 448k 48k", Header(3, 3, 14, 1), 1, 1, 48000, 448, 0, 1, 448},
      {"MPEG-2 III 64k 22.05k", Header(2, 1, 8, 0), 2, 3, 22050, 64, 0, 1, 208},
      {"MPEG-2 III padded", Header(2, 1, 8, 0, 1), 2, 3, 22050, 64, 1, 1, 209},
      {"MPEG-2 III 160k 16k", Header(2, 1, 14, 2), 2, 3, 16000, 160, 0, 1, 720},
      {"MPEG-2 II 48k 16k", Header(2, 2, 6, 2), 2, 2, 16000, 48, 0, 1, 432},
      {"MPEG-2 I 64k 22.05k", Header(2, 3, 4, 0), 2, 1, 22050, 64, 0, 1, 136},
      {"MPEG-2 I 256k 24k", Header(2, 3, 14, 1), 2, 1, 24000, 256, 0, 1, 512},
      {"MPEG-2.5 III 32k 11.025k", Header(0, 1, 4, 0), 3, 3, 11025, 32, 0, 1, 208},
      {"MPEG-2.5 III 8k 8k", Header(0, 1, 1, 2), 3, 3, 8000, 8, 0, 1, 72},
      {"MPEG-2.5 III 16k 12k", Header(0, 1, 2, 1, 1), 3, 3, 12000, 16, 1, 1, 97},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TMPEGHeader h = DecodeMPEGHeader(c.value);
    EXPECT_TRUE(h.Valid());
    EXPECT_EQ(h.Version, c.version);
    EXPECT_EQ(h.Layer, c.layer);
    EXPECT_EQ(h.SampleRate, c.rate);
    EXPECT_EQ(h.BitRate, c.bitRate);
    EXPECT_EQ(h.Padding, c.padding);
    EXPECT_EQ(h.CRCAbsent, c.crcAbsent);
    EXPECT_EQ(h.FrameLength, c.length);
  }
}

// Each row spoils a header in one way, apart from the last two, which are wrong in several fields.
// The first clears the lowest of the eleven sync bits. "All ones" has a full sync, so it has to be
// refused by its field values, which matters because runs of 0xFF are common in binary data. A
// refused header must also report length 0.
TEST(MPEGHeaderTest, ReservedAndUnknownFieldsAreNoHeader) {
  struct Case {
    const char* what;
    uint32_t value;
  } cases[] = {
      {"no sync", Header(3, 1, 9, 0) & ~0x00200000u},
      {"reserved version", Header(1, 1, 9, 0)},
      {"unknown layer", Header(3, 0, 9, 0)},
      {"free format", Header(3, 1, 0, 0)},
      {"forbidden bit rate", Header(3, 1, 15, 0)},
      {"reserved sample rate", Header(3, 1, 9, 3)},
      {"zero", 0},
      {"all ones", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TMPEGHeader h = DecodeMPEGHeader(c.value);
    EXPECT_FALSE(h.Valid());
    EXPECT_EQ(h.FrameLength, 0);
  }
}

// ---- Header search in files ----

struct EncodedFile {
  // What TMPEGAudio must report for the first frame of a file. The version is its own numbering,
  // where 3 means MPEG-2.5, and the length is in bytes with padding included.
  const char* name;
  int version, layer, rate, bitRate, padding, crcAbsent, length;
};

// Made by lame (Layer III), twolame (Layer II) and by hand (Layer I, no installed encoder
// writes it); the "_padded" files begin at a padded frame.
const EncodedFile kEncodedFiles[] = {
    {"mpeg1_l3_44100_128.mp3", 1, 3, 44100, 128, 0, 1, 417},
    {"mpeg1_l3_44100_128_padded.mp3", 1, 3, 44100, 128, 1, 1, 418},
    {"mpeg1_l3_48000_160_crc.mp3", 1, 3, 48000, 160, 0, 0, 480},
    {"mpeg2_l3_22050_64.mp3", 2, 3, 22050, 64, 0, 1, 208},
    {"mpeg2_l3_22050_64_padded.mp3", 2, 3, 22050, 64, 1, 1, 209},
    {"mpeg2_l3_24000_24.mp3", 2, 3, 24000, 24, 0, 1, 72},
    {"mpeg25_l3_11025_32.mp3", 3, 3, 11025, 32, 0, 1, 208},
    {"mpeg25_l3_11025_32_padded.mp3", 3, 3, 11025, 32, 1, 1, 209},
    {"mpeg25_l3_8000_16.mp3", 3, 3, 8000, 16, 0, 1, 144},
    {"mpeg1_l2_44100_192.mp2", 1, 2, 44100, 192, 0, 1, 626},
    {"mpeg1_l2_44100_192_padded.mp2", 1, 2, 44100, 192, 1, 1, 627},
    {"mpeg2_l2_22050_64_crc.mp2", 2, 2, 22050, 64, 0, 0, 417},
    {"mpeg2_l2_16000_48.mp2", 2, 2, 16000, 48, 0, 1, 432},
    {"mpeg1_l1_44100_32.mp1", 1, 1, 44100, 32, 0, 1, 32},
    {"mpeg1_l1_48000_384.mp1", 1, 1, 48000, 384, 0, 1, 384},
    {"mpeg2_l1_22050_64.mp1", 2, 1, 22050, 64, 0, 1, 136},
};

// Compares the decoded fields with the table, with mutagen and with the position of the second
// frame in the data. The "junk_" copies also exercise the title rule:
// "junk_mpeg1_l3_44100_128_padded.mp3" has 34 characters, so its title ends before ".mp3".
TEST_F(MPEGAudioTest, EncoderFilesGiveTheirFirstFrame) {
  std::vector<std::string> names;
  for (const auto& f : kEncodedFiles) names.push_back(Made(f.name));
  const QJsonObject outside = ReadOutside(names);

  for (const auto& f : kEncodedFiles) {
    SCOPED_TRACE(f.name);
    const Bytes data = ReadFile(Made(f.name));
    // The same stream at the start and behind 1000 bytes of other data.
    const std::string junked = Write(std::string("junk_") + f.name, Concat(Junk(1000), data));
    for (const auto& [file, at] :
         {std::pair{Made(f.name), int64_t{0}}, std::pair{junked, int64_t{1000}}}) {
      SCOPED_TRACE(file);
      TMPEGAudio a;
      // Must exceed the 1000 junk bytes, or the second file of the pair would end the search
      // before its stream.
      a.SetSearchLimit(5120);
      a.SetFileName(file);
      EXPECT_EQ(a.GetVersion(), f.version);
      EXPECT_EQ(a.GetLayer(), f.layer);
      EXPECT_EQ(a.GetSampleRate(), f.rate);
      EXPECT_EQ(a.GetBitRate(), f.bitRate);
      EXPECT_EQ(a.GetPadding(), f.padding);
      EXPECT_EQ(a.GetCRCAbsent(), f.crcAbsent);
      EXPECT_EQ(a.GetFrameLength(), f.length);
      EXPECT_EQ(a.GetHeaderPosition(), at);
      EXPECT_EQ(a.GetFileSize(), static_cast<int64_t>(data.size()) + at);
      // No tag: the title is the file's name, the rest keeps the reset values.
      EXPECT_EQ(a.Title, fs::path(file).filename().string().substr(0, 30));
      // These are the values SetFileName leaves when no tag is read; a later WriteTag would store
      // the texts and the genre as they stand.
      EXPECT_EQ(a.GetIdentifier(), "BAD");
      EXPECT_EQ(a.GetArtist(), "[notag]");
      EXPECT_EQ(a.GetGenre(), 255);
    }
    // Second opinion: mutagen's reading of the same first frame.
    const QJsonObject info =
        outside[QString::fromStdString(Made(f.name))].toObject()["info"].toObject();
    // Values missing from a QJsonObject read as 0 or empty, so without this stop a file mutagen
    // could not read would show up as a row of misleading mismatches.
    ASSERT_FALSE(info.isEmpty());
    const double version = info["version"].toDouble();
    // mutagen reports MPEG-2.5 as the number 2.5, which corresponds to version 3 here; 1 and 2 are
    // the same on both sides.
    EXPECT_EQ(f.version, version == 2.5 ? 3 : static_cast<int>(version));
    EXPECT_EQ(f.layer, info["layer"].toInt());
    EXPECT_EQ(f.rate, info["sample_rate"].toInt());
    EXPECT_EQ(f.bitRate, info["bitrate"].toInt());
    // The two flags are opposites: mutagen says whether a checksum is present, CRCAbsent whether
    // it is missing.
    EXPECT_EQ(f.crcAbsent, info["protected"].toBool() ? 0 : 1);
    // The next frame starts where the length says.
    ASSERT_GT(data.size(), static_cast<size_t>(f.length) + 1);
    // The sync is eleven set bits: a full 0xFF byte and the top three bits of the one after it.
    // The size check above covers both indexes.
    EXPECT_EQ(data[f.length], 0xFF);
    EXPECT_EQ(data[f.length + 1] & 0xE0, 0xE0);
  }
}

// One valid header is not enough to accept a position; another must follow at the distance its
// frame length gives. The two planted headers point to bytes 517 and 808, where the junk has no
// 0xFF, so the search has to go on to the real stream at 1000.
TEST_F(MPEGAudioTest, LoneHeaderWithoutAPartnerIsPassedOver) {
  Bytes junk = Junk(1000);
  PutWord(junk, 100, Header(3, 1, 9, 0));  // nothing valid 417 bytes further
  PutWord(junk, 600, Header(2, 1, 8, 0));  // nor 208 bytes further
  const std::string file = Write("lone.mp3", Concat(junk, ReadFile(Made("mpeg2_l3_22050_64.mp3"))));
  TMPEGAudio a;
  a.SetFileName(file);
  EXPECT_EQ(a.GetHeaderPosition(), 1000);
  EXPECT_EQ(a.GetVersion(), 2);
  EXPECT_EQ(a.GetFrameLength(), 208);
}

// The stream at 5000 lies within a limit of 5120 and the one at 6000 does not, while a limit of 0
// means no bound at all.
TEST_F(MPEGAudioTest, SearchLimitBoundsTheSearch) {
  const Bytes stream = ReadFile(Made("mpeg1_l3_44100_128.mp3"));
  const std::string near = Write("near.mp3", Concat(Junk(5000), stream));
  const std::string far = Write("far.mp3", Concat(Junk(6000), stream));
  struct Case {
    const std::string& file;
    uint32_t limit;
    bool found;
    int64_t at;
  } cases[] = {
      {near, 5120, true, 5000},
      {far, 5120, false, 0},
      {far, 0, true, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " limit " + std::to_string(c.limit));
    TMPEGAudio a;
    a.SetSearchLimit(c.limit);
    a.SetFileName(c.file);
    if (c.found) {
      EXPECT_EQ(a.GetHeaderPosition(), c.at);
      EXPECT_EQ(a.GetVersion(), 1);
    } else {
      // One past the file size is the position that stands for "no header found". The title then
      // stays "[notag]" instead of becoming the file name, as it does for a stream without a tag.
      EXPECT_EQ(a.GetHeaderPosition(), a.GetFileSize() + 1);
      EXPECT_EQ(a.GetVersion(), 0);
      EXPECT_EQ(a.GetFrameLength(), 0);
      EXPECT_EQ(a.Title, "[notag]");
    }
  }
}

// Nothing else in this test runs the dispatcher, so the posted call can be served only from within
// SetFileName. The file has no header, which forces the search through its 100000 bytes and ends
// it at position 100001.
TEST_F(MPEGAudioTest, LongSearchServesPendingMessages) {
  const std::string file = Write("long.bin", Junk(100000));
  bool served = false;
  TDispatcher::Post(0, [&] { served = true; });
  TMPEGAudio a;
  a.SetFileName(file);  // no limit: the whole file is searched
  EXPECT_TRUE(served);
  EXPECT_EQ(a.GetHeaderPosition(), 100001);
}

TEST_F(MPEGAudioTest, ShortFilesAndCutFramesEndTheSearchQuietly) {
  const uint32_t h = Header(3, 1, 9, 0);  // 417 bytes a frame
  // Writes the header only where its four bytes fit, so that PutWord stays inside the vector; the
  // empty case does not use the lambda.
  auto withHeaderAt = [&](size_t size, size_t at) {
    Bytes b(size, 0);
    if (at + 4 <= size) PutWord(b, at, h);
    return b;
  };
  // Six bytes is the smallest size that gets analysed: below that even the file size field stays
  // 0. In the later rows the first header is valid but its partner is missing or incomplete. A
  // header at 10 expects the next at 427, so a file of 429 or 430 bytes holds two or three of the
  // four bytes needed.
  struct Case {
    const char* what;
    Bytes data;
    int64_t size;  // expected file size field
  } cases[] = {
      {"empty", {}, 0},
      {"five bytes", withHeaderAt(5, 0), 0},
      {"six bytes", withHeaderAt(6, 0), 6},
      {"one whole frame", withHeaderAt(417, 0), 417},
      // A second header would start 2 bytes before the end: too short to read.
      {"second header cut", withHeaderAt(10 + 417 + 2, 10), 429},
      {"second header cut to 3 bytes", withHeaderAt(10 + 417 + 3, 10), 430},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("short.mp3", c.data);
    TMPEGAudio a;
    ASSERT_NO_THROW(a.SetFileName(file));
    EXPECT_EQ(a.GetVersion(), 0);
    EXPECT_EQ(a.GetFileSize(), c.size);
    // A file too short to be analysed has no search result to compare.
    if (c.size > 0) {
      EXPECT_EQ(a.GetHeaderPosition(), c.size + 1);
    }
    EXPECT_EQ(a.Title, "[notag]");
  }
}

TEST_F(MPEGAudioTest, StreamBehindAnId3v2TagIsFoundAndItsId3v1Read) {
  const std::string file = Copy("lame_id3v2.mp3");
  const Bytes b = ReadFile(file);
  ASSERT_EQ(std::string(b.begin(), b.begin() + 3), "ID3");
  // The size in an ID3v2 header is spread over four bytes of seven bits each and leaves out the
  // header's own ten bytes. Bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the stream would start at
  // 267.
  const int64_t v2size = 10 + (int64_t{b[6]} << 21 | b[7] << 14 | b[8] << 7 | b[9]);
  TMPEGAudio a;
  a.SetSearchLimit(5120);
  a.SetFileName(file);
  EXPECT_EQ(a.GetHeaderPosition(), v2size);
  EXPECT_EQ(a.GetVersion(), 1);
  EXPECT_EQ(a.Title, "Caf\u00e9 Song");
  EXPECT_EQ(a.GetTrack(), 7);
}

// An ID3v2.3 tag holding one picture frame of Picture, and Padding zero bytes.
Bytes Id3v2PictureTag(const Bytes& Picture, size_t Padding = 0) {
  // The frame body is built first because its size goes into the frame header and the total into
  // the tag header. With a 20000-byte picture the body has 1 + 10 + 3 + 20000 = 20014 bytes.
  Bytes frame = {0};  // text encoding
  for (char ch : std::string("image/jpeg")) frame.push_back(static_cast<uint8_t>(ch));
  frame.insert(frame.end(), {0, 3, 0});  // end of type, front cover, empty description
  frame.insert(frame.end(), Picture.begin(), Picture.end());
  Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'A', 'P', 'I', 'C', 0, 0, 0, 0, 0, 0};
  // A version 2.3 frame size is a plain 32-bit number, unlike the seven-bit bytes of the tag size
  // below. Offset 14 is just behind "APIC", which follows the ten-byte tag header.
  PutWord(tag, 14, static_cast<uint32_t>(frame.size()));
  tag.insert(tag.end(), frame.begin(), frame.end());
  tag.insert(tag.end(), Padding, 0);
  // Taken last, so that frame and padding both count. A body of 20014 bytes and 300 bytes of
  // padding give 10 + 20014 + 300 = 20324, stored as 0, 1, 30, 100.
  const size_t size = tag.size() - 10;
  for (int k = 0; k < 4; ++k) tag[6 + k] = static_cast<uint8_t>((size >> (21 - 7 * k)) & 0x7F);
  return tag;
}

// A cover picture of 20 KB in front of the stream, with or without two bytes runs in it
// that look like a pair of frame headers: the search starts behind the tag, and the
// 5120-byte limit counts from there, so the stream's first frame is found and the
// ID3v1 tag at the end is read and written as mutagen reads it.
TEST_F(MPEGAudioTest, LargeId3v2TagIsSkippedBeforeTheSearch) {
  const Bytes stream = ReadFile(Made("mpeg1_l3_44100_128.mp3"));
  for (const bool falsePair : {true, false}) {
    SCOPED_TRACE(falsePair ? "a false header pair in the picture" : "a plain picture");
    Bytes picture = Junk(20000);
    if (falsePair) {
      // Two headers 417 bytes apart look exactly like a stream. They end up at bytes 134 and 551
      // of the file, well inside the 5120-byte limit, so a search from the file's start would
      // accept them.
      PutWord(picture, 100, Header(3, 1, 9, 0));
      PutWord(picture, 100 + 417, Header(3, 1, 9, 0));
    }
    const Bytes tag = Id3v2PictureTag(picture, 300);
    const std::string file = Write(falsePair ? "pair.mp3" : "plain.mp3", Concat(tag, stream));
    TMPEGAudio a;
    a.SetSearchLimit(5120);
    a.SetFileName(file);
    // The tag is over 20000 bytes long, so this position is reachable with a limit of 5120 only if
    // the limit is counted from the end of the tag.
    EXPECT_EQ(a.GetHeaderPosition(), static_cast<int64_t>(tag.size()));
    EXPECT_EQ(a.GetVersion(), 1);
    EXPECT_EQ(a.GetLayer(), 3);
    EXPECT_EQ(a.GetBitRate(), 128);
    a.Title = "Cover Song";
    a.SetArtist("Picture Artist");
    a.SetComment("behind a picture");
    a.SetTrack(3);
    a.SetGenre(12);
    ASSERT_EQ(a.WriteTag(), 0);
    // WriteTag analyses the file again, so these values come from the written record and not from
    // the setters.
    EXPECT_EQ(a.GetIdentifier(), "TAG");
    EXPECT_EQ(a.Title, "Cover Song");
    EXPECT_EQ(a.GetTrack(), 3);

    const QJsonObject outside = ReadOutside({file})[QString::fromStdString(file)].toObject();
    EXPECT_EQ(outside["picture"].toInt(), 20000);  // the tag is well-formed
    const QJsonObject mp3 = outside["mp3"].toObject();
    EXPECT_EQ(mp3["version"].toInt(), a.GetVersion());
    EXPECT_EQ(mp3["layer"].toInt(), a.GetLayer());
    EXPECT_EQ(mp3["sample_rate"].toInt(), a.GetSampleRate());
    EXPECT_EQ(mp3["bitrate"].toInt(), a.GetBitRate());
    const QJsonObject m = outside["mutagen"].toObject();
    EXPECT_EQ(m["title"].toString().toStdString(), a.Title);
    EXPECT_EQ(m["artist"].toString().toStdString(), a.GetArtist());
    EXPECT_EQ(m["comment"].toString().toStdString(), a.GetComment());
    EXPECT_EQ(m["track"].toInt(), a.GetTrack());
    EXPECT_EQ(m["genre"].toInt(), a.GetGenre());
  }
}

// A tag that only claims to be ID3v2 (a size byte with its top bit set, or a size past
// the end of the file) is searched through like any other bytes.
TEST_F(MPEGAudioTest, BrokenId3v2HeaderIsNotSkipped) {
  const Bytes stream = ReadFile(Made("mpeg1_l3_44100_128.mp3"));
  // The heads are ten bytes long, so the first frame lies at 10. Obeying a size would miss it: the
  // last row claims 16 bytes, which would start the search at 26, inside the first frame. The
  // middle row claims 268435455 bytes, far more than the file holds.
  struct Case {
    const char* what;
    Bytes head;
  } cases[] = {
      {"size byte with its top bit set", {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0x10}},
      {"size past the end", {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}},
      {"unknown major version", {'I', 'D', '3', 9, 0, 0, 0, 0, 0, 0x10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write("broken.mp3", Concat(c.head, stream));
    TMPEGAudio a;
    a.SetSearchLimit(5120);
    a.SetFileName(file);
    EXPECT_EQ(a.GetHeaderPosition(), 10);
    EXPECT_EQ(a.GetVersion(), 1);
  }
}

// ---- The tag as others read it ----

TEST_F(MPEGAudioTest, WrittenTagReadsTheSameInMutagenAndEyeD3) {
  // The r fields differ from the input where the tag cannot hold it. A comment of 30 characters
  // keeps 28 with a track and 29 without one, because the last byte belongs to the track even when
  // that is 0. Texts are UTF-8 here and single bytes in the file, so accented letters count as one
  // character.
  struct Case {
    const char* what;
    std::string title, artist, album, year, comment;
    uint8_t track, genre;
    // What a reader gets back.
    std::string rTitle, rYear, rComment;
    uint8_t rTrack;
    bool eyeD3Agrees;  // eyeD3 sees a track only behind a zero byte at 125
  } cases[] = {
      {"plain", "Song", "Artist", "Album", "1999", "Comment", 7, 79, "Song", "1999", "Comment", 7,
       true},
      {"Latin-1 letters", "Caf\u00e9", "Stra\u00dfe", "\u00d1and\u00fa", "2001",
       "cr\u00e8me br\u00fbl\u00e9e", 0, 40, "Caf\u00e9", "2001", "cr\u00e8me br\u00fbl\u00e9e", 0,
       true},
      {"30-character title", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "A", "B", "2020", "", 1, 0,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "2020", "", 1, true},
      {"longer title and year are cut", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "A", "B", "19999",
       "c", 2, 17, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "1999", "c", 2, true},
      {"28-character comment and a track", "T", "A", "B", "1990", "twenty-eight characters long", 7,
       8, "T", "1990", "twenty-eight characters long", 7, true},
      // With a track the tag is ID3v1.1: the comment keeps 28 bytes and byte 125 is zero.
      {"29-character comment and a track", "T", "A", "B", "1990", "twenty-nine characters long!!",
       7, 8, "T", "1990", "twenty-nine characters long!", 7, true},
      {"30-character comment and a track", "T", "A", "B", "1990", "thirty characters long, really",
       7, 8, "T", "1990", "thirty characters long, real", 7, true},
      {"30-character comment without a track loses its last", "T", "A", "B", "1990",
       "thirty characters long, really", 0, 8, "T", "1990", "thirty characters long, reall", 0,
       true},
      {"genre 80", "T", "A", "B", "1990", "", 0, 80, "T", "1990", "", 0, true},
      {"genre 255", "T", "A", "B", "1990", "", 0, 255, "T", "1990", "", 0, true},
  };
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    // Each case needs its own file, because the outside readers look at them together after the
    // loop. The index keeps files and cases in step.
    const std::string file = Copy("mpeg1_l3_44100_128.mp3", "case" + std::to_string(i) + ".mp3");
    TMPEGAudio a;
    a.SetFileName(file);
    a.Title = c.title;
    a.SetArtist(c.artist);
    a.SetAlbum(c.album);
    a.SetYear(c.year);
    a.SetComment(c.comment);
    a.SetTrack(c.track);
    a.SetGenre(c.genre);
    ASSERT_EQ(a.WriteTag(), 0);
    // The analysis after writing holds what the file now holds.
    EXPECT_EQ(a.GetIdentifier(), "TAG");
    // Compared with the r values, since the object is expected to show the text as cut by the tag
    // and not as it was set.
    EXPECT_EQ(a.Title, c.rTitle);
    EXPECT_EQ(a.GetArtist(), c.artist);
    EXPECT_EQ(a.GetAlbum(), c.album);
    EXPECT_EQ(a.GetYear(), c.rYear);
    EXPECT_EQ(a.GetComment(), c.rComment);
    EXPECT_EQ(a.GetTrack(), c.rTrack);
    EXPECT_EQ(a.GetGenre(), c.genre);
    files.push_back(file);
  }
  const QJsonObject outside = ReadOutside(files);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const QJsonObject both = outside[QString::fromStdString(files[i])].toObject();
    for (const char* reader : {"mutagen", "eyed3"}) {
      if (std::string(reader) == "eyed3" && !c.eyeD3Agrees) continue;
      SCOPED_TRACE(reader);
      const QJsonObject t = both[reader].toObject();
      // Fields missing from an empty object would read as "" and 0, which some rows expect, so a
      // reader that found no tag could otherwise pass in part.
      ASSERT_FALSE(t.isEmpty());
      EXPECT_EQ(t["title"].toString().toStdString(), c.rTitle);
      EXPECT_EQ(t["artist"].toString().toStdString(), c.artist);
      EXPECT_EQ(t["album"].toString().toStdString(), c.album);
      EXPECT_EQ(t["year"].toString().toStdString(), c.rYear);
      EXPECT_EQ(t["comment"].toString().toStdString(), c.rComment);
      EXPECT_EQ(t["track"].toInt(), c.rTrack);
      // By code: the readers spell some names their own way.
      EXPECT_EQ(t["genre"].toInt(), c.genre);
    }
  }
}

TEST_F(MPEGAudioTest, RecordIsLaidOutByteForByte) {
  const std::string file = Copy("mpeg1_l3_44100_128.mp3");
  const Bytes before = ReadFile(file);
  TMPEGAudio a;
  a.SetFileName(file);
  a.Title = "5 \u20ac caf\u00e9";    // Windows-1252 has the euro sign at 0x80
  a.SetArtist("\u65e5\u672c Band");  // not in the code page
  a.SetAlbum("Album");
  a.SetYear("2024");
  a.SetComment("Comment");
  a.SetTrack(3);
  a.SetGenre(17);
  ASSERT_EQ(a.WriteTag(), 0);

  const Bytes after = ReadFile(file);
  // An untagged file grows by exactly one record, and the check below shows that the audio in
  // front of it is unchanged.
  ASSERT_EQ(after.size(), before.size() + 128);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  // One byte per character: the euro sign becomes 0x80 and the accented e 0xE9. The two characters
  // outside the code page become one question mark each, and the artist read back afterwards has
  // them too, so that loss is final.
  EXPECT_EQ(LastRecord(file),
            Record("5 \x80 caf\xe9", "?? Band", "Album", "2024", "Comment", 3, 17));
  EXPECT_EQ(a.Title, "5 \u20ac caf\u00e9");
  EXPECT_EQ(a.GetArtist(), "?? Band");
  EXPECT_EQ(a.GetGenreName(), "Rock");
}

// The widths count characters, not UTF-8 bytes. An accented e takes two bytes, so 31 of them are
// 62 bytes and 30 kept ones are 60; a year of five keeps four, or 8 bytes. A cut by bytes would
// stop after 15 letters, or split a letter at an odd width.
TEST_F(MPEGAudioTest, SettersKeepWholeCharactersUpToTheWidth) {
  TMPEGAudio a;
  const std::string e31 = [] {
    std::string s;
    for (int i = 0; i < 31; ++i) s += "\u00e9";
    return s;
  }();
  a.SetArtist(e31);
  a.SetAlbum(e31);
  a.SetComment(e31);
  a.SetYear("\u00e9\u00e9\u00e9\u00e9\u00e9");
  EXPECT_EQ(a.GetArtist(), e31.substr(0, 60));
  EXPECT_EQ(a.GetAlbum(), e31.substr(0, 60));
  EXPECT_EQ(a.GetComment(), e31.substr(0, 60));
  EXPECT_EQ(a.GetYear(), e31.substr(0, 8));
}

TEST_F(MPEGAudioTest, TagsWrittenByLameAndMutagenAreRead) {
  const std::string lame = Copy("lame_id3v1.mp3");
  const std::string byMutagen = Copy("mpeg2_l3_22050_64.mp3", "mutagen.mp3");
  // The genre goes in under mutagen's spelling and is expected back as code 40, whose name in this
  // program is "AlternRock". The tag holds just the number, so the two spellings do not conflict.
  RunScript({"tag", QString::fromStdString(byMutagen), "Mutagen Titl\u00e9", "Some Artist",
             "Some Album", "2003", "twenty-eight characters long", "12", "Alt. Rock"});
  struct Case {
    const std::string& file;
    std::string title, artist, album, year, comment;
    int track, genre;
    std::string genreName;
  } cases[] = {
      {lame, "Caf\u00e9 Song", "The Artist", "Some Album", "1999", "lame comment", 7, 8, "Jazz"},
      {byMutagen, "Mutagen Titl\u00e9", "Some Artist", "Some Album", "2003",
       "twenty-eight characters long", 12, 40, "AlternRock"},
  };
  const QJsonObject outside = ReadOutside({lame, byMutagen});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TMPEGAudio a;
    a.SetSearchLimit(5120);
    a.SetFileName(c.file);
    EXPECT_EQ(a.GetIdentifier(), "TAG");
    EXPECT_EQ(a.Title, c.title);
    EXPECT_EQ(a.GetArtist(), c.artist);
    EXPECT_EQ(a.GetAlbum(), c.album);
    EXPECT_EQ(a.GetYear(), c.year);
    EXPECT_EQ(a.GetComment(), c.comment);
    EXPECT_EQ(a.GetTrack(), c.track);
    EXPECT_EQ(a.GetGenre(), c.genre);
    EXPECT_EQ(a.GetGenreName(), c.genreName);
    // mutagen reads the same fields from the same file.
    const QJsonObject m = outside[QString::fromStdString(c.file)].toObject()["mutagen"].toObject();
    // Compared with the object's values, which were checked against the table above, so the two
    // readers are held to the same result.
    EXPECT_EQ(m["title"].toString().toStdString(), a.Title);
    EXPECT_EQ(m["comment"].toString().toStdString(), a.GetComment());
    EXPECT_EQ(m["track"].toInt(), a.GetTrack());
    EXPECT_EQ(m["genre"].toInt(), a.GetGenre());
  }
}

// The record is edited by hand into forms other writers leave. Blanks at the front of the artist
// must survive while those at the end of title and comment go, and what follows the album's zero
// byte must not show.
TEST_F(MPEGAudioTest, FieldsAreCutAtZeroAndTrailingBlanksDropped) {
  Bytes record = Record("Padded", "  Lead", "Cut", "1984", "x", 5, 2);
  std::fill(record.begin() + 3 + 6, record.begin() + 33, ' ');    // title padded with blanks
  std::copy_n("garbage", 7, record.begin() + 63 + 4);             // behind the album's zero
  // Fills bytes 98 to 125 and stops before the track at 126. Byte 125 is therefore a blank and not
  // zero, yet the track is still expected to read as 5.
  std::fill(record.begin() + 97 + 1, record.begin() + 126, ' ');  // WinAmp-style comment
  const std::string file =
      Write("padded.mp3", Concat(ReadFile(Made("mpeg1_l3_44100_128.mp3")), record));
  TMPEGAudio a;
  a.SetFileName(file);
  EXPECT_EQ(a.Title, "Padded");
  EXPECT_EQ(a.GetArtist(), "  Lead");
  EXPECT_EQ(a.GetAlbum(), "Cut");
  EXPECT_EQ(a.GetComment(), "x");
  EXPECT_EQ(a.GetTrack(), 5);
  EXPECT_EQ(a.GetGenreName(), "Country");
}

// ---- What a tag write does to the file ----

TEST_F(MPEGAudioTest, WritingTwiceLeavesOneTag) {
  struct Case {
    const char* name;
    bool tagged;
    Bytes record;  // the fields the second write keeps from the file's tag
  } cases[] = {
      {"mpeg1_l3_44100_128.mp3", false,
       Record("Second", "[notag]", "[notag]", "    ", "[notag]", 0, 255)},
      {"lame_id3v1.mp3", true,
       Record("Second", "The Artist", "Some Album", "1999", "lame comment", 7, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Copy(c.name);
    const Bytes original = ReadFile(file);
    // The length of everything in front of the tag. Both writes together may add just one record
    // to it: audio + 128, not audio + 256.
    const size_t audio = original.size() - (c.tagged ? 128 : 0);
    for (const char* title : {"First", "Second"}) {
      // A new object in each round, so the second write has to recognise the tag from the file
      // itself and not from state kept by the first.
      TMPEGAudio a;
      a.SetFileName(file);
      a.Title = title;
      ASSERT_EQ(a.WriteTag(), 0);
    }
    const Bytes after = ReadFile(file);
    ASSERT_EQ(after.size(), audio + 128);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + audio, after.begin()));
    EXPECT_EQ(LastRecord(file), c.record);
  }
}

// A file of exactly 128 bytes counts as content, even if it starts with "TAG". Treating it as a
// tag to be replaced would destroy the whole file, so the new record goes behind it and the size
// becomes 256.
TEST_F(MPEGAudioTest, FileOfOneTagSizedRecordIsNotTaggedAndIsKept) {
  const Bytes lone = Record("Old", "Old", "Old", "1900", "Old", 1, 1);
  const std::string file = Write("lone.tag", lone);
  TMPEGAudio a;
  a.SetFileName(file);
  EXPECT_EQ(a.GetIdentifier(), "BAD");
  EXPECT_EQ(a.Title, "[notag]");
  a.Title = "New";
  ASSERT_EQ(a.WriteTag(), 0);
  const Bytes after = ReadFile(file);
  ASSERT_EQ(after.size(), 256u);
  EXPECT_TRUE(std::equal(lone.begin(), lone.end(), after.begin()));
  EXPECT_EQ(LastRecord(file), Record("New", "[notag]", "[notag]", "    ", "[notag]", 0, 255));
}

// A file without MPEG frames can carry a tag as well. The old record must be replaced, not
// followed by a second one. Its empty album is not carried over: the fields not set here are
// stored with their reset values.
TEST_F(MPEGAudioTest, WavFileGetsItsTrailingTagReplaced) {
  const Bytes wav = ReadFile(Made("tone44100.wav"));
  const std::string file = Write("tagged.wav", Concat(wav, Record("Old", "", "", "", "", 0, 0)));
  TMPEGAudio a;
  a.SetSearchLimit(5120);
  a.SetFileName(file);
  a.Title = "New";
  a.SetArtist("Artist");
  a.SetTrack(4);
  a.SetGenre(13);
  ASSERT_EQ(a.WriteTag(), 0);
  const Bytes after = ReadFile(file);
  ASSERT_EQ(after.size(), wav.size() + 128);
  EXPECT_TRUE(std::equal(wav.begin(), wav.end(), after.begin()));
  EXPECT_EQ(LastRecord(file), Record("New", "Artist", "[notag]", "    ", "[notag]", 4, 13));
}

// The title is cut to 30 characters like any other: "[not found: " takes 12, which leaves 18 for
// the name, so "a_rather_long_file" is the part that stays. Writing returns -1 and must not create
// the file.
TEST_F(MPEGAudioTest, MissingFileGivesMinusOneAndANotFoundTitle) {
  struct Case {
    std::string name, title;
  } cases[] = {
      {"x.mp3", "[not found: x.mp3]"},
      {"a_rather_long_file_name_for_this.mp3", "[not found: a_rather_long_file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = FWork + "/" + c.name;
    TMPEGAudio a;
    a.SetFileName(file);
    EXPECT_EQ(a.Title, c.title);
    EXPECT_EQ(a.GetFileName(), file);
    EXPECT_EQ(a.WriteTag(), -1);
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST_F(MPEGAudioTest, RunningProgramCannotBeTaggedAndKeepsItsBytes) {
  // A running program cannot be opened for writing, not even by root.
  const std::string busy = FWork + "/busy";
  fs::copy_file("/bin/sleep", busy);
  // Bytes behind the end of an executable do not stop it from running, so the file can hold an old
  // tag and still be started. That gives WriteTag a record it would have to replace.
  WriteFile(busy, Concat(ReadFile(busy), Record("Old", "", "", "", "", 0, 0)));
  // The copy needs both execute permission to start and write permission, so that the refusal
  // comes from the file being in use and not from its mode.
  fs::permissions(busy, fs::perms::owner_all);
  QProcess running;
  running.start(QString::fromStdString(busy), {"30"});
  // The kernel refuses writing only once the program has really been started, so the test must not
  // go on before that.
  ASSERT_TRUE(running.waitForStarted(10000));
  const Bytes before = ReadFile(busy);
  {
    TMPEGAudio a;
    a.SetFileName(busy);
    a.Title = "New";
    // A file that cannot be opened for writing is reported through the return value, as the
    // system's error number, and not by an exception.
    EXPECT_EQ(a.WriteTag(), ETXTBSY);
  }
  running.kill();
  running.waitForFinished(10000);
  EXPECT_EQ(ReadFile(busy), before);
}

TEST_F(MPEGAudioTest, ReadOnlyFileCannotBeTaggedAndKeepsItsBytes) {
  // For root the open would succeed and the tag would be written, so the expectation below holds
  // for ordinary users only.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores the mode bits";
  const std::string locked = Copy("lame_id3v1.mp3");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const Bytes before = ReadFile(locked);
  TMPEGAudio a;
  a.SetFileName(locked);
  a.Title = "New";
  EXPECT_EQ(a.WriteTag(), EACCES);
  EXPECT_EQ(ReadFile(locked), before);
}

// A write that fails halfway must be undone. The limit lets 50 of the record's 128 bytes through,
// and a file left with that stump would have neither its old content nor a usable tag.
TEST_F(MPEGAudioTest, AppendCutShortLeavesTheFileAsItWas) {
  const std::string file = Copy("mpeg1_l3_44100_128.mp3");
  const Bytes before = ReadFile(file);
  TMPEGAudio a;
  a.SetFileName(file);
  a.Title = "New";

  // Room for only part of the record, as on a full disk.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process can raise it again
  // afterwards without special rights.
  small.rlim_cur = before.size() + 50;
  // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead, and the code under test gets to see the error.
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int code = 0;
  // Unlike a failed open, a failed write is reported by an exception that holds the system's error
  // number. If nothing is thrown, code stays 0 and the comparison below fails.
  try {
    a.WriteTag();
  } catch (const EInOutError& e) {
    code = e.ErrorCode;
  }
  // Restored before the checks, because the limit applies to the whole process and would affect
  // files written later by other tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(code, EFBIG);
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(MPEGAudioTest, LongPathsAreKeptWhole) {
  std::string dir = FWork;
  // Five folder names of 60 characters and their slashes add 305 bytes, which passes 300 in total
  // while each name stays within what file systems allow.
  for (int i = 0; i < 5; ++i) dir += "/" + std::string(60, char('a' + i));
  fs::create_directories(dir);
  const std::string file = dir + "/song.mp3";
  fs::copy_file(Made("mpeg1_l3_44100_128.mp3"), file);
  ASSERT_GT(file.size(), 300u);
  TMPEGAudio a;
  a.SetFileName(file);
  EXPECT_EQ(a.GetFileName(), file);
  EXPECT_EQ(a.Title, "song.mp3");
  a.Title = "Deep";
  ASSERT_EQ(a.WriteTag(), 0);
  EXPECT_EQ(a.Title, "Deep");
}

// The name is resolved when it is set. The directory is changed back before the checks, so a path
// that was still relative would no longer lead to the file, and the leading "./" must be gone as
// well.
TEST_F(MPEGAudioTest, RelativeNameIsStoredAsAFullPath) {
  const std::string file = Copy("mpeg1_l3_44100_128.mp3", "rel.mp3");
  const fs::path cwd = fs::current_path();
  fs::current_path(FWork);
  TMPEGAudio a;
  a.SetFileName("./rel.mp3");
  fs::current_path(cwd);
  EXPECT_EQ(a.GetFileName(), file);
  EXPECT_EQ(a.GetVersion(), 1);
}

// ---- Genre tables ----

TEST(MPEGGenreTest, NamesAreTheStandardListWithItsSpellings) {
  const QJsonArray reference = QJsonDocument::fromJson(RunScript({"genres"})).array();
  ASSERT_EQ(reference.size(), 80);
  // mutagen modernises three spellings; the tag keeps the standard's.
  const std::map<int, std::string> own = {{40, "AlternRock"}, {59, "Gangsta"}, {67, "Psychadelic"}};
  TMPEGAudio a;
  for (int code = 0; code < 80; ++code) {
    SCOPED_TRACE(code);
    a.SetGenre(static_cast<uint8_t>(code));
    const auto it = own.find(code);
    EXPECT_EQ(a.GetGenreName(),
              it != own.end() ? it->second : reference[code].toString().toStdString());
  }
  // The first code past the list, two from the unnamed range and the highest value a byte can
  // hold. A new object gives the same name before a genre is set.
  for (int code : {80, 127, 254, 255}) {
    a.SetGenre(static_cast<uint8_t>(code));
    EXPECT_EQ(a.GetGenreName(), "Unknown") << code;
  }
  EXPECT_EQ(TMPEGAudio().GetGenreName(), "Unknown");
}

// The table is shifted by one against the codes: index 0 is the unknown entry and index i stands
// for code i - 1, so "Blues" at 1 is code 0 and "Hard Rock" at 80 is code 79. Code that turns a
// table index into a genre byte depends on this offset.
TEST(MPEGGenreTest, MainWindowTableHasUnknownInFront) {
  ASSERT_EQ(GenreTable.size(), 81u);
  EXPECT_EQ(GenreTable[0], "* Unknown *");
  TMPEGAudio a;
  for (int i = 1; i <= 80; ++i) {
    a.SetGenre(static_cast<uint8_t>(i - 1));
    EXPECT_EQ(GenreTable[i], a.GetGenreName()) << i;
  }
  EXPECT_EQ(GenreTable[1], "Blues");
  EXPECT_EQ(GenreTable[80], "Hard Rock");
  for (const char* needed : {"Other", "Pop-Folk", "New Age"}) {
    EXPECT_NE(std::find(GenreTable.begin(), GenreTable.end(), needed), GenreTable.end()) << needed;
  }
}

}  // namespace
