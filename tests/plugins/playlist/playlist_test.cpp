// The playlist table and its operations, without the editor window.
#include "plugins/playlist/playlist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/userinterface.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

using namespace playlist;

namespace {

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary);
  out << Bytes;
}

// Puts Path into the table as it stands (its file need not exist).
void Put(const std::string& Path) { ASSERT_TRUE(add_playlist_file(Path)); }

// Goes by EntryCount, so what lies in the table behind the last entry is not seen.
std::vector<std::string> Paths() {
  std::vector<std::string> p;
  for (int i = 0; i < EntryCount(); ++i) p.emplace_back(PlaylistTable[i].Path);
  return p;
}

// The table, the options and the user interface are global, so each test starts with an empty
// table and default options. Boxes go to a scripted interface that records them, and its pointer
// is taken back before the fixture dies.
class PlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetUserInterface(&FUi);
    ClearTable();
    Options() = TOptions();
  }
  void TearDown() override {
    ClearTable();
    ui::SetUserInterface(nullptr);
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> t;
    for (const auto& c : FUi.Calls())
      if (c.Kind == ui::TScriptedUserInterface::TKind::MessageBox) t.push_back(c.Text);
    return t;
  }
  ui::TScriptedUserInterface FUi;
  testsupport::TTempDir FDir;
};

TEST_F(PlaylistTest, SavedFilesMatchTheFormatsByteForByte) {
  // One path for each way the drive and the folder can be written: drive with backslashes, a bare
  // name, no drive, and drive with forward slashes.
  const std::vector<std::string> entries = {"C:\\music\\song.mp3", "song.mp3", "/home/u/m/a.mp3",
                                            "d:/mix/b.mp2"};
  struct TCase {
    const char* Name;
    TOptions Opt;
    TPlaylistFormat Format;
    const char* Expected;
  };
  // By default only the drive goes: d:/mix/b.mp2 becomes /mix/b.mp2. No path leaves b.mp2, and
  // keeping the drive overrules that. The RAM format puts FILE: before whatever the options leave.
  const TCase cases[] = {
      {"m3u none",
       {false, false, false},
       TPlaylistFormat::M3U,
       "\\music\\song.mp3\nsong.mp3\n/home/u/m/a.mp3\n/mix/b.mp2\n"},
      {"m3u drive",
       {false, true, false},
       TPlaylistFormat::M3U,
       "C:\\music\\song.mp3\nsong.mp3\n/home/u/m/a.mp3\nd:/mix/b.mp2\n"},
      {"m3u no path",
       {false, false, true},
       TPlaylistFormat::M3U,
       "song.mp3\nsong.mp3\na.mp3\nb.mp2\n"},
      {"m3u drive wins over no path",
       {false, true, true},
       TPlaylistFormat::M3U,
       "C:\\music\\song.mp3\nsong.mp3\n/home/u/m/a.mp3\nd:/mix/b.mp2\n"},
      {"ram none",
       {false, false, false},
       TPlaylistFormat::RAM,
       "FILE:\\music\\song.mp3\nFILE:song.mp3\nFILE:/home/u/m/a.mp3\nFILE:/mix/b.mp2\n"},
      {"ram drive",
       {false, true, false},
       TPlaylistFormat::RAM,
       "FILE:C:\\music\\song.mp3\nFILE:song.mp3\nFILE:/home/u/m/a.mp3\nFILE:d:/mix/b.mp2\n"},
      {"ram no path",
       {false, false, true},
       TPlaylistFormat::RAM,
       "FILE:song.mp3\nFILE:song.mp3\nFILE:a.mp3\nFILE:b.mp2\n"},
  };
  for (const std::string& e : entries) Put(e);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string expected = FDir / (std::string("expected-") + c.Name);
    const std::string saved = FDir / (std::string("saved-") + c.Name);
    WriteFile(expected, c.Expected);
    // The table stays as it is through all cases. Options act on the written text only, so one
    // save must not change what the next one reads.
    Options() = c.Opt;
    ASSERT_TRUE(save_playlist(saved, c.Format));
    EXPECT_EQ(ReadFile(saved), ReadFile(expected));
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PlaylistTest, SaveToAFolderThatIsNotThereSaysSo) {
  Put("/a.mp3");
  EXPECT_FALSE(save_playlist(FDir / "none/list.m3u", TPlaylistFormat::M3U));
  ASSERT_EQ(FUi.Calls().size(), 1u);
  EXPECT_EQ(FUi.Calls()[0].Text, "Can't open playlist file");
  EXPECT_EQ(FUi.Calls()[0].Caption, "VELLOR Error");
  // No editor window exists in these tests, so the box has no owner.
  EXPECT_EQ(FUi.Calls()[0].Owner, 0u);
}

