/*
 * Drives the wave record API through real files in a temporary folder and checks the result byte
 * by byte, with sox, ffprobe and ffmpeg as independent judges. Writing goes from WaveIOMakeRecord
 * through WaveIOCreate, WaveIOWrite and WaveIOFinish to WaveIOFree. Reading starts with
 * WaveIOOpen, which parses the file and closes it again, so WaveIOReopen must come before
 * WaveIORead. The record carries the state between these calls: the format, the sample position,
 * the bytes left and the INFO and DISP items. The parsing tests feed handmade chunk layouts to
 * WaveIOOpen, and the last group covers seeking, short files and path checks.
 */
#include "ripper/audio/waveio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ripper/audio/wavfixture.h"

using namespace wavtest;

namespace {

// Writes Data as one file of Format through the writer and returns its name.
std::string WriteWave(const TTempDir& Dir, const std::string& Name, const WAVEFORMATEX& Format,
                      const std::string& Data, int Pieces = 1) {
  // EXPECT is used throughout this helper because the ASSERT macros return without a value and do
  // not compile in a function that returns a string.
  const std::string path = Dir / Name;
  PMMWaveIORecord rec = nullptr;
  EXPECT_EQ(WaveIOMakeRecord(rec, &Format), WIOERR_NOERROR);
  EXPECT_EQ(WaveIOCreate(rec, path), WIOERR_NOERROR);
  // The buffer can only be set while the file is open, so this follows WaveIOCreate; on a closed
  // record the call returns WIOERR_ERROR.
  EXPECT_EQ(WaveIOSetBuffer(rec, 32768), WIOERR_NOERROR);
  // The division rounds down and the last piece takes the remainder. 176408 bytes in 7 pieces give
  // six of 25201 and one of 25202, so the writes also split 4-byte sample blocks.
  const size_t piece = Data.size() / static_cast<size_t>(Pieces);
  size_t done = 0;
  for (int i = 0; i < Pieces; ++i) {
    const size_t n = i + 1 == Pieces ? Data.size() - done : piece;
    // With fewer bytes than pieces the early pieces are empty; they are skipped rather than
    // written with length 0.
    if (n > 0) {
      EXPECT_EQ(WaveIOWrite(rec, Data.data() + done, static_cast<int32_t>(n)),
                static_cast<int32_t>(n));
    }
    done += n;
  }
  EXPECT_EQ(WaveIOFinish(rec), WIOERR_NOERROR);
  EXPECT_EQ(WaveIOFree(rec), WIOERR_NOERROR);
  return path;
}

// All sample bytes of a parsed file, read from the first sample.
std::string ReadAll(PMMWaveIORecord Rec, int32_t Chunk = 4096) {
  std::string out;
  // WaveIOReopen resumes at the record's dwPosition and nothing here seeks, so the caller must
  // pass a record that stands at sample 0. The marker text makes a failed reopen show up in the
  // caller's comparison.
  if (WaveIOReopen(Rec) != WIOERR_NOERROR) return "<reopen failed>";
  std::vector<char> buf(static_cast<size_t>(Chunk));
  for (;;) {
    const int32_t n = WaveIORead(Rec, buf.data(), Chunk);
    // The end of the data is reported as -1, so a test for 0 alone would not end the loop.
    if (n <= 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  // This closes the file only. The record stays with the caller, who still has to free it.
  WaveIOFinish(Rec);
  return out;
}

}  // namespace

TEST(WaveIOWriteTest, RippedTrackHasTheSystemLayout) {
  TTempDir dir;
  const WAVEFORMATEX cd = MakePCMFormat(16, 2, 44100);
  // One second of CD audio plus two 4-byte blocks: 176408 bytes, or 44102 samples.
  const std::string data = Pattern(176400 + 8);
  const std::string path = WriteWave(dir, "track.wav", cd, data, 7);
  const std::string f = ReadFile(path);
  // The header takes 12 bytes for RIFF and WAVE, 8 + 18 for the fmt chunk and 8 for the data
  // header, 46 in all. The trailing 12 are the fact chunk. A wrong size stops the test here,
  // before the fixed offsets below are used.
  ASSERT_EQ(f.size(), 46 + data.size() + 12);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  // The RIFF length leaves out its own 8-byte header but counts the fact chunk behind the data.
  EXPECT_EQ(GetLE32(f, 4), f.size() - 8);
  EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(GetLE32(f, 16), 18u);
  EXPECT_EQ(GetLE16(f, 20), 1);        // PCM
  EXPECT_EQ(GetLE16(f, 22), 2);        // channels
  EXPECT_EQ(GetLE32(f, 24), 44100u);   // rate
  EXPECT_EQ(GetLE32(f, 28), 176400u);  // average bytes
  EXPECT_EQ(GetLE16(f, 32), 4);        // block
  EXPECT_EQ(GetLE16(f, 34), 16);       // bits
  EXPECT_EQ(GetLE16(f, 36), 0);        // cbSize
  EXPECT_EQ(f.substr(38, 4), "data");
  EXPECT_EQ(GetLE32(f, 42), data.size());
  EXPECT_EQ(f.substr(46, data.size()), data);
  const size_t fact = 46 + data.size();
  EXPECT_EQ(f.substr(fact, 4), "fact");
  EXPECT_EQ(GetLE32(f, fact + 4), 4u);
  EXPECT_EQ(GetLE32(f, fact + 8), data.size() / 4);

  EXPECT_EQ(Soxi("-s", path), std::to_string(data.size() / 4));
  EXPECT_EQ(Soxi("-r", path), "44100");
  EXPECT_EQ(Soxi("-c", path), "2");
  EXPECT_EQ(Soxi("-b", path), "16");
  EXPECT_EQ(SoxRaw(path), data);
  // ffprobe prints one key=value pair a line. The time base of a WAV stream is one sample, so
  // duration_ts equals the sample count.
  const std::string probe =
      Output("/usr/bin/ffprobe",
             {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration_ts",
              "-of", "default=nw=1", path});
  EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration_ts=" + std::to_string(data.size() / 4)), std::string::npos)
      << probe;
}

TEST(WaveIOWriteTest, OddDataGetsAPadByteAndReadsBackWithoutIt) {
  TTempDir dir;
  const WAVEFORMATEX mono8 = MakePCMFormat(8, 1, 8000);
  // At 8 bits mono one byte is one sample, so 1001 bytes give an odd chunk length that is still a
  // whole number of blocks.
  const std::string data = Pattern(1001, 3);
  const std::string path = WriteWave(dir, "odd.wav", mono8, data, 3);
  const std::string f = ReadFile(path);
  ASSERT_EQ(f.size(), 46 + 1001 + 1 + 12);
  // The pad byte keeps the next chunk at an even offset. The data length does not count it, but
  // the RIFF length does: the file has 1060 bytes and the RIFF length is 1052.
  EXPECT_EQ(GetLE32(f, 42), 1001u);
  EXPECT_EQ(f[46 + 1001], '\0');
  EXPECT_EQ(f.substr(46 + 1002, 4), "fact");
  EXPECT_EQ(GetLE32(f, 4), f.size() - 8);
  EXPECT_EQ(Soxi("-s", path), "1001");

  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOOpen(rec, path), WIOERR_NOERROR);
  EXPECT_EQ(rec->dwDataBytes, 1001u);
  EXPECT_EQ(rec->dwTotalSamples, 1001);
  EXPECT_EQ(ReadAll(rec), data);
  WaveIOFree(rec);
}

TEST(WaveIOWriteTest, FinishedRecordReadsBackLikeAParsedOne) {
  TTempDir dir;
  const WAVEFORMATEX f = MakePCMFormat(16, 1, 22050);
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOMakeRecord(rec, &f), WIOERR_NOERROR);
  ASSERT_EQ(WaveIOCreate(rec, dir / "a.wav"), WIOERR_NOERROR);
  const std::string data = Pattern(2000);
  ASSERT_EQ(WaveIOWrite(rec, data.data(), 2000), 2000);
  // The sample count already follows the writes before the file is finished: 2000 bytes in 2-byte
  // blocks are 1000 samples.
  EXPECT_EQ(rec->dwTotalSamples, 1000);
  ASSERT_EQ(WaveIOFinish(rec), WIOERR_NOERROR);
  EXPECT_EQ(rec->dwLastSample, 1000);
  EXPECT_EQ(rec->dwFileSize, ReadFile(dir / "a.wav").size());
  // The same record is read without a new WaveIOOpen, so WaveIOFinish has to leave it as parsing
  // would, with its position back at the first sample.
  EXPECT_EQ(ReadAll(rec), data);
  WaveIOFree(rec);
}

