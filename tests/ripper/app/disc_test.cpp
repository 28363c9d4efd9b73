// The disc page's arithmetic without widgets: the track list's rows, the estimate and the
// disk-space line (also under a German locale), the cdplayer.ini names read back with a
// bound and written without forged lines (judged by Python's configparser), the album and
// genre of CDDB text, and the progress page's tick arithmetic and play index.
#include "ripper/app/disc.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cdda/msf.h"
#include "platform/mm/mmio.h"
#include "platform/win/profile.h"
#include "ripper/app/progress.h"
#include "ripper/cd/cddb.h"
#include "tests/support/tempdir.h"

namespace {

// Feeds fixed values to the functions behind the disc page and the progress page and compares the
// texts and numbers they return. Lengths go in packed, with minutes in the low byte, then seconds,
// then frames. Size texts made for a row are parsed back for the estimate, so writing and reading
// have to agree whatever the locale. The cdplayer.ini tests work on real files in a temporary
// folder. Some tests replace process-wide state such as the disk space function, the locale or
// PATH, which later tests would see if it were not reset at the end.
uint32_t Packed(int Minutes, int Seconds, int Frames) {
  return static_cast<uint32_t>(Minutes) | static_cast<uint32_t>(Seconds) << 8 |
         static_cast<uint32_t>(Frames) << 16;
}

TEST(TrackRowTest, RowsShowCaptionNumberLengthAndSize) {
  struct {
    // 0-based, while the caption and the number show one more: index 8 gives "Song 09" and "09".
    int Index;
    uint32_t Length;
    // Whole seconds only, the frames are dropped: 4:35.12 shows as 04:35.
    const char* Length_;
    // Units of 1048576 bytes at 2352 bytes a frame, padded to five characters. 4:35.12 is 275 * 75
    // + 12 = 20637 frames, 48538224 bytes, 46.29 MB.
    const char* Size;
  } cases[] = {
      {0, Packed(4, 35, 12), "04:35", "46.29 MB"},
      {8, Packed(0, 2, 0), "00:02", " 0.34 MB"},
      // Over an hour the minutes go on counting.
      {98, Packed(62, 3, 0), "62:03", "626.31 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    const disc::TTrackRow r = disc::MakeTrackRow(c.Index, c.Length, true);
    char caption[32], number[16];
    std::snprintf(caption, sizeof caption, "Song %02d", c.Index + 1);
    std::snprintf(number, sizeof number, "%02d", c.Index + 1);
    EXPECT_EQ(r.Caption, caption);
    EXPECT_EQ(r.Number, number);
    EXPECT_EQ(r.Length, c.Length_);
    EXPECT_EQ(r.Size, c.Size);
  }
  // With true the frames are appended. Unlike the row's length, this text splits off the hours, so
  // 62 minutes become 1:02.
  EXPECT_EQ(disc::FormatDiscTime(Packed(4, 35, 12), true), "0:04:35.12");
  EXPECT_EQ(disc::FormatDiscTime(Packed(62, 3, 0), false), "1:02:03");
}

TEST(EstimateTest, CheckedSizesGiveThousandthsOfTheCompressedSize) {
  // The expected values fit a divisor of 8.8: 4.50 / 8.8 = 0.511, so 511 thousandths, and 48.50 /
  // 8.8 = 5.511, so 5511.
  EXPECT_EQ(disc::EstimateThousandths({"  4.50 MB"}), 511);
  EXPECT_EQ(disc::EstimateThousandths({"  4.50 MB", " 44.00 MB"}), 5511);
  EXPECT_EQ(disc::EstimateThousandths({}), 0);
  // Text that is not a number counts 0.
  EXPECT_EQ(disc::EstimateThousandths({"abc MB", "", "4,50 MB"}), 0);
  EXPECT_DOUBLE_EQ(disc::ParseFileSizeMB(" 12.25 MB"), 12.25);
}

TEST(EstimateTest, TheDiskSpaceLineTurnsBoldWhenTheEstimateDoesNotFit) {
  // The free space is padded to seven characters: 1234.50 fills them, while 0.25 below gets three
  // more blanks in front. 511 thousandths are written as 0.51MB.
  disc::TDiskSpaceLine ok = disc::DiskSpaceLine(1234.5, 511);
  EXPECT_EQ(ok.Text, "Diskspace Free: 1234.50MB (estimated compressed size: 0.51MB)");
  EXPECT_FALSE(ok.Short);
  disc::TDiskSpaceLine shortOf = disc::DiskSpaceLine(0.25, 511);
  EXPECT_EQ(shortOf.Text,
            "Diskspace Free:    0.25MB (estimated compressed size: 0.51MB) *NOT ENOUGH FREE*");
  EXPECT_TRUE(shortOf.Short);
  EXPECT_TRUE(disc::DiskSpaceLine(0.511, 511).Short) << "no room left is not enough";
}

TEST(EstimateTest, FreeSpaceIsAskedOfTheNearestExistingFolder) {
  testsupport::TTempDir dir;
  std::string asked;
  // The fake notes which folder it was asked about and reports 3 MB in bytes.
  SetDiskFreeSpaceFunc([&](const std::string& Directory, uint64_t& Free) {
    asked = Directory;
    Free = 3 * 1024 * 1024;
    return true;
  });
  // None of the three folders exists, so the question has to climb to the temporary folder itself.
  EXPECT_DOUBLE_EQ(disc::FreeMegabytes(dir / "not/yet/made"), 3.0);
  EXPECT_EQ(asked, dir.Path());
  // A query that fails counts as no free space.
  SetDiskFreeSpaceFunc([](const std::string&, uint64_t&) { return false; });
  EXPECT_DOUBLE_EQ(disc::FreeMegabytes(dir.Path()), 0.0);
  // The first fake held a reference to a local variable, so no fake may stay installed after the
  // test.
  SetDiskFreeSpaceFunc({});
}

// Makes de_DE.UTF-8 in a folder of the test when the machine has its sources; empty when
// it cannot be made.
std::string MakeGermanLocale(const testsupport::TTempDir& Dir) {
  // A successful call has already switched the whole process to the locale, so the caller has to
  // switch it back.
  if (setlocale(LC_ALL, "de_DE.UTF-8")) return "de_DE.UTF-8";
  QProcess p;
  p.start("/usr/bin/localedef",
          {"-i", "de_DE", "-f", "UTF-8", QString::fromStdString(Dir / "de_DE.UTF-8")});
  // localedef exits with 1 when it only had warnings and still wrote its output, so only higher
  // codes are failures.
  if (!p.waitForFinished(60000) || p.exitCode() > 1) return {};
  // The C library looks for locales in this folder, so it must be set before setlocale is tried
  // again.
  setenv("LOCPATH", Dir.Path().c_str(), 1);
  return setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

TEST(EstimateTest, SizesWriteAndParseBackUnderAGermanLocale) {
  testsupport::TTempDir dir;
  if (MakeGermanLocale(dir).empty()) GTEST_SKIP() << "de_DE.UTF-8 cannot be made here";
  char probe[16];
  // Shows that printf really writes a comma now; without that the checks below would prove
  // nothing.
  std::snprintf(probe, sizeof probe, "%.2f", 4.5);
  EXPECT_STREQ(probe, "4,50") << "the locale's decimal comma is in force";
  // 4.50 MB: 2006 frames hold 4.4994 MB.
  const disc::TTrackRow r = disc::MakeTrackRow(0, FramesToMSF(2006), true);
  EXPECT_EQ(r.Size, " 4.50 MB");
  EXPECT_EQ(disc::EstimateThousandths({r.Size}), 511);
  EXPECT_EQ(disc::DiskSpaceLine(1.5, 511).Text,
            "Diskspace Free:    1.50MB (estimated compressed size: 0.51MB)");
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
}

TEST(CDDBNamesTest, AlbumAndGenreFromCDDBText) {
  // The album is what follows " / ", trimmed. Without the separator, or with only blanks after it,
  // the result is UNKNOWN.
  EXPECT_EQ(disc::SplitAlbumTitle("The Band / Greatest Hits "), "Greatest Hits");
  EXPECT_EQ(disc::SplitAlbumTitle("No separator here"), "UNKNOWN");
  EXPECT_EQ(disc::SplitAlbumTitle("Band /   "), "UNKNOWN");
  // The slash without blanks does not split the title; it and the colon become underscores, and
  // nothing is left of the final question mark.
  EXPECT_EQ(disc::SplitAlbumTitle("Band / A/B: C?"), "A_B_ C");
  // The category is matched without regard to case: FOLK gives Pop-Folk, and Rock comes back in
  // lower case. Others, such as blues and data, pass through unchanged.
  const std::pair<const char*, const char*> genres[] = {{"misc", "Other"},     {"FOLK", "Pop-Folk"},
                                                        {"newage", "New Age"}, {"blues", "blues"},
                                                        {"Rock", "rock"},      {"data", "data"}};
  for (const auto& [category, genre] : genres) EXPECT_EQ(disc::GenreForCategory(category), genre);
  TMMCDDBMatch m{"rock", "Band / Album", "Album", "Band", "0a0b0c0d"};
  // The line puts the category in brackets and the next three values after it; the fifth is not
  // shown.
  EXPECT_EQ(disc::MatchLine(m), "[rock] Band / Album Album Band");
}

std::string ReadAll(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The sections of an INI file as configparser reads them (keys in lower case).
QJsonObject ConfigParser(const std::string& File) {
  QProcess p;
  // In strict mode a repeated section or key is an error, so a forged duplicate makes Python exit
  // with a code other than 0 and fails the check below. Without interpolation a percent sign is
  // plain text.
  p.start("/usr/bin/python3", {"-c",
                               "import configparser,json,sys\n"
                               "c=configparser.RawConfigParser(strict=True,interpolation=None)\n"
                               "c.read(sys.argv[1],encoding='cp1252')\n"
                               "print(json.dumps({s:dict(c.items(s)) for s in c.sections()}))\n",
                               QString::fromStdString(File)});
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

TEST(CDPlayerIniTest, ARecordIsWrittenWithoutForgedLinesAndReadsBack) {
  testsupport::TTempDir dir;
  const std::string file = dir / "cdplayer.ini";
  TIniFile ini(file);
  // The artist written below contains "[1234]" after a line break. If that opened a section, it
  // would collide with this one.
  ini.WriteString("1234", "artist", "Other disc");
  // The length 6 is given for the third title because the literal would otherwise end at its zero
  // byte.
  const std::vector<std::string> tracks = {"One\nnumtracks=99", "Two\r\n[FFFF]\r\nx=1",
                                           std::string("Th\0ree", 6), std::string(1000, 'x')};
  ini.WriteSection("2A3B4C", disc::CDPlayerIniValues("Band\n[1234]", "Band / Album\nartist=Forged",
                                                     tracks, "rock"));
  const QJsonObject sections = ConfigParser(file);
  ASSERT_EQ(sections.keys(), QStringList({"1234", "2A3B4C"})) << ReadAll(file);
  EXPECT_EQ(sections["1234"].toObject()["artist"].toString(), "Other disc");
  const QJsonObject s = sections["2A3B4C"].toObject();
  // Six fixed keys and one for each of the four tracks; a title's "numtracks=99" or "x=1" may not
  // turn into a key. QJsonObject returns keys sorted, hence this order.
  EXPECT_EQ(s.keys(), QStringList({"0", "1", "2", "3", "artist", "genre", "numplay", "numtracks",
                                   "order", "title"}));
  EXPECT_EQ(s["artist"].toString(), "Band [1234]");
  // The title passes through the album splitting first, so its line break and equals sign become
  // underscores, where the artist gets a blank.
  EXPECT_EQ(s["title"].toString(), "Album_artist_Forged");
  EXPECT_EQ(s["numtracks"].toString(), "4");
  EXPECT_EQ(s["numplay"].toString(), "4");
  EXPECT_EQ(s["order"].toString(), "0 1 2 3");
  EXPECT_EQ(s["genre"].toString(), "rock");
  EXPECT_EQ(s["0"].toString(), "One numtracks=99");
  // CR and LF each become one blank, so a CRLF leaves two. The zero byte in the next title becomes
  // a blank as well.
  EXPECT_EQ(s["1"].toString(), "Two  [FFFF]  x=1");
  EXPECT_EQ(s["2"].toString(), "Th ree");
  EXPECT_EQ(s["3"].toString().size(), 1000);

  disc::TIniNames names;
  // The section is found although it is asked for in lower case. The file names four tracks, but
  // the limit of 2 rows wins.
  ASSERT_TRUE(disc::ReadCDPlayerNames(file, "2a3b4c", 2, names));
  EXPECT_EQ(names.Artist, "Band [1234]");
  EXPECT_EQ(names.Album, "Album_artist_Forged");
  EXPECT_EQ(names.Genre, "rock");
  ASSERT_EQ(names.Captions.size(), 2u) << "only the rows the list has";
}

TEST(CDPlayerIniTest, MissingKeysTakeTheirDefaultsAndNumtracksIsBounded) {
  testsupport::TTempDir dir;
  const std::string file = dir / "cdplayer.ini";
  std::ofstream(file) << "[ABC]\r\nnumtracks=3\r\n0=First\r\n2=Third\r\n"
                      << "[HUGE]\r\nnumtracks=1000000000\r\n"
                      << "[WORD]\r\nnumtracks=lots\r\n";
  disc::TIniNames names;
  ASSERT_TRUE(disc::ReadCDPlayerNames(file, "abc", 3, names));
  EXPECT_EQ(names.Artist, "UNKNOWN");
  EXPECT_EQ(names.Album, "UNKNOWN");
  EXPECT_EQ(names.Genre, "rock");
  using C = std::vector<std::pair<int, std::string>>;
  // Each pair holds a 0-based row and its name. Key 1 is absent from the file, so row 1 gets the
  // default "Song 02".
  EXPECT_EQ(names.Captions, (C{{0, "First"}, {1, "Song 02"}, {2, "Third"}}));
  // The billion tracks claimed by the file are cut to the 99 rows given, so the count cannot drive
  // the loop or the memory.
  ASSERT_TRUE(disc::ReadCDPlayerNames(file, "HUGE", 99, names));
  EXPECT_EQ(names.Captions.size(), 99u);
  // A count that is no number means no captions, yet the call succeeds because the section exists.
  ASSERT_TRUE(disc::ReadCDPlayerNames(file, "WORD", 5, names));
  EXPECT_TRUE(names.Captions.empty());
  EXPECT_FALSE(disc::ReadCDPlayerNames(file, "NONE", 5, names));
  EXPECT_FALSE(disc::ReadCDPlayerNames(dir / "missing.ini", "ABC", 5, names));
}

// Times are counted in days, so a second is this fraction of one.
constexpr double kSecond = 1.0 / 86400;

TEST(ProgressTickTest, FramesSpeedTimesAndTheEncodingGauge) {
  const double start = 46000.5;
  struct {
    // Frames done are Sector less CopyStart, 1300 - 1000 = 300. A sector before the start counts
    // as 0, as the last case with 500 shows.
    int32_t Sector, CopyStart, Maximum;
    double Elapsed;  // seconds since the track started
    // Whole days are dropped from the display: 90000 seconds are 25 hours and show as 01:00:00.
    double Batch;    // seconds since the batch started
    int Mode;
    const char* Frames;
    // Single speed is 75 frames a second, so 300 frames in one second are 4.0x. With no time
    // elapsed the speed is 0.0x instead of a division by zero.
    const char* Speed;
    const char* Track;
    const char* BatchTime;
    // The share of frames done in percent, 300 of 1000 giving 30. It is 0 for a maximum of 0, and
    // -1 in the case with mode 2.
    int32_t Encode;
  } cases[] = {
      {1300, 1000, 1000, 1.0, 1.0, 0, "300/1000 Frames", "Speed: 4.0x", "00:00:01", "00:00:01", 30},
      {1250, 1000, 1000, 3723, 3723, 0, "250/1000 Frames", "Speed: 0.0x", "01:02:03", "01:02:03",
       25},
      {1075, 1000, 0, 1.0, 90000, 0, "75/0 Frames", "Speed: 1.0x", "00:00:01", "01:00:00", 0},
      {500, 1000, 200, 0.0, 0.0, 2, "0/200 Frames", "Speed: 0.0x", "00:00:00", "00:00:00", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Frames);
    const double now = start + c.Batch * kSecond;
    const progress::TRipTick t = progress::RipTick(c.Sector, c.CopyStart, c.Maximum, now,
                                                   now - c.Elapsed * kSecond, start, c.Mode);
    EXPECT_EQ(t.FramesText, c.Frames);
    EXPECT_EQ(t.SpeedText, c.Speed);
    EXPECT_EQ(t.ElapsedTrack, std::string("Elapsed Track Time: ") + c.Track);
    EXPECT_EQ(t.ElapsedBatch, std::string("Elapsed Batch Time: ") + c.BatchTime);
    EXPECT_EQ(t.EncodePercent, c.Encode);
  }
}

TEST(ProgressTickTest, EncodingPercentAndThePlayedEntry) {
  EXPECT_EQ(progress::EncodePercent(50, 200), 25);
  EXPECT_EQ(progress::EncodePercent(50, 0), 0);
  EXPECT_EQ(progress::EncodePercent(-1, 200), 0);
  EXPECT_EQ(progress::EncodePercent(300, 200), 100);
  // The current track is 1-based, the table 0-based.
  EXPECT_EQ(progress::PlayIndex(3, 10), 2);
  // Numbers outside the table go to its nearest entry: 0 and -4 to the first, 12 to index 9 of
  // ten.
  EXPECT_EQ(progress::PlayIndex(0, 10), 0);
  EXPECT_EQ(progress::PlayIndex(-4, 10), 0);
  EXPECT_EQ(progress::PlayIndex(12, 10), 9);
  // An empty table has no nearest entry, so the result is -1 and must not be used as an index.
  EXPECT_EQ(progress::PlayIndex(1, 0), -1);
}

TEST(LauncherProgramsTest, TheFirstInstalledProgramOnThePathIsFound) {
  testsupport::TTempDir dir;
  const std::string exe = dir / "pavucontrol-qt";
  std::ofstream(exe) << "#!/bin/sh\n";
  chmod(exe.c_str(), 0755);
  // It lies on the path too but has no execute permission, so the search has to pass over it.
  std::ofstream(dir / "pavucontrol") << "not executable\n";
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // The path is this one folder, so programs installed on the machine cannot be found instead.
  setenv("PATH", dir.Path().c_str(), 1);
  EXPECT_EQ(progress::FindProgram(progress::VolumeControlPrograms()), exe);
  EXPECT_EQ(progress::FindProgram(progress::CDPlayerPrograms()), "");
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