TEST_F(PlaylistTest, The1024thEntryIsTakenAndThe1025thRefusedOnce) {
  // Takes rows 0 to 1022, which leaves exactly one free, row 1023.
  for (int i = 0; i < 1023; ++i) Put("/m/" + std::to_string(i) + ".mp3");
  EXPECT_TRUE(add_playlist_file("/m/last.mp3"));
  EXPECT_FALSE(add_playlist_file("/m/over.mp3"));
  EXPECT_EQ(EntryCount(), 1024);
  EXPECT_STREQ(PlaylistTable[1023].Path, "/m/last.mp3");
  // The entry that fills the table brings no box; only the one that finds no room does.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Entry limit reached"});
}

TEST_F(PlaylistTest, ATreeOf1100FilesFillsTheTableWithOneBox) {
  namespace fs = std::filesystem;
  // 11 folders of 100 files make 1100, and the odd numbers lie one level deeper, so the limit is
  // reached in the middle of the walk.
  for (int d = 0; d < 11; ++d) {
    const std::string sub = FDir / ("d" + std::to_string(d));
    fs::create_directories(sub + "/deeper");
    for (int i = 0; i < 100; ++i)
      WriteFile(sub + (i % 2 ? "/deeper/" : "/") + std::to_string(i) + ".mp3", "x");
  }
  WriteFile(FDir / "d0/skip.ram", "x");
  WriteFile(FDir / "d0/.hidden.mp3", "x");
  Options().InclSubdirs = true;
  EXPECT_FALSE(add_directory_files(FDir.Path(), TListKind::MPEG));
  EXPECT_EQ(EntryCount(), 1024);
  // Each file holds a single byte, so the total equals the count and shows that files beyond the
  // limit were not added to it.
  EXPECT_EQ(TotalBytes(), 1024);
  // 76 files find no room, yet the user is told once.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Entry limit reached"});
  for (const std::string& p : Paths()) EXPECT_EQ(p.find("/."), std::string::npos) << p;
}

TEST_F(PlaylistTest, TreeWalkTakesTheKindAndDoesNotFollowFolderLinks) {
  namespace fs = std::filesystem;
  fs::create_directories(FDir / "a/b");
  WriteFile(FDir / "a/one.mp3", "1");
  WriteFile(FDir / "a/b/two.MP2", "22");
  WriteFile(FDir / "a/b/three.ra", "333");
  WriteFile(FDir / "a/b/list.ram", "4444");
  // Only the last extension counts, so a name with .mp3 in its middle is left out.
  WriteFile(FDir / "a/b/not.mp3.txt", "x");
  // Points back to a folder above itself. A walk that followed it would meet the same files again
  // and again.
  fs::create_directory_symlink(FDir / "a", FDir / "a/b/loop");
  EXPECT_TRUE(add_directory_tree(FDir / "a", TListKind::MPEG));
  EXPECT_EQ(Paths(), (std::vector<std::string>{FDir / "a/b/two.MP2", FDir / "a/one.mp3"}));
  // One byte of one.mp3 and two of two.MP2; the skipped files add nothing.
  EXPECT_EQ(TotalBytes(), 3);
  ClearTable();
  EXPECT_TRUE(add_directory_tree(FDir / "a", TListKind::RealAudio));
  EXPECT_EQ(Paths(), std::vector<std::string>{FDir / "a/b/three.ra"});
}