TEST(WaveIOWriteTest, NonPcmFormatKeepsItsExtraBytes) {
  TTempDir dir;
  // A 30-byte MPEG Layer-3 format.
  std::string raw = FmtData(0x55, 2, 44100, 16000, 1, 0, 30, 12);
  // Byte 18 is the first one behind the 18-byte WAVEFORMATEX. Setting it makes the comparison of
  // all 30 bytes below fail if the writer drops or clears the extra bytes.
  raw[18] = 1;  // wID
  PMMWaveIORecord rec = nullptr;
  // No length is passed with the pointer, so the size has to come from cbSize: 18 + 12 = 30 bytes.
  // The string must therefore really hold that many.
  ASSERT_EQ(WaveIOMakeRecord(rec, reinterpret_cast<const WAVEFORMATEX*>(raw.data())),
            WIOERR_NOERROR);
  ASSERT_EQ(WaveIOCreate(rec, dir / "m.wav"), WIOERR_NOERROR);
  const std::string data = Pattern(1600);
  ASSERT_EQ(WaveIOWrite(rec, data.data(), 1600), 1600);
  ASSERT_EQ(WaveIOFinish(rec), WIOERR_NOERROR);
  WaveIOFree(rec);
  const std::string f = ReadFile(dir / "m.wav");
  EXPECT_EQ(GetLE32(f, 16), 30u);
  EXPECT_EQ(f.substr(20, 30), raw);
  // The longer format moves everything behind it: the data header starts at 20 + 30 = 50 and the
  // samples at 58.
  EXPECT_EQ(f.substr(50, 4), "data");
  EXPECT_EQ(f.substr(58 + 1600, 4), "fact");
  // For this format the count comes from time, not from the block size: 1600 * 44100 / 16000 =
  // 4410. Dividing by the block size of 1 would give 1600.
  EXPECT_EQ(GetLE32(f, 58 + 1600 + 8), 4410u);  // 1600 bytes at 16000 bytes a second

  ASSERT_EQ(WaveIOOpen(rec, dir / "m.wav"), WIOERR_NOERROR);
  EXPECT_EQ(rec->cbFormat, 30);
  EXPECT_EQ(rec->pwfx->cbSize, 12);
  EXPECT_EQ(rec->dwDataBytes, 1600u);
  WaveIOFree(rec);
}

