/*
 * Checks how a wave object parses, plays, cuts, creates and copies WAV files, using small files
 * built in a temporary folder. Sample bytes follow known patterns, so a test can tell from a
 * byte's value which position it was read from. An observer counts notifications, which shows when
 * a change of name or format was really carried out. Written files are judged from outside as
 * well, by their bytes on disk and by sox. Playing needs a name first, then OpenFile, reads until
 * the result is no longer positive, and CloseFile.
 */
#include "ripper/audio/wave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/ripper/audio/wavfixture.h"

using namespace wavtest;

namespace {

// Counts the notifications of a wave.
struct TSpyObserver {
  // The callback keeps the address of this spy, so a spy has to stay where it was constructed.
  // Tests declare it after the wave, which means it is destroyed first.
  TMMObserver observer;
  int count = 0;
  explicit TSpyObserver(TMMWave& w) {
    observer.OnNotify = [this](TObject*, TObject*) { ++count; };
    w.AddObserver(&observer);
  }
};

// 44100 samples of 2 channels and 2 bytes make the 176400 data bytes. The headers add 44: 12 for
// RIFF and WAVE, 24 for the fmt chunk and 8 for the data chunk's head.
std::string OneSecondCd(const TTempDir& dir, const std::string& name = "cd.wav") {
  const std::string path = dir / name;
  WriteFile(path, Riff(PcmFmt(16, 2, 44100) + Chunk("data", Pattern(176400))));
  return path;
}

// 1000 samples of 8-bit mono whose byte is its index mod 256.
std::string Counting8(const TTempDir& dir) {
  std::string data(1000, '\0');
  for (int i = 0; i < 1000; ++i) data[static_cast<size_t>(i)] = static_cast<char>(i & 0xFF);
  const std::string path = dir / "count.wav";
  WriteFile(path, Riff(PcmFmt(8, 1, 8000) + Chunk("data", data)));
  return path;
}

// Stops at 0 as well as at a negative result. The default chunk of 77 does not divide 1000: twelve
// full reads give 924 bytes and a short one the last 76.
std::string ReadToEnd(TMMWave& w, int32_t chunk = 77) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(chunk));
  int32_t n;
  while ((n = w.ReadData(buf.data(), chunk)) > 0) out.append(buf.data(), static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(WaveTest, PropertiesOfAOneSecondCdFile) {
  TTempDir dir;
  TMMWave w;
  TSpyObserver spy(w);
  w.SetFileName(OneSecondCd(dir));
  EXPECT_EQ(spy.count, 1);
  EXPECT_EQ(w.DataSize(), 44100);
  // The time format changes the unit of DataSize, not the wave: 44100 samples, 176400 bytes and
  // 1000 ms are the same second.
  w.SetTimeFormat(tfByte);
  EXPECT_EQ(w.DataSize(), 176400);
  w.SetTimeFormat(tfMillisecond);
  EXPECT_EQ(w.DataSize(), 1000);
  EXPECT_EQ(w.SampleRate(), 44100);
  EXPECT_EQ(w.BitLength(), 16);
  EXPECT_EQ(w.Mode(), mStereo);
  EXPECT_EQ(w.FormatTag(), 1);
  EXPECT_EQ(w.FormatString(), "PCM");
  EXPECT_EQ(w.FileSize(), 44 + 176400);
  EXPECT_EQ(w.GetPosition(), 0);
  // Writes to the views change nothing.
  w.SetBitLength(8);
  w.SetMode(mMono);
  w.SetSampleRate(8000);
  w.SetFormatTag(2);
  w.SetFormatString("x");
  w.SetFileSize(3);
  w.SetDataSize(3);
  EXPECT_EQ(w.BitLength(), 16);
  EXPECT_EQ(w.Mode(), mStereo);
  EXPECT_EQ(w.SampleRate(), 44100);
  EXPECT_EQ(w.FormatTag(), 1);
  EXPECT_EQ(w.FileSize(), 44 + 176400);
  EXPECT_EQ(w.DataSize(), 1000);
  // A request of 1000 ends up as 8192, while the 65536 set in the Assign test is kept as given.
  w.SetIOBufferSize(1000);
  EXPECT_EQ(w.IOBufferSize(), 8192);
}

TEST(WaveTest, MissingFileNeedNotExist) {
  TTempDir dir;
  TMMWave w;
  TSpyObserver spy(w);
  // With this off, a missing file is accepted by name and still notifies the observer once. The
  // properties then show the values of a wave without a format, among them position -1 instead of
  // 0.
  w.SetFileMustExist(false);
  w.SetFileName(dir / "later.wav");
  EXPECT_EQ(spy.count, 1);
  EXPECT_EQ(w.FileName(), dir / "later.wav");
  EXPECT_EQ(w.DataSize(), 0);
  EXPECT_EQ(w.SampleRate(), 11025);
  EXPECT_EQ(w.BitLength(), 0);
  EXPECT_EQ(w.Mode(), mMono);
  EXPECT_EQ(w.FormatString(), "Unknown");
  EXPECT_EQ(w.GetPosition(), -1);
  EXPECT_EQ(w.GetWaveFormat(), nullptr);
  EXPECT_TRUE(w.IsEmpty());
}

TEST(WaveTest, RefusedFileKeepsThePreviousOne) {
  TTempDir dir;
  TMMWave w;
  const std::string good = OneSecondCd(dir);
  w.SetFileName(good);
  // The RIFF and WAVE marks are there, but no fmt or data chunk follows, so the file opens and
  // fails in parsing. The other case fails earlier, at opening, and has a different message.
  WriteFile(dir / "bad.wav", "RIFF1234WAVEjunk");
  struct Case {
    std::string name;
    const char* text;
  } cases[] = {{dir / "none.wav", "Error reading wave file"},
               {dir / "bad.wav", "Invalid wave file..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      w.SetFileName(c.name);
      // Reached only if no exception came; without it a silently accepted file would pass.
      ADD_FAILURE() << "no error";
    } catch (const EMMWaveError& e) {
      EXPECT_EQ(e.Message(), c.text);
    }
    // A refusal must leave both the old name and the old format in force, so 44100 samples are
    // still reported.
    EXPECT_EQ(w.FileName(), good);
    EXPECT_EQ(w.DataSize(), 44100);
  }
  // Not a WAVE file is refused even when the file need not exist.
  w.SetFileMustExist(false);
  EXPECT_THROW(w.SetFileName(dir / "bad.wav"), EMMWaveError);
}

TEST(WaveTest, SameNameIsParsedAgainOnlyWhenTheSizeChanged) {
  TTempDir dir;
  TMMWave w;
  TSpyObserver spy(w);
  const std::string path = OneSecondCd(dir);
  w.SetFileName(path);
  w.SetFileName(path);
  EXPECT_EQ(spy.count, 1);
  // The same path now holds 400 data bytes instead of 176400. The new file size is what causes
  // another parse, giving 400 / 4 = 100 samples.
  WriteFile(path, Riff(PcmFmt(16, 2, 44100) + Chunk("data", Pattern(400))));
  w.SetFileName(path);
  EXPECT_EQ(spy.count, 2);
  EXPECT_EQ(w.DataSize(), 100);
  // An empty name forgets the file; again, nothing more happens.
  w.SetFileName("");
  EXPECT_EQ(spy.count, 3);
  EXPECT_EQ(w.FileName(), "");
  w.SetFileName("");
  EXPECT_EQ(spy.count, 3);
}

TEST(WaveTest, RelativeNameIsExpanded) {
  TTempDir dir;
  const std::string path = OneSecondCd(dir);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TMMWave w;
  // No folder "sub" was made, so the name has to be resolved as text, without visiting its parts.
  w.SetFileName("./sub/../cd.wav");
  // The current folder belongs to the whole process, so it is put back. Checking the name
  // afterwards shows that it was made absolute when it was set.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(w.FileName(), path);
}

TEST(WaveTest, PlaysTheWholeFileAndPositions) {
  TTempDir dir;
  TMMWave w;
  w.SetFileName(Counting8(dir));
  w.OpenFile();
  const std::string all = ReadToEnd(w);
  ASSERT_EQ(all.size(), 1000u);
  // Bytes repeat after 256, so byte 999 holds 999 - 3 * 256 = 231.
  EXPECT_EQ(static_cast<uint8_t>(all[999]), 999 & 0xFF);
  EXPECT_EQ(w.GetPosition(), 1000);
  // At the end of the data a read returns -1, not 0.
  EXPECT_EQ(w.ReadData(&w, 1), -1);
  w.SetPosition(600);
  char b;
  ASSERT_EQ(w.ReadData(&b, 1), 1);
  EXPECT_EQ(static_cast<uint8_t>(b), 600 & 0xFF);
  // Reading one byte moved the position by one, since a sample of 8-bit mono is one byte.
  EXPECT_EQ(w.GetPosition(), 601);
  // Beyond the end: at the end.
  w.SetPosition(5000);
  EXPECT_EQ(w.ReadData(&b, 1), -1);
  w.SetTimeFormat(tfMillisecond);
  w.SetPosition(25);  // 200 samples at 8000 Hz
  ASSERT_EQ(w.ReadData(&b, 1), 1);
  EXPECT_EQ(static_cast<uint8_t>(b), 200);
  w.CloseFile();
  EXPECT_FALSE(w.IsOpen());
  // Closing rewinds: the position is 0 again although reading had gone on to sample 201.
  EXPECT_EQ(w.GetPosition(), 0);
}

TEST(WaveTest, CutListLeavesRangesOut) {
  TTempDir dir;
  TMMWave w;
  w.SetFileName(Counting8(dir));
  TMMCutList cuts;
  TMMCutRange cut;
  // The cut takes out samples 100 to 199. What stays is 0 to 99 and 200 to 999, together 900
  // samples.
  cut.Start = 100;
  cut.Length = 100;
  ASSERT_TRUE(cuts.AddRange(cut));
  w.SetCutList(&cuts);
  ASSERT_EQ(w.Ranges().Count(), 2);
  EXPECT_EQ(w.Ranges().GetItem(0).Start, 0);
  EXPECT_EQ(w.Ranges().GetItem(0).Length, 100);
  EXPECT_EQ(w.Ranges().GetItem(1).Start, 200);
  EXPECT_EQ(w.Ranges().GetItem(1).Length, 800);
  EXPECT_EQ(w.GetLengthSamples(), 900);
  w.OpenFile();
  // 33 does not divide 100, so the fourth read starts at byte 99, one byte before the join of the
  // two ranges.
  const std::string got = ReadToEnd(w, 33);
  ASSERT_EQ(got.size(), 900u);
  for (int i = 0; i < 900; ++i) {
    const int expected = i < 100 ? i : i + 100;
    ASSERT_EQ(static_cast<uint8_t>(got[static_cast<size_t>(i)]), expected & 0xFF) << i;
  }
  // A position inside the second range reads from the right byte.
  w.SetPosition(150);
  char b;
  ASSERT_EQ(w.ReadData(&b, 1), 1);
  EXPECT_EQ(static_cast<uint8_t>(b), 250);
  w.CloseFile();

  // A cut over the start moves the first range past it; one over everything leaves an
  // empty range.
  cuts.Clear();
  cut.Start = 0;
  cut.Length = 50;
  cuts.Add(cut);
  // The list was changed after it was handed over, so it is set again before the ranges are
  // checked.
  w.SetCutList(&cuts);
  ASSERT_EQ(w.Ranges().Count(), 1);
  EXPECT_EQ(w.Ranges().GetItem(0).Start, 50);
  EXPECT_EQ(w.Ranges().GetItem(0).Length, 950);
  cuts.Clear();
  cut.Length = 1000;
  cuts.Add(cut);
  w.SetCutList(&cuts);
  // Even with everything cut, one range remains; code that walks the ranges finds an entry of
  // length 0 and not an empty list.
  ASSERT_EQ(w.Ranges().Count(), 1);
  EXPECT_EQ(w.Ranges().GetItem(0).Length, 0);
  EXPECT_EQ(w.GetLengthSamples(), 0);
}

TEST(WaveTest, CutListRules) {
  TMMCutList l;
  auto range = [](int32_t s, int32_t n) {
    TMMCutRange r;
    r.Start = s;
    r.Length = n;
    return r;
  };
  // On an empty list the answer is -1, not index 0.
  EXPECT_EQ(l.FindInsertIndex(5), -1);
  EXPECT_TRUE(l.AddRange(range(100, 50)));
  EXPECT_TRUE(l.AddRange(range(300, 10)));
  EXPECT_FALSE(l.AddRange(range(120, 5)));  // starts inside a held range
  // AddRange judges a new range by its start: 90 lies in no held range, so 90 to 109 is accepted
  // although it runs into the one at 100. The list stays sorted by start.
  EXPECT_TRUE(l.AddRange(range(90, 20)));   // starts before one, overlaps it
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.GetItem(0).Start, 90);
  EXPECT_EQ(l.GetItem(1).Start, 100);
  EXPECT_EQ(l.FindInsertIndex(400), 3);
  // For a start equal to a held one the index is the place after it: with starts 90, 100 and 300,
  // 100 gives 2.
  EXPECT_EQ(l.FindInsertIndex(100), 2);
  // A range ends before Start + Length: 100 with length 50 holds 149 but not 150.
  EXPECT_EQ(l.FindRange(149), 1);
  EXPECT_EQ(l.FindRange(150), -1);
  EXPECT_TRUE(l.IsFree(200));
  int changes = 0, changing = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  l.OnChanging = [&](TObject*) { ++changing; };
  // Changes between BeginUpdate and EndUpdate are reported together, so two additions give one
  // OnChanging and one OnChange.
  l.BeginUpdate();
  l.Add(range(500, 1));
  l.Add(range(600, 1));
  l.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changing, 1);
  // The list now holds 5 ranges, so 5 is the first index past the end.
  for (int bad : {-1, 5}) {
    try {
      l.GetItem(bad);
      ADD_FAILURE();
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  EXPECT_THROW(l.Insert(6, range(1, 1)), EListError);
  // The capacity may not fall below the 5 ranges held.
  EXPECT_THROW(l.SetCapacity(2), EListError);
  EXPECT_THROW(l.SetCount(TMMCutList::MaxCount + 1), EListError);
  TMMCutList copy;
  copy.AssignList(&l);
  EXPECT_EQ(copy.Count(), 5);
  copy.AssignList(nullptr);
  EXPECT_EQ(copy.Count(), 0);
}

TEST(WaveTest, FileCutShortEndsWithOneBlockOfSilence) {
  TTempDir dir;
  const std::string path = dir / "short.wav";
  const std::string file = Riff(PcmFmt(16, 2, 44100) + Chunk("data", Pattern(4000, 1)));
  WriteFile(path, file);
  TMMWave w;
  w.SetFileName(path);
  // The file shrinks after it was parsed, so the wave still expects 4000 data bytes while 3000 are
  // left.
  std::filesystem::resize_file(path, file.size() - 1000);
  w.OpenFile();
  std::vector<char> buf(4000, 'x');
  EXPECT_EQ(w.ReadData(buf.data(), 4000), 3000);
  // The 4 bytes are one block of 16-bit stereo, given as zeros. The position then jumps to sample
  // 1000, the end by the parsed length, so the next read returns -1.
  EXPECT_EQ(w.ReadData(buf.data(), 4000), 4);  // the data ran out before the length did
  EXPECT_EQ(std::string(buf.data(), 4), std::string(4, '\0'));
  EXPECT_EQ(w.GetPosition(), 1000);
  EXPECT_EQ(w.ReadData(buf.data(), 4000), -1);
}

TEST(WaveTest, CreateWriteAndCloseGiveAParsedFile) {
  TTempDir dir;
  TMMWave w;
  TSpyObserver spy(w);
  const WAVEFORMATEX f = MakePCMFormat(16, 2, 44100);
  // CreateFile has to replace what is there; leftover text would spoil the checks of the finished
  // file.
  WriteFile(dir / "new.wav", "old content");
  w.CreateFile(dir / "new.wav", &f);
  EXPECT_EQ(spy.count, 1);
  EXPECT_EQ(w.FileName(), dir / "new.wav");
  ASSERT_NE(w.GetWaveFormat(), nullptr);
  const std::string data = Pattern(8820);
  // 4410 bytes are 1102.5 blocks, so the first write ends in the middle of a sample pair. The
  // second completes it, and the count is 8820 / 4 = 2205.
  EXPECT_EQ(w.Write(data.data(), 4410), 4410);
  EXPECT_EQ(w.Write(data.data() + 4410, 4410), 4410);
  EXPECT_EQ(w.DataSize(), 2205);
  w.CloseFile();
  // The reported size has to include what closing adds behind the data.
  EXPECT_EQ(w.FileSize(), static_cast<int32_t>(ReadFile(dir / "new.wav").size()));
  EXPECT_EQ(Soxi("-s", dir / "new.wav"), "2205");
  EXPECT_EQ(SoxRaw(dir / "new.wav"), data);
  // The finished file plays back.
  w.OpenFile();
  EXPECT_EQ(ReadToEnd(w, 1000), data);
  w.CloseFile();
  // Setting its name again changes nothing.
  w.SetFileName(dir / "new.wav");
  EXPECT_EQ(spy.count, 1);
}

// A file that cannot be finished (its trailer finds no room) is an error, and its
// header still describes the data it holds.
TEST(WaveTest, CloseReportsAFinishThatFails) {
  struct Case {
    const char* what;
    int bits;
    size_t bytes;  // data written; the file may hold no more than its header and these
  } cases[] = {{"no room for the fact chunk", 16, 8820}, {"no room for the pad byte", 8, 4411}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    TMMWave w;
    const WAVEFORMATEX f = MakePCMFormat(c.bits, 1, 44100);
    w.CreateFile(dir / "full.wav", &f);
    const std::string data = Pattern(c.bytes);
    ASSERT_EQ(w.Write(data.data(), static_cast<int32_t>(c.bytes)), static_cast<int32_t>(c.bytes));
    std::string raised;
    {
      // The header takes 46 bytes, because its fmt chunk has 18 bytes instead of 16. The limit
      // therefore ends exactly at the last data byte, and the inner scope lifts it before the file
      // is examined.
      TFileSizeLimit limit(46 + c.bytes);
      ASSERT_TRUE(limit.Set());
      try {
        w.CloseFile();
      } catch (const EMMWaveError& e) {
        raised = e.Message();
      }
    }
    EXPECT_EQ(raised, "Error writing wave file");
    EXPECT_FALSE(w.IsOpen());
    EXPECT_NO_THROW(w.CloseFile());  // already closed
    const std::string b = ReadFile(dir / "full.wav");
    ASSERT_EQ(b.size(), 46 + c.bytes);
    // The RIFF size at offset 4 counts the file without its first 8 bytes; the size at offset 42
    // counts the data alone.
    EXPECT_EQ(GetLE32(b, 4), b.size() - 8);
    EXPECT_EQ(GetLE32(b, 42), c.bytes);
    EXPECT_EQ(w.FileSize(), static_cast<int32_t>(b.size()));
    EXPECT_EQ(Soxi("-s", dir / "full.wav"), std::to_string(c.bytes * 8 / c.bits));
    EXPECT_EQ(SoxRaw(dir / "full.wav"), data);
  }
}

TEST(WaveTest, CreateRefusesBadPaths) {
  TTempDir dir;
  TMMWave w;
  const WAVEFORMATEX f = MakePCMFormat(16, 2, 44100);
  const struct {
    std::string Name;
    int Error;
  } cases[] = {{dir / "no/such/dir.wav", ENOENT}, {dir / std::string(5000, 'n'), ENAMETOOLONG}};
  // One path has a missing folder, the other a name component too long for the file system, so two
  // different system errors must reach the message.
  for (const auto& c : cases) {
    try {
      w.CreateFile(c.Name, &f);
      ADD_FAILURE() << "created";
    } catch (const EMMWaveError& e) {
      // The file and the system's reason follow the fixed text.
      EXPECT_EQ(e.Message(),
                "Unable to create wave file '" + c.Name + "': " + std::strerror(c.Error));
    }
  }
  EXPECT_EQ(w.GetWaveFormat(), nullptr);
  w.CreateFile("", &f);  // nothing happens
  w.CreateFile(dir / "x.wav", nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
  // Without a created file a write returns -1 and does not raise.
  EXPECT_EQ(w.Write("abcd", 4), -1);
}

TEST(WaveTest, AssignCopiesFileAndSettings) {
  TTempDir dir;
  TMMWave src;
  src.SetFileName(OneSecondCd(dir));
  src.SetTimeFormat(tfMillisecond);
  src.SetIOBufferSize(65536);
  TMMWave dst;
  TSpyObserver spy(dst);
  dst.Assign(&src);
  // Name, time format and buffer size arrive together, yet the observer hears of one change.
  // Assigning null clears the wave and counts as another.
  EXPECT_EQ(spy.count, 1);
  EXPECT_EQ(dst.FileName(), src.FileName());
  EXPECT_EQ(dst.TimeFormat(), tfMillisecond);
  EXPECT_EQ(dst.IOBufferSize(), 65536);
  EXPECT_EQ(dst.DataSize(), 1000);

  dst.Assign(nullptr);
  EXPECT_EQ(dst.FileName(), "");
  EXPECT_EQ(dst.GetWaveFormat(), nullptr);
  EXPECT_EQ(spy.count, 2);
}

namespace {
// The using-declaration makes CreateFromFormat callable from the test, which needs a wave that has
// a format but no file name.
class TFormatWave : public TMMWave {
 public:
  using TMMWave::CreateFromFormat;
};
}  // namespace

TEST(WaveTest, AssignOfAFormatWithoutNameMakesNoFile) {
  TTempDir dir;
  TFormatWave src;
  const WAVEFORMATEX f = MakePCMFormat(8, 1, 22050);
  src.CreateFromFormat(&f);
  ASSERT_NE(src.GetWaveFormat(), nullptr);
  TMMWave dst;
  TSpyObserver spy(dst);
  dst.Assign(&src);
  EXPECT_EQ(spy.count, 1);
  ASSERT_NE(dst.GetWaveFormat(), nullptr);
  EXPECT_EQ(dst.SampleRate(), 22050);
  EXPECT_EQ(dst.FileName(), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(WaveTest, PositionIsReadWhileAnotherThreadWrites) {
  TTempDir dir;
  TMMWave w;
  const WAVEFORMATEX f = MakePCMFormat(16, 2, 44100);
  w.CreateFile(dir / "t.wav", &f);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const std::string block = Pattern(4096);
    // 4096 bytes are 1024 samples of 4 bytes, hence the final count of 200 * 1024.
    for (int i = 0; i < 200; ++i) w.Write(block.data(), 4096);
    done = true;
  });
  int32_t last = 0;
  while (!done) {
    const int32_t now = w.DataSize();
    // The count seen from this thread may lag behind the writer but must not go back.
    EXPECT_GE(now, last);
    last = now;
    (void)w.GetPosition();
  }
  // The loop can end without having seen the last value, so the exact size is checked after the
  // join.
  writer.join();
  EXPECT_EQ(w.DataSize(), 200 * 1024);
  w.CloseFile();
}