TEST_F(PlaylistTest, FolderWithoutSubdirsTakesOnlyItsMp3Files) {
  namespace fs = std::filesystem;
  fs::create_directories(FDir / "sub");
  WriteFile(FDir / "b.MP3", "bb");
  WriteFile(FDir / "a.mp3", "a");
  WriteFile(FDir / "c.mp2", "c");
  WriteFile(FDir / "sub/d.mp3", "d");
  // Without subfolders only .mp3 counts, in either case of letters: c.mp2 is left out here, though
  // the tree walk takes such files. The result is sorted by name and not by the order of writing.
  EXPECT_TRUE(add_directory_files(FDir.Path(), TListKind::MPEG));
  EXPECT_EQ(Paths(), (std::vector<std::string>{FDir / "a.mp3", FDir / "b.MP3"}));
  EXPECT_EQ(PlaylistTable[1].Size, 2u);
}

TEST_F(PlaylistTest, ADropAt1022TakesTwoAudioFiles) {
  for (int i = 0; i < 1022; ++i) Put("/m/" + std::to_string(i) + ".mp3");
  // Two rows are free. notes.txt is skipped without using one, a.ra and b.MPG fill them, c.mp3
  // meets the limit, and the files after it bring no further box.
  add_dropped_files({"/d/notes.txt", "/d/a.ra", "/d/b.MPG", "/d/c.mp3", "/d/d.mp3", "/d/e.mp3"});
  EXPECT_EQ(EntryCount(), 1024);
  EXPECT_STREQ(PlaylistTable[1022].Path, "/d/a.ra");
  EXPECT_STREQ(PlaylistTable[1023].Path, "/d/b.MPG");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Entry limit reached"});
}

TEST_F(PlaylistTest, PathsTooLongForTheTableAreRefusedNotCut) {
  // 1 + 254 + 4 = 259 bytes, which with the closing zero just fills the path field of 260. One
  // byte more leaves no room for the zero.
  const std::string longest = "/" + std::string(254, 'x') + ".mp3";  // 259 bytes
  const std::string over = "/" + std::string(255, 'y') + ".mp3";     // 260 bytes
  // The path that does not fit comes first, to show that the files after it are still taken.
  add_dropped_files({over, longest, "/ok.mp3"});
  EXPECT_EQ(Paths(), (std::vector<std::string>{longest, "/ok.mp3"}));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find(over), std::string::npos);
}

TEST_F(PlaylistTest, LoadingReadsWholeLinesAndDropsBreaksCommentsAndPrefixes) {
  const std::string real = FDir / "real.mp3";
  // 3145733 bytes; the 5 beyond three full megabytes must show in the entry's size but not in the
  // total text.
  WriteFile(real, std::string(3 * 1048576 + 5, 'r'));
  const std::string over = "/" + std::string(300, 'z') + ".mp3";
  // Holds comment lines, blank lines of both styles, a line of 305 bytes that is too long, the
  // prefix in upper and lower case, and a last line without an end. Four entries and one box come
  // out of it.
  const std::string text = "#EXTM3U\r\n#EXTINF:12,Title\r\n" + real + "\r\n\r\n\n" + over +
                           "\nFILE:/ram/song.mp3\nfile:C:\\x.mp3\r\n/last/no-newline.mp2";
  WriteFile(FDir / "list.m3u", text);
  load_playlist(FDir / "list.m3u");
  EXPECT_EQ(Paths(),
            (std::vector<std::string>{real, "/ram/song.mp3", "C:\\x.mp3", "/last/no-newline.mp2"}));
  EXPECT_EQ(PlaylistTable[0].Size, 3u * 1048576 + 5);
  // A file that does not exist is listed all the same, with size 0.
  EXPECT_EQ(PlaylistTable[1].Size, 0u);
  EXPECT_EQ(TotalText(), "3 MB");
  EXPECT_EQ(BoxTexts().size(), 1u);  // the over-long line

  FUi.ClearCalls();
  load_playlist(FDir / "missing.m3u");
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Can't open playlist file"});
  EXPECT_EQ(FUi.Calls()[0].Owner, 0u);
}