TEST(WaveIOWriteTest, InfoAndDispItemsAreWrittenAfterTheFact) {
  TTempDir dir;
  const WAVEFORMATEX f = MakePCMFormat(16, 2, 44100);
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOMakeRecord(rec, &f), WIOERR_NOERROR);
  ASSERT_TRUE(RIFFInfoSetText(rec->pInfo, mmioFOURCC('I', 'N', 'A', 'M'), "Title"));
  ASSERT_TRUE(RIFFInfoSetText(rec->pInfo, mmioFOURCC('I', 'A', 'R', 'T'), "Artist"));
  TRIFFDispItem text;
  text.ClipFormat = CF_TEXT;
  // The byte after the NUL must not reach the file. The chunk length checked below is 4 bytes of
  // clipboard format plus the 5 bytes of "Show" and its NUL.
  text.Data = {'S', 'h', 'o', 'w', 0, 'x'};
  rec->pDisp->Items.push_back(text);
  ASSERT_EQ(WaveIOCreate(rec, dir / "i.wav"), WIOERR_NOERROR);
  const std::string data = Pattern(400);
  ASSERT_EQ(WaveIOWrite(rec, data.data(), 400), 400);
  ASSERT_EQ(WaveIOFinish(rec), WIOERR_NOERROR);
  WaveIOFree(rec);

  const std::string file = ReadFile(dir / "i.wav");
  const size_t after = 46 + 400 + 12;
  EXPECT_EQ(file.substr(after, 4), "DISP");
  EXPECT_EQ(GetLE32(file, after + 4), 4u + 5u);
  EXPECT_EQ(file.substr(after + 12, 5), std::string("Show\0", 5));
  // 8 bytes of header, 9 of content and 1 pad byte, because 9 is odd. With the DISP chunk at 458
  // the LIST starts at 476.
  const size_t list = after + 8 + 9 + 1;
  EXPECT_EQ(file.substr(list, 4), "LIST");
  EXPECT_EQ(file.substr(list + 8, 4), "INFO");
  EXPECT_EQ(GetLE32(file, 4), file.size() - 8);

  ASSERT_EQ(WaveIOOpen(rec, dir / "i.wav"), WIOERR_NOERROR);
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'N', 'A', 'M')), "Title");
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'A', 'R', 'T')), "Artist");
  ASSERT_EQ(rec->pDisp->Items.size(), 1u);
  EXPECT_EQ(rec->pDisp->Items[0].ClipFormat, CF_TEXT);
  EXPECT_EQ(rec->dwDataBytes, 400u);
  WaveIOFree(rec);
  EXPECT_EQ(Soxi("-s", dir / "i.wav"), "100");
}

TEST(WaveIOWriteTest, FailedCreateLeavesNoFile) {
  TTempDir dir;
  const WAVEFORMATEX f = MakePCMFormat(16, 2, 44100);
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOMakeRecord(rec, &f), WIOERR_NOERROR);
  // A failed create does not free the record; it is used again below and needs its own WaveIOFree.
  EXPECT_EQ(WaveIOCreate(rec, dir / "missing/x.wav"), WIOERR_FILEERROR);
  EXPECT_EQ(WaveIOCreate(nullptr, dir / "x.wav"), WIOERR_BADPARAMS);
  EXPECT_EQ(WaveIOCreate(rec, ""), WIOERR_BADPARAMS);
  // This is the name given with the null record, so the parameters must be checked before a file
  // is made.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
  EXPECT_EQ(WaveIOWrite(rec, "abcd", 4), -1);  // not open
  WaveIOFree(rec);
  // A refused format leaves the record pointer null, and freeing a null record is reported as an
  // error rather than ignored.
  EXPECT_EQ(WaveIOMakeRecord(rec, nullptr), WIOERR_BADPARAMS);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(WaveIOFree(rec), WIOERR_BADPARAMS);
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

// One handmade file and what WaveIOOpen must make of it. The last two fields are not looked at
// when an error is expected.
struct ParseCase {
  const char* name;
  std::string bytes;
  int result;
  uint32_t dataBytes;  // when the result is 0
  int32_t samples;
};

const std::string kFmt16 = PcmFmt(16, 2, 44100);  // 16-byte PCM fmt chunk
// 400 bytes are 100 samples in 16-bit stereo and 400 in 8-bit mono, which is where the sample
// counts in the table come from.
const std::string kData = Pattern(400);