// Every line-end style, alone and mixed, with and without a final end and blank lines, in
// both formats: each line is one entry, its bytes kept as they stand (names that are not
// UTF-8 find their files). Python's bytes.splitlines, which ends lines at CR, LF and CR LF,
// reads the same lines from each file.
TEST_F(PlaylistTest, EveryLineEndStyleEndsALineAndKeepsTheBytes) {
  // Some of these bytes end a line for other readers of text but must stay part of the name here.
  // The literal is split after \x0B and \x0C because the letters that follow would otherwise be
  // read as more hex digits.
  const std::vector<std::string> names = {
      "plain.mp3",
      "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.mp3",  // UTF-8
      "caf\xE9.mp3",
      "\xFF\xFE\x80.mp3",  // Latin-1; not UTF-8 at all
      "cut\xC3.mp3",
      "nel\x85vt\x0B"
      "ff\x0C"
      "fs\x1C.mp3",  // line ends elsewhere
      "sp ace\t.mp3",
  };
  std::vector<std::string> paths;
  std::vector<uint32_t> sizes;
  std::filesystem::create_directories(FDir / "m");
  for (size_t i = 0; i < names.size(); ++i) {
    paths.push_back(FDir / ("m/" + names[i]));
    // The sizes differ, 1000, 1037 and so on up to 1222, so a right size shows that the name found
    // its own file with every byte kept.
    sizes.push_back(static_cast<uint32_t>(1000 + 37 * i));
    WriteFile(paths.back(), std::string(sizes.back(), 'x'));
  }
  struct TStyle {
    const char* what;
    std::vector<std::string> ends;  // taken in turn
  } const styles[] = {
      {"LF", {"\n"}},
      {"CR LF", {"\r\n"}},
      {"CR", {"\r"}},
      {"mixed", {"\r", "\n", "\r\n", "\r", "\r\n", "\n"}},
  };
  struct TFile {
    std::string name, what, prefix;
  };
  std::vector<TFile> files;
  int n = 0;
  for (const char* format : {"m3u", "ram"}) {
    const std::string prefix = std::string(format) == "ram" ? "FILE:" : "";
    for (const TStyle& style : styles) {
      for (bool finalEnd : {true, false}) {
        for (bool blanks : {false, true}) {
          std::string text;
          size_t e = 0;
          // Hands out the line ends of the style in turn, so the mixed style changes from line to
          // line.
          auto end = [&] { return style.ends[e++ % style.ends.size()]; };
          if (blanks) text += end();
          for (size_t i = 0; i < paths.size(); ++i) {
            text += prefix + paths[i];
            if (i + 1 < paths.size() || finalEnd) text += end();
            // Where a CR and an LF come to stand side by side they count as one end. That only
            // makes fewer blank lines and leaves the entries the same.
            if (blanks && i + 1 < paths.size()) text += end() + end();
          }
          files.push_back({FDir / ("list" + std::to_string(n++) + "." + format),
                           std::string(format) + " " + style.what +
                               (finalEnd ? ", final end" : ", no final end") +
                               (blanks ? ", blank lines" : ""),
                           prefix});
          WriteFile(files.back().name, text);
        }
      }
    }
  }
  // Python's lines of every file: the file name, then each line in hex, then "--".
  std::vector<std::string> args = {"-c",
                                   "import sys\n"
                                   "for f in sys.argv[1:]:\n"
                                   "    print(f)\n"
                                   "    for l in open(f, 'rb').read().splitlines():\n"
                                   "        print(l.hex())\n"
                                   "    print('--')\n"};
  for (const TFile& f : files) args.push_back(f.name);
  // The lines come back as hex digits, because names that are not UTF-8 would not pass through the
  // output unchanged.
  const testsupport::TRunResult py = testsupport::RunProgram("/usr/bin/python3", args);
  ASSERT_EQ(py.ExitCode, 0) << py.Err;
  std::map<std::string, std::vector<std::string>> pyLines;
  {
    std::istringstream in(py.Out);
    std::string line, current;
    while (std::getline(in, line)) {
      // The first line of each block is the file name and "--" closes the block. Blank playlist
      // lines arrive as empty hex and are skipped, as the loader skips them too.
      if (current.empty()) {
        current = line;
      } else if (line == "--") {
        current.clear();
      } else if (!line.empty()) {
        std::string bytes;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
          bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        pyLines[current].push_back(bytes);
      }
    }
  }
  for (const TFile& f : files) {
    SCOPED_TRACE(f.what);
    std::vector<std::string> expected;
    for (const std::string& p : paths) expected.push_back(f.prefix + p);
    // Checks the test's own files first: if the other reader sees different lines, the comparison
    // with the loader would mean nothing.
    ASSERT_EQ(pyLines[f.name], expected);
    ClearTable();
    FUi.ClearCalls();
    load_playlist(f.name);
    EXPECT_EQ(Paths(), paths);
    // Bounded by both counts, so a surplus entry fails the check of the paths without reading past
    // the sizes.
    for (int i = 0; i < EntryCount() && i < static_cast<int>(sizes.size()); ++i) {
      EXPECT_EQ(PlaylistTable[i].Size, sizes[i]) << i;
    }
    EXPECT_TRUE(BoxTexts().empty());
  }
}