// A third argument to Chunk states a length other than the real one, and a second argument to Riff
// does the same for the RIFF length. That is how the unpatched and overlong headers are built.
std::vector<ParseCase> ParseCases() {
  std::vector<ParseCase> c;
  c.push_back({"plain 16-byte fmt", Riff(kFmt16 + Chunk("data", kData)), 0, 400, 100});
  c.push_back({"18-byte fmt and fact",
               Riff(PcmFmt(16, 2, 44100, 18) + Chunk("data", kData) + Chunk("fact", LE32(100))), 0,
               400, 100});
  // The data length decides, not the fact chunk: 400 / 4 = 100 samples, although fact says 7.
  c.push_back({"fact that disagrees", Riff(kFmt16 + Chunk("data", kData) + Chunk("fact", LE32(7))),
               0, 400, 100});
  c.push_back({"data before fmt", Riff(Chunk("data", kData) + kFmt16), 0, 400, 100});
  // A data length of 0 with bytes behind it stands for a file whose header was never completed.
  // The rest of the file then counts as data.
  c.push_back({"unpatched data length", Riff(kFmt16 + Chunk("data", "", 0) + kData), 0, 400, 100});
  // Zero bytes would also pass for a row of empty chunks, so they must be taken as data all the
  // same.
  c.push_back({"unpatched data of silence",
               Riff(kFmt16 + Chunk("data", "", 0) + std::string(400, '\0')), 0, 400, 100});
  c.push_back(
      {"unpatched RIFF and data", Riff(kFmt16 + Chunk("data", "", 0) + kData, 0), 0, 400, 100});
  // 402 bytes remain and are rounded down to whole 4-byte blocks, which leaves 400.
  c.push_back({"unpatched data, partial block", Riff(kFmt16 + Chunk("data", "", 0) + kData + "xy"),
               0, 400, 100});
  c.push_back({"data length too small, LIST after",
               Riff(kFmt16 + Chunk("data", kData) + Chunk("LIST", "INFO" + Chunk("INAM", "Hi"))), 0,
               400, 100});
  c.push_back(
      {"RIFF length beyond the file", Riff(kFmt16 + Chunk("data", kData), 100000), 0, 400, 100});
  // A chunk that runs past the end does no harm once fmt and data are both known. The same junk
  // chunk in front of the data is an error, as a later case shows.
  c.push_back({"chunk past the end after fmt and data",
               Riff(kFmt16 + Chunk("data", kData) + Chunk("junk", "abcd", 5000)), 0, 400, 100});
  // Only a length of 0 is repaired from the file size. A stated 1000 with 400 bytes present is
  // refused.
  c.push_back({"data chunk past the end", Riff(kFmt16 + Chunk("data", kData, 1000)),
               WIOERR_FILEERROR, 0, 0});
  c.push_back({"chunk past the end before data",
               Riff(kFmt16 + Chunk("junk", "abcd", 5000) + Chunk("data", kData)), WIOERR_FILEERROR,
               0, 0});
  // The first format stays in force: taken as 8-bit mono, the same data would count 400 samples
  // instead of 100.
  c.push_back({"second fmt ends the walk",
               Riff(kFmt16 + Chunk("data", kData) + PcmFmt(8, 1, 8000) + Chunk("junk", "x", 9000)),
               0, 400, 100});
  c.push_back({"second data ends the walk",
               Riff(kFmt16 + Chunk("data", kData) + Chunk("data", Pattern(800))), 0, 400, 100});
  // The bext chunk has an odd length of 33, so the walk must step over its pad byte as well to
  // find fmt.
  c.push_back(
      {"other chunks skipped",
       Riff(Chunk("bext", Pattern(33)) + kFmt16 + Chunk("LIST", "adtlxxxx") + Chunk("data", kData)),
       0, 400, 100});
  c.push_back(
      {"not RIFF", "RIFX" + Riff(kFmt16 + Chunk("data", kData)).substr(4), WIOERR_FILEERROR, 0, 0});
  c.push_back(
      {"not WAVE", Riff(kFmt16 + Chunk("data", kData), -1, "AVI "), WIOERR_FILEERROR, 0, 0});
  // The two error codes differ by cause. A broken container or a chunk cut off too early gives
  // WIOERR_FILEERROR; a readable file whose fmt or data is absent or unusable gives WIOERR_ERROR.
  c.push_back({"no fmt", Riff(Chunk("data", kData)), WIOERR_ERROR, 0, 0});
  c.push_back({"no data", Riff(kFmt16), WIOERR_ERROR, 0, 0});
  c.push_back({"empty file", "", WIOERR_FILEERROR, 0, 0});
  c.push_back({"header only", "RIFF", WIOERR_FILEERROR, 0, 0});
  // The block size of a non-PCM format cannot be worked out from its bit depth, so 0 is refused.
  // Wrong PCM values are recomputed instead, as a later case shows.
  c.push_back(
      {"block align 0",
       Riff(Chunk("fmt ", FmtData(0x11, 2, 44100, 44100, 0, 4, 20, 2)) + Chunk("data", kData)),
       WIOERR_ERROR, 0, 0});
  c.push_back({"14-byte PCM fmt", Riff(PcmFmt(16, 2, 44100, 14) + Chunk("data", kData)),
               WIOERR_ERROR, 0, 0});
  c.push_back({"PCM with 0 channels", Riff(PcmFmt(16, 0, 44100) + Chunk("data", kData)),
               WIOERR_ERROR, 0, 0});
  c.push_back({"PCM at 0 Hz", Riff(PcmFmt(16, 2, 0) + Chunk("data", kData)), WIOERR_ERROR, 0, 0});
  c.push_back({"non-PCM at 0 Hz",
               Riff(Chunk("fmt ", FmtData(0x55, 2, 0, 16000, 1, 0, 18)) + Chunk("data", kData)),
               WIOERR_ERROR, 0, 0});
  // The sample count of a non-PCM file is derived by dividing by the bytes per second, so 0 cannot
  // be accepted.
  c.push_back({"non-PCM with 0 bytes a second",
               Riff(Chunk("fmt ", FmtData(0x55, 2, 44100, 0, 1, 0, 18)) + Chunk("data", kData)),
               WIOERR_ERROR, 0, 0});
  // The 30-byte chunk has room for 12 extra bytes, while cbSize claims 65535. Trusting it would
  // read far beyond the chunk.
  c.push_back(
      {"cbSize beyond the fmt chunk",
       Riff(Chunk("fmt ", FmtData(0x55, 2, 44100, 16000, 1, 0, 30, 0xFFFF)) + Chunk("data", kData)),
       WIOERR_ERROR, 0, 0});
  // The stored block size of 3 would give 133 samples. Recomputed as 2 channels * 2 bytes = 4 it
  // gives 100.
  c.push_back({"PCM rates recomputed",
               Riff(Chunk("fmt ", FmtData(1, 2, 44100, 0, 3, 16, 16)) + Chunk("data", kData)), 0,
               400, 100});
  c.push_back({"odd INFO text with its pad",
               Riff(kFmt16 + Chunk("LIST", "INFO" + Chunk("INAM", "odd") + Chunk("IART", "Xy")) +
                    Chunk("data", kData)),
               0, 400, 100});
  // Adding the 8-byte header to 0xFFFFFFF8 wraps to 0 in 32 bits, so a bounds check made on that
  // sum would pass. A bad INFO entry must not fail the file or hide the data behind the list.
  c.push_back({"INFO sub-chunk past its list",
               Riff(kFmt16 + Chunk("LIST", "INFO" + Chunk("INAM", "abc", 0xFFFFFFF8u)) +
                    Chunk("data", kData)),
               0, 400, 100});
  // Two bytes are too few even for the 4-character list type.
  c.push_back(
      {"LIST of length 2", Riff(kFmt16 + Chunk("LIST", "IN") + Chunk("data", kData)), 0, 400, 100});
  c.push_back({"DISP with data",
               Riff(kFmt16 + Chunk("DISP", LE32(1) + "Hello") + Chunk("data", kData)), 0, 400,
               100});
  // The content is the 4-byte clipboard format alone, which leaves a data size of 0.
  c.push_back({"DISP of format only", Riff(kFmt16 + Chunk("DISP", LE32(8)) + Chunk("data", kData)),
               0, 400, 100});
  c.push_back({"8-bit mono", Riff(PcmFmt(8, 1, 8000) + Chunk("data", kData)), 0, 400, 400});
  // The cut at 24 keeps the 12-byte RIFF header, the 8-byte chunk header and 4 of the 16 format
  // bytes.
  c.push_back(
      {"truncated inside the fmt chunk", Riff(kFmt16).substr(0, 24), WIOERR_FILEERROR, 0, 0});
  return c;
}

}  // namespace

TEST(WaveIOParseTest, TableOfLayouts) {
  TTempDir dir;
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "case.wav";
    WriteFile(path, c.bytes);
    // A pointer that is neither null nor valid shows that WaveIOOpen treats the argument as output
    // only and sets it to null on failure.
    PMMWaveIORecord rec = reinterpret_cast<PMMWaveIORecord>(1);
    const int r = WaveIOOpen(rec, path);
    EXPECT_EQ(r, c.result);
    if (r != WIOERR_NOERROR) {
      EXPECT_EQ(rec, nullptr);
      EXPECT_FALSE(WaveIOIsWaveFile(path));
      continue;
    }
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->dwDataBytes, c.dataBytes);
    EXPECT_EQ(rec->dwTotalSamples, c.samples);
    EXPECT_EQ(rec->dwLastSample, c.samples);
    EXPECT_EQ(rec->hmmio, nullptr);  // closed after parsing
    EXPECT_EQ(rec->dwFileSize, c.bytes.size());
    EXPECT_EQ(rec->szFileName, path);
    const std::string data = ReadAll(rec);
    EXPECT_EQ(data.size(), c.dataBytes);
    // The silence case is known by its name, so renaming it would compare its zero bytes with
    // kData. Files with another block size have only their length checked.
    if (std::string(c.name).find("silence") == std::string::npos && c.dataBytes == 400 &&
        rec->pwfx->nBlockAlign == 4) {
      EXPECT_EQ(data, kData);
    }
    EXPECT_TRUE(WaveIOIsWaveFile(path));
    WaveIOFree(rec);
  }
}

TEST(WaveIOParseTest, PcmFormatIsNormalised) {
  TTempDir dir;
  // The 77 is meant for cbSize, which lies behind the 16 bytes kept in this chunk, so it must not
  // turn up in the record.
  WriteFile(dir / "a.wav",
            Riff(Chunk("fmt ", FmtData(1, 2, 44100, 0, 3, 16, 16, 77)) + Chunk("data", kData)));
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOOpen(rec, dir / "a.wav"), WIOERR_NOERROR);
  EXPECT_EQ(rec->pwfx->nBlockAlign, 4);
  EXPECT_EQ(rec->pwfx->nAvgBytesPerSec, 176400u);
  EXPECT_EQ(rec->cbFormat, 18);
  EXPECT_EQ(rec->pwfx->cbSize, 0);  // the 16-byte chunk leaves it zero
  WaveIOFree(rec);
}

TEST(WaveIOParseTest, InfoTextsAreKept) {
  TTempDir dir;
  // The three texts cover an odd length without a NUL, a stored NUL that must not become part of
  // the text, and an even length without one. ICOP is absent and reads as empty.
  WriteFile(
      dir / "a.wav",
      Riff(kFmt16 +
           Chunk("LIST", "INFO" + Chunk("INAM", std::string("odd\0", 4).substr(0, 3)) +
                             Chunk("IART", std::string("Band\0", 5)) + Chunk("ICMT", "no nul")) +
           Chunk("data", kData)));
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOOpen(rec, dir / "a.wav"), WIOERR_NOERROR);
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'N', 'A', 'M')), "odd");
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'A', 'R', 'T')), "Band");
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'C', 'M', 'T')), "no nul");
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'C', 'O', 'P')), "");
  WaveIOFree(rec);
}