TEST_F(PlaylistTest, ARamFileRoundTripsByteForByteWithTheDefaultOptions) {
  // No path here has a drive, so the default options, which drop drives, have nothing to take
  // away.
  const std::string ram = "FILE:\\music\\song.mp3\nFILE:/home/u/a.mp3\nFILE:b.mp3\n";
  WriteFile(FDir / "in.ram", ram);
  // Loading strips FILE: from each line and saving puts it back, so the table holds plain paths in
  // between.
  load_playlist(FDir / "in.ram");
  ASSERT_TRUE(save_playlist(FDir / "out.ram", TPlaylistFormat::RAM));
  EXPECT_EQ(ReadFile(FDir / "out.ram"), ram);
  // With the drive kept a loaded .ram is still written with a single prefix.
  Options().IncludeDrive = true;
  ASSERT_TRUE(save_playlist(FDir / "drive.ram", TPlaylistFormat::RAM));
  EXPECT_EQ(ReadFile(FDir / "drive.ram"), ram);
}

TEST_F(PlaylistTest, SeveralLoadsAppendInOrderUpToTheLimit) {
  std::string a, b;
  for (int i = 0; i < 1000; ++i) a += "/a/" + std::to_string(i) + ".mp3\n";
  for (int i = 0; i < 30; ++i) b += "/b/" + std::to_string(i) + ".mp3\n";
  WriteFile(FDir / "a.m3u", a);
  WriteFile(FDir / "b.m3u", b);
  load_playlist(FDir / "a.m3u");
  // 1000 entries are there already, so 24 of these 30 fit, /b/0.mp3 to /b/23.mp3; the other 6
  // bring one box between them.
  load_playlist(FDir / "b.m3u");
  EXPECT_EQ(EntryCount(), 1024);
  EXPECT_STREQ(PlaylistTable[1023].Path, "/b/23.mp3");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Entry limit reached"});
}