TEST(WaveIOParseTest, FailedParsesLeaveNoDescriptorOpen) {
  TTempDir dir;
  WriteFile(dir / "bad.wav", Riff(kFmt16 + Chunk("junk", "abcd", 5000)));
  // Counted before the loop, so that even one descriptor left open in 1000 failed parses changes
  // the total.
  const int before = OpenDescriptors();
  for (int i = 0; i < 1000; ++i) {
    PMMWaveIORecord rec = nullptr;
    ASSERT_NE(WaveIOOpen(rec, dir / "bad.wav"), WIOERR_NOERROR);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  PMMWaveIORecord rec = nullptr;
  EXPECT_EQ(WaveIOOpen(rec, dir / "none.wav"), WIOERR_FILEERROR);
  EXPECT_EQ(WaveIOOpen(rec, ""), WIOERR_BADPARAMS);
  EXPECT_EQ(WaveIOOpen(rec, dir.Path()), WIOERR_FILEERROR);  // a folder
}

// Files made by sox, and one tagged by ffmpeg, read back bit-exact.
TEST(WaveIOParseTest, SoxFilesReadBackBitExact) {
  TTempDir dir;
  struct Made {
    int bits, channels, rate;
  };
  const Made made[] = {{8, 1, 8000},   {8, 2, 11025}, {16, 1, 22050}, {16, 2, 44100},
                       {16, 2, 48000}, {8, 1, 96000}, {16, 2, 96000}};
  for (const Made& m : made) {
    SCOPED_TRACE(std::to_string(m.bits) + "/" + std::to_string(m.channels) + "/" +
                 std::to_string(m.rate));
    const std::string path = dir / "s.wav";
    ASSERT_TRUE(RunProgram("/usr/bin/sox",
                           {"-n", "-r", std::to_string(m.rate), "-b", std::to_string(m.bits), "-c",
                            std::to_string(m.channels), path, "synth", "0.37", "sine", "300-2000"})
                    .Ok());
    PMMWaveIORecord rec = nullptr;
    ASSERT_EQ(WaveIOOpen(rec, path), WIOERR_NOERROR);
    EXPECT_EQ(rec->pwfx->nSamplesPerSec, static_cast<DWORD>(m.rate));
    EXPECT_EQ(rec->pwfx->nChannels, m.channels);
    EXPECT_EQ(rec->pwfx->wBitsPerSample, m.bits);
    EXPECT_EQ(std::to_string(rec->dwTotalSamples), Soxi("-s", path));
    // Reads of 1000 bytes split even the smallest file: 0.37 seconds at 8000 bytes a second are
    // 2960 bytes. Joined again they must match the raw samples from sox.
    EXPECT_EQ(ReadAll(rec, 1000), SoxRaw(path));
    WaveIOFree(rec);
  }
  const std::string plain = dir / "p.wav";
  const std::string tagged = dir / "t.wav";
  ASSERT_TRUE(RunProgram("/usr/bin/sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", plain,
                                          "synth", "0.2", "sine", "440"})
                  .Ok());
  // The stream is copied without re-encoding, so the samples of the untagged file remain the
  // reference for the tagged one.
  ASSERT_TRUE(
      RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-y", "-i", plain, "-metadata", "title=Song",
                                     "-metadata", "artist=Band", "-c", "copy", tagged})
          .Ok());
  // Makes sure ffmpeg really wrote an INFO list, so that a failure below points to the parser.
  ASSERT_NE(ReadFile(tagged).find("INFO"), std::string::npos);
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOOpen(rec, tagged), WIOERR_NOERROR);
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'N', 'A', 'M')), "Song");
  EXPECT_EQ(RIFFInfoGetText(rec->pInfo, mmioFOURCC('I', 'A', 'R', 'T')), "Band");
  EXPECT_EQ(ReadAll(rec), SoxRaw(plain));
  WaveIOFree(rec);
}

// ---------------------------------------------------------------------------------------
// Seeking and reading

TEST(WaveIOReadTest, SeekThenReadGivesTheDataFromThatSample) {
  TTempDir dir;
  const std::string data = Pattern(4000);
  WriteFile(dir / "a.wav", Riff(kFmt16 + Chunk("data", data) + Chunk("fact", LE32(1000))));
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOOpen(rec, dir / "a.wav"), WIOERR_NOERROR);
  ASSERT_EQ(WaveIOReopen(rec), WIOERR_NOERROR);
  for (int32_t k : {0, 1, 17, 500, 999}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(WaveIOSeek(rec, k), WIOERR_NOERROR);
    EXPECT_EQ(rec->dwPosition, k);
    // At sample 17, for example, 4000 - 68 = 3932 bytes are left.
    EXPECT_EQ(rec->dwBytesLeft, 4000 - 4 * k);
    std::string got;
    // 333 is no multiple of the 4-byte block, so reads stop inside a sample. From sample 0 there
    // are twelve full reads and one of 4 bytes, and the position must still end at 1000.
    char buf[333];
    int32_t n;
    while ((n = WaveIORead(rec, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, data.substr(static_cast<size_t>(4 * k)));
    EXPECT_EQ(rec->dwPosition, 1000);
    EXPECT_EQ(WaveIORead(rec, buf, 4), -1);
  }
  // Past the end: the last sample.
  ASSERT_EQ(WaveIOSeek(rec, 5000), WIOERR_NOERROR);
  EXPECT_EQ(rec->dwPosition, 999);
  EXPECT_EQ(rec->dwBytesLeft, 4);
  // Only positions past the end are moved to the last sample; a negative one is an error.
  EXPECT_EQ(WaveIOSeek(rec, -1), WIOERR_FILEERROR);
  EXPECT_EQ(WaveIOFinish(rec), WIOERR_NOERROR);  // read-only: just closed
  EXPECT_EQ(rec->hmmio, nullptr);
  // The buffer is the record pointer itself, so the call has to refuse a closed file before it
  // stores anything.
  EXPECT_EQ(WaveIORead(rec, &rec, 1), -1);
  EXPECT_EQ(WaveIOSetBuffer(rec, 8192), WIOERR_ERROR);
  EXPECT_EQ(WaveIOSetBuffer(nullptr, 8192), WIOERR_BADPARAMS);
  // Reopened: at the record's position again.
  rec->dwPosition = 250;
  ASSERT_EQ(WaveIOReopen(rec), WIOERR_NOERROR);
  char four[4];
  ASSERT_EQ(WaveIORead(rec, four, 4), 4);
  // Sample 250 starts at byte 250 * 4 = 1000 of the data.
  EXPECT_EQ(std::string(four, 4), data.substr(1000, 4));
  WaveIOFree(rec);
}

TEST(WaveIOReadTest, FileCutShortAfterParsingEndsTheRead) {
  TTempDir dir;
  const std::string file = Riff(kFmt16 + Chunk("data", Pattern(4000)));
  WriteFile(dir / "a.wav", file);
  PMMWaveIORecord rec = nullptr;
  ASSERT_EQ(WaveIOOpen(rec, dir / "a.wav"), WIOERR_NOERROR);
  // The record still holds the lengths parsed from the whole file. The data chunk comes last, so
  // the 1000 bytes removed are all sample data.
  std::filesystem::resize_file(dir / "a.wav", file.size() - 1000);
  ASSERT_EQ(WaveIOReopen(rec), WIOERR_NOERROR);
  std::vector<char> buf(4000);
  EXPECT_EQ(WaveIORead(rec, buf.data(), 4000), 3000);
  // The short read clears the count although 1000 promised bytes never came, and the next read
  // reports the end.
  EXPECT_EQ(rec->dwBytesLeft, 0);
  EXPECT_EQ(WaveIORead(rec, buf.data(), 4000), -1);
  WaveIOFree(rec);
}

TEST(WaveIOReadTest, FileChecks) {
  TTempDir dir;
  WriteFile(dir / "x", "abc");
  EXPECT_TRUE(WaveIOFileExists(dir / "x"));
  EXPECT_FALSE(WaveIOFileExists(dir / "y"));
  // Treated as a C string this name would end at the NUL and match the existing file x.
  EXPECT_FALSE(WaveIOFileExists(std::string("x\0y", 3)));
  // A valid path need not exist; only its form is judged. The 5000-character name below exceeds
  // the 4096-byte path limit of Linux.
  EXPECT_TRUE(WaveIOPathValid(dir / "y"));
  EXPECT_FALSE(WaveIOPathValid(""));
  EXPECT_FALSE(WaveIOPathValid(std::string(5000, 'a')));
  EXPECT_FALSE(WaveIOIsWaveFile(dir / "x"));
  WaveIODeleteFile(dir / "x");
  EXPECT_FALSE(WaveIOFileExists(dir / "x"));
}