TEST_F(PlaylistTest, TheTotalIsKeptIn64Bits) {
  // Two sparse files just under 4 GiB each: more than a 32-bit total can hold.
  for (const char* name : {"big1.mp3", "big2.mp3"}) {
    const int fd = ::open((FDir / name).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data. 0xFFFFFFFF is the largest size the 32-bit field of an
    // entry can hold.
    ASSERT_EQ(::ftruncate(fd, 0xFFFFFFFFLL), 0);
    ::close(fd);
    Put(FDir / name);
  }
  EXPECT_EQ(TotalBytes(), 2 * 0xFFFFFFFFLL);
  // 8589934590 bytes are two short of 8192 MB, and the text rounds down. Deleting one file leaves
  // 4294967295, one byte short of 4096 MB.
  EXPECT_EQ(TotalText(), "8191 MB");
  DeleteEntry(0);
  EXPECT_EQ(TotalText(), "4095 MB");
  ClearTable();
  EXPECT_EQ(TotalText(), "0 MB");
}

TEST_F(PlaylistTest, ModelCommandsMoveWholeEntries) {
  struct TCase {
    const char* Name;
    // Takes the row to act on and returns the row to select afterwards.
    int (*Op)(int);
    int Row;
    int Selected;
    std::vector<std::string> After;
  };
  const std::vector<std::string> start = {"/a.mp3", "/b.mp3", "/c.mp3"};
  // A move returns the track's new row. Deleting the last row returns the one before it, and any
  // other deletion returns the same row. A row past the end changes nothing and comes back as it
  // is.
  const TCase cases[] = {
      {"up", MoveUp, 1, 0, {"/b.mp3", "/a.mp3", "/c.mp3"}},
      {"up at row 0", MoveUp, 0, 0, start},
      {"down", MoveDown, 1, 2, {"/a.mp3", "/c.mp3", "/b.mp3"}},
      {"down at the last row", MoveDown, 2, 2, start},
      {"delete", DeleteEntry, 2, 1, {"/a.mp3", "/b.mp3"}},
      {"delete row 0", DeleteEntry, 0, 0, {"/b.mp3", "/c.mp3"}},
      {"delete past the end", DeleteEntry, 3, 3, start},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearTable();
    for (const std::string& p : start) Put(p);
    // Only /a.mp3 gets a size, so a command that moved the path without its size would leave the 1
    // on another track.
    PlaylistTable[0].Size = 1;  // sizes travel with their paths
    EXPECT_EQ(c.Op(c.Row), c.Selected);
    EXPECT_EQ(Paths(), c.After);
    for (int i = 0; i < EntryCount(); ++i)
      EXPECT_EQ(PlaylistTable[i].Size, std::string(PlaylistTable[i].Path) == "/a.mp3" ? 1u : 0u);
    EXPECT_EQ(PlaylistTable[EntryCount()].Path[0], 0);  // the list still ends
  }
}

TEST_F(PlaylistTest, SortIsByteOrder) {
  // Whole paths are compared byte by byte: / (0x2F) comes before C (0x43) and c (0x63). The byte
  // 0xC3 must count as unsigned to come after z; as a signed value it would be negative and come
  // first.
  for (const char* p : {"c:\\a.mp3", "C:\\b.mp3", "/z.mp3", "/\xc3\xa9.mp3", "/Z.mp3"}) Put(p);
  SortEntries();
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/Z.mp3", "/z.mp3", "/\xc3\xa9.mp3", "C:\\b.mp3",
                                               "c:\\a.mp3"}));
}

TEST(PlaylistText, RowTextAndKind) {
  struct TCase {
    const char* Path;
    const char* Row;
    TListKind Kind;
  };
  // A dot in a folder's name is no extension, and only the last dot of the file name counts. A
  // colon ends a drive only in second place: D:song.mp2 shows song, while the colon in "time
  // 12:30" stays. A .ram file is a playlist and so has no kind.
  const TCase cases[] = {
      {"C:\\music\\song.mp3", "song", TListKind::MPEG},
      {"/home/u/My.rap.mp3", "My.rap", TListKind::MPEG},
      {"/home/x.radio/track.MP3", "track", TListKind::MPEG},
      {"/home/u/talk.RA", "talk", TListKind::RealAudio},
      {"D:song.mp2", "song", TListKind::MPEG},
      {"/a/b/noext", "noext", TListKind::None},
      {"/a.b/noext", "noext", TListKind::None},
      {"plain.mpa", "plain", TListKind::MPEG},
      {"/v/clip.mpg", "clip", TListKind::MPEG},
      {"/v/list.ram", "list", TListKind::None},
      {"/v/time 12:30.mp1", "time 12:30", TListKind::MPEG},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(RowText(c.Path), c.Row);
    EXPECT_EQ(KindOfPath(c.Path), c.Kind);
  }
}

TEST(PlaylistText, LinesOfAPlaylist) {
  EXPECT_EQ(PlaylistLines(""), std::vector<std::string>{});
  // A line with only the prefix is empty once that is taken off, and is dropped like the blank
  // line and the comment.
  EXPECT_EQ(PlaylistLines("a\r\n\r\n#c\nFILE:\nb"), (std::vector<std::string>{"a", "b"}));
  // The prefix is taken off once, so a second one stays as part of the path.
  EXPECT_EQ(PlaylistLines("FILE:FILE:x\n"), std::vector<std::string>{"FILE:x"});
  // The first CR ends "a", the CR LF after it is a blank line, and the single CR at the end closes
  // "b" without adding an empty entry.
  EXPECT_EQ(PlaylistLines("a\r\r\nb\r"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
