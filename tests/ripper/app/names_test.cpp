// The naming rules without a window: mask expansion, title cleaning, the path a mask gives
// under the output folder, and the renames of a batch on real file systems.
#include "ripper/app/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so the tests check existence separately
// where it matters.
std::string ReadAll(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Bytes;
}

// The cases show that %Z pads to two digits (3 gives "03", 123 stays "123") while %z, %t and %T do
// not pad. A trailing separator of the output folder is not doubled by the one in the mask. A lone
// final percent, an unknown code and "%%" all expand to nothing.
TEST(ExpandMaskTest, CodesCaseFinalPercentAndUnknownCodes) {
  const struct {
    const char* Mask;
    int Track;
    const char* OutDir;
    const char* Want;
  } cases[] = {
      {"%O\\[%A] %Z %s.mp3", 3, "C:\\mp3\\", "C:\\mp3\\[Band] 03 Intro.mp3"},
      {"%O\\[%A] %Z %s.mp3", 3, "C:\\mp3", "C:\\mp3\\[Band] 03 Intro.mp3"},
      {"%o/%z", 12, "/out/", "/out/12"},
      {"%t-%T", 7, "", "7-7"},
      {"%Z", 123, "", "123"},
      {"100%", 1, "", "100"},
      {"%X%A", 1, "", "Band"},
      {"%%", 1, "", ""},
      {"%L/%l", 1, "", "Live/Live"},
      {"plain", 1, "", "plain"},
      {"", 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mask);
    // The fixed values map to the codes like this: "Live" is %L, "Intro" is %S and "Band" is %A.
    EXPECT_EQ(names::ExpandMask(c.Mask, c.Track, "Live", c.OutDir, "Intro", "Band"), c.Want);
  }
}

TEST(ExpandMaskTest, FileMaskCleansValuesAndTurnsMaskBackslashesIntoSeparators) {
  EXPECT_EQ(names::ExpandFileMask("%O\\[%A] %Z %s.mp3", 3, "Live", "/out/", "Intro", "Band"),
            "/out/[Band] 03 Intro.mp3");
  // A separator inside a value becomes "_", so only the mask can add folder levels: "/abs" gives
  // "_abs", "a\b" gives "a_b" and "../x" gives ".._x".
  EXPECT_EQ(names::ExpandFileMask("%O\\%A\\%L\\%S.mp3", 1, "a\\b", "/out", "../x", "/abs"),
            "/out/_abs/a_b/.._x.mp3");
  // The output folder is the user's own and stays as given.
  EXPECT_EQ(names::ExpandFileMask("%O/%S", 1, "", "/my dir:1/", "t", ""), "/my dir:1/t");
  // The tag masks keep the values as they are.
  EXPECT_EQ(names::ExpandMask("%S", 1, "", "", "AC/DC", ""), "AC/DC");
}

TEST(CleanNameTest, KeepsTheAllowedSetAndDropsOneTrailingUnderscore) {
  const struct {
    const char* In;
    const char* Want;
  } cases[] = {
      {"Don't Stop (Live) / Mix?", "Don't Stop (Live) _ Mix"},
      {"??", "_"},
      {"", ""},
      {"a__", "a_"},
      {"'(),-[]_~ aZ09", "'(),-[]_~ aZ09"},
      {"Bj\xC3\xB6rk", "Bj_rk"},  // one character, one underscore
      {"a.b:c", "a_b_c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(names::CleanName(c.In), c.Want);
  }
}

// UTF-8 of one code point.
std::string Utf8(char32_t C) {
  std::string s;
  if (C < 0x80) {
    s += static_cast<char>(C);
  } else if (C < 0x800) {
    // U+00F6 gives 0xC3 0xB6: the upper bits are 3 and the lower six are 0x36.
    s += static_cast<char>(0xC0 | C >> 6);
    s += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    // U+4E00 gives 0xE4 0xB8 0x80: the top four bits are 4, the next six are 0x38 and the last six
    // are 0.
    s += static_cast<char>(0xE0 | C >> 12);
    s += static_cast<char>(0x80 | (C >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    // U+1F600 gives 0xF0 0x9F 0x98 0x80, as its top three bits are zero.
    s += static_cast<char>(0xF0 | C >> 18);
    s += static_cast<char>(0x80 | (C >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (C >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (C & 0x3F));
  }
  return s;
}

// Every low byte at every UTF-8 length: a character beyond ASCII is one "_", whatever
// sign, letter or zero its low byte would be.
TEST(CleanNameTest, NoCharacterBeyondAsciiPassesOnItsLowByte) {
  // Each First ends in a zero byte, so adding low makes the low byte of the code point equal to
  // low.
  const struct {
    const char* Name;
    char32_t First;
  } ranges[] = {
      {"one byte", 0x00},
      {"two bytes", 0x100},
      {"two bytes, Latin", 0x700},
      {"three bytes", 0x4E00},
      {"three bytes, wide", 0xFF00},
      {"four bytes", 0x1F600},
      {"four bytes, last plane", 0x10FF00},
  };
  const std::string allowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 '(),-[]_~";
  for (const auto& r : ranges) {
    // The first range stops at 0x80, because code points from there on take two bytes.
    for (char32_t low = 0; low < (r.First == 0 ? 0x80u : 0x100u); ++low) {
      const char32_t c = r.First + low;
      SCOPED_TRACE(std::string(r.Name) + " U+" + std::to_string(c));
      // The range test must come before the cast. The cast keeps only the low byte, so U+4E41
      // would otherwise look like the allowed letter "A".
      const bool keep =
          c < 0x80 && c != 0 && allowed.find(static_cast<char>(c)) != std::string::npos;
      // The letters on both sides keep a replaced character away from the end, where its
      // underscore would be dropped.
      const std::string want = std::string("a") + (keep ? static_cast<char>(c) : '_') + "b";
      const std::string got = names::CleanName("a" + Utf8(c) + "b");
      EXPECT_EQ(got, want);
      for (char b : got) ASSERT_NE(allowed.find(b), std::string::npos);
    }
  }
  // Some literals are split after a hex escape because the next letter, "e" or "b", is itself a
  // hex digit and would be read as part of the escape.
  const struct {
    std::string In, Want;
  } cases[] = {
      {"R\xC5\xAF\xC5\xBE"
       "e",
       "R__e"},              // U+016F U+017E: low bytes 'o' and '~'
      {"\xE4\xB8\xAD", ""},  // U+4E2D: low byte '-'
      {"Ichi\xE4\xB8\x80"
       "ban",
       "Ichi_ban"},                // U+4E00: low byte 0
      {"x\xF0\x9F\x98\x80", "x"},  // U+1F600: trailing, dropped
      {"a\xFF\xC3"
       "b",
       "a__b"},  // bytes that are no UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(names::CleanName(c.In), c.Want);
  }
}

// Unlike CleanName, this keeps valid characters beyond ASCII and does not drop a trailing
// underscore. Values made only of dots turn into underscores, but "../../etc" keeps its dots,
// since without the slashes they no longer name a folder. A byte that is not UTF-8 becomes U+FFFD.
TEST(CleanPathValueTest, NothingThatMakesAFolderOrThatFatRefusesSurvives) {
  const struct {
    // A std::string rather than a char pointer, so that one input can hold a zero byte.
    std::string In;
    std::string Want;
  } cases[] = {
      {"..", "__"},
      {".", "_"},
      {"...", "___"},
      {"../../etc", ".._.._etc"},
      {"a/b\\c", "a_b_c"},
      {std::string("x\0y", 3), "x_y"},
      {"line\nfeed\t\x7f", "line_feed__"},
      {":*?\"<>|", "_______"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"a.b", "a.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(names::CleanPathValue(c.In), c.Want);
  }
}

TEST(TargetPathTest, RelativeUnderTheOutputFolderAndLongNamesCutWhole) {
  EXPECT_EQ(names::TargetPath("x.mp3", "/out/"), "/out/x.mp3");
  EXPECT_EQ(names::TargetPath("sub/x.mp3", "/out"), "/out/sub/x.mp3");
  // An absolute name ignores the output folder, and its "." part is removed.
  EXPECT_EQ(names::TargetPath("/abs/./x.mp3", "/out"), "/abs/x.mp3");
  EXPECT_EQ(names::TargetPath("x.mp3", ""), "x.mp3");

  std::string title;
  for (int i = 0; i < 150; ++i) title += "\xC3\xA9";  // 300 bytes of two-byte characters
  // The name would be 304 bytes, over the 255 that a Linux file name may have.
  const std::string cut = names::TargetPath(title + ".mp3", "/out");
  const std::string name = fs::path(cut).filename().string();
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
  // Without the four bytes of the extension, what is left must be whole two-byte characters. At
  // most 251 bytes are free, so the longest valid rest is 250.
  EXPECT_EQ((name.size() - 4) % 2, 0u) << "a character was cut in two";
  EXPECT_EQ(fs::path(cut).parent_path(), "/out");

  EXPECT_EQ(names::CutComponent(std::string(300, 'a'), 255, false), std::string(255, 'a'));
  EXPECT_EQ(names::CutComponent("short.mp3", 255, true), "short.mp3");
}

// Each test gets a new folder and a new renamer. The renamer remembers the targets it has used, so
// all renames in one test count as one batch until Reset is called.
class RenamerTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& Name, const std::string& Bytes) {
    const std::string p = Dir / Name;
    fs::create_directories(fs::path(p).parent_path());
    WriteAll(p, Bytes);
    return p;
  }
  testsupport::TTempDir Dir;
  names::TRenamer Renamer;
  std::string Error;
};

TEST_F(RenamerTest, MakesTheFoldersAndMovesTheFile) {
  const std::string from = Make("Track01.mp3", "one");
  const std::string to = Dir / "a/b/c/x.mp3";
  ASSERT_TRUE(Renamer.Rename(from, to, Error)) << Error;
  EXPECT_EQ(ReadAll(to), "one");
  EXPECT_FALSE(fs::exists(from));
}

TEST_F(RenamerTest, TheSameFileIsLeftAlone) {
  const std::string from = Make("x.mp3", "one");
  ASSERT_TRUE(Renamer.Rename(from, from, Error)) << Error;
  EXPECT_EQ(ReadAll(from), "one");
  // Another spelling of the same file (a hard link here) is the file too.
  const std::string link = Dir / "y.mp3";
  // Two names now share one inode. Comparing the path strings would not show that they are the
  // same file.
  ASSERT_EQ(::link(from.c_str(), link.c_str()), 0);
  ASSERT_TRUE(Renamer.Rename(from, link, Error)) << Error;
  EXPECT_EQ(ReadAll(link), "one");
}

TEST_F(RenamerTest, AFolderAsTargetIsRefusedAndTheFileStays) {
  const std::string from = Make("Track01.mp3", "one");
  fs::create_directories(Dir / "x.mp3");
  EXPECT_FALSE(Renamer.Rename(from, Dir / "x.mp3", Error));
  EXPECT_EQ(ReadAll(from), "one");
}

TEST_F(RenamerTest, OnlyARegularFileIsMoved) {
  // The folder has contents, so a move of the whole tree would show up in the checks below.
  fs::create_directories(Dir / "Track01.mp3/sub");
  Make("Track01.mp3/sub/inside", "inside");
  EXPECT_FALSE(Renamer.Rename(Dir / "Track01.mp3", Dir / "x.mp3", Error));
  EXPECT_EQ(ReadAll(Dir / "Track01.mp3/sub/inside"), "inside");
  EXPECT_FALSE(fs::exists(Dir / "x.mp3"));
  // A link to a folder stays; a link to a file moves as a link.
  ASSERT_EQ(::symlink((Dir / "Track01.mp3").c_str(), (Dir / "Track02.mp3").c_str()), 0);
  EXPECT_FALSE(Renamer.Rename(Dir / "Track02.mp3", Dir / "y.mp3", Error));
  EXPECT_TRUE(fs::is_symlink(Dir / "Track02.mp3"));
  EXPECT_FALSE(fs::exists(Dir / "y.mp3"));
  const std::string file = Make("file", "bytes");
  ASSERT_EQ(::symlink(file.c_str(), (Dir / "Track04.mp3").c_str()), 0);
  // The link itself gets the new name; the file it points to keeps its place and its bytes.
  EXPECT_TRUE(Renamer.Rename(Dir / "Track04.mp3", Dir / "z.mp3", Error)) << Error;
  EXPECT_TRUE(fs::is_symlink(Dir / "z.mp3"));
  EXPECT_EQ(ReadAll(file), "bytes");
  // MakeTargetName moves no folder either.
  fs::create_directories(Dir / "Track03.wav");
  // The new name is returned even though nothing was moved, so the result alone does not tell
  // whether a move took place.
  EXPECT_EQ(names::MakeTargetName(Dir / "Track03.wav"), Dir / "Track03.mp3");
  EXPECT_TRUE(fs::is_directory(Dir / "Track03.wav"));
  EXPECT_FALSE(fs::exists(Dir / "Track03.mp3"));
}

TEST_F(RenamerTest, AFileOfTheSameBatchIsNeverReplaced) {
  const std::string a = Make("Track01.mp3", "first");
  const std::string b = Make("Track02.mp3", "second");
  ASSERT_TRUE(Renamer.Rename(a, Dir / "Same.mp3", Error));
  // A plain rename would silently replace the first file. The refusal has to leave both files as
  // they were, and b is used again after the reset.
  EXPECT_FALSE(Renamer.Rename(b, Dir / "Same.mp3", Error));
  EXPECT_EQ(ReadAll(Dir / "Same.mp3"), "first");
  EXPECT_EQ(ReadAll(b), "second");
  // A new batch may replace an old file in one step; a hard link elsewhere keeps its bytes.
  Renamer.Reset();
  const std::string outside = Make("keep/sentinel", "keep me");
  // The old name must go first, because link fails when its target exists.
  ASSERT_EQ(::unlink((Dir / "Same.mp3").c_str()), 0);
  ASSERT_EQ(::link(outside.c_str(), (Dir / "Same.mp3").c_str()), 0);
  // Same.mp3 and the sentinel share one inode here. Writing the new bytes into the existing file
  // would change both, while replacing the directory entry leaves the sentinel alone.
  ASSERT_TRUE(Renamer.Rename(b, Dir / "Same.mp3", Error)) << Error;
  EXPECT_EQ(ReadAll(Dir / "Same.mp3"), "second");
  EXPECT_EQ(ReadAll(outside), "keep me");
}

// A folder on another file system than the test's own: a tmpfs.
std::string OtherFileSystem() {
  struct stat a, b;
  const std::string tmp = fs::temp_directory_path().string();
  // Different device numbers mean different file systems, between which the rename system call
  // fails. An empty result tells the caller that there is no usable second one.
  if (::stat(tmp.c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev &&
      ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return {};
}

TEST_F(RenamerTest, AcrossFileSystemsTheFileIsCopiedThenRemoved) {
  const std::string other = OtherFileSystem();
  std::string bytes(200000, '\0');
  // The bytes follow a pattern that wraps at 256 (index 37 gives 259, stored as 3) and includes
  // zeros, so a shifted, shortened or text-like copy would differ.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const std::string from = Make("Track01.mp3", bytes);
  ::chmod(from.c_str(), 0640);
  if (other.empty()) {
    // No second file system here: the copy path itself, within one.
    const std::string to = Dir / "moved.mp3";
    ASSERT_TRUE(names::MoveAcrossFileSystems(from, to, Error)) << Error;
    EXPECT_EQ(ReadAll(to), bytes);
    EXPECT_FALSE(fs::exists(from));
    return;
  }
  // This has to be a writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/dev/shm/quillet-names-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string target = std::string(tmpl) + "/sub/x.mp3";
  // The result is only stored here. An assertion that failed now would leave the test before the
  // folder in /dev/shm is removed, so everything is collected first, then cleaned up, then
  // checked.
  const bool ok = Renamer.Rename(from, target, Error);
  const std::string moved = ReadAll(target);
  struct stat st {};
  ::stat(target.c_str(), &st);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(std::string(tmpl) + "/sub"))
    left.push_back(e.path().filename().string());
  fs::remove_all(tmpl);
  ASSERT_TRUE(ok) << Error;
  EXPECT_EQ(moved, bytes);
  // The copy must carry over the mode set on the source, not the default for a new file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(left, std::vector<std::string>{"x.mp3"}) << "a temporary file was left";
}

// The new name is the old one with .mp3 as its extension, in the same folder. An older file of
// that name is replaced, unlike a target already used within a renamer's batch.
TEST_F(RenamerTest, MakeTargetNameMovesBesideAndReplacesAnOlderFile) {
  const std::string wav = Make("Track07.wav", "new");
  Make("Track07.mp3", "old");
  EXPECT_EQ(names::MakeTargetName(wav), Dir / "Track07.mp3");
  EXPECT_EQ(ReadAll(Dir / "Track07.mp3"), "new");
  EXPECT_FALSE(fs::exists(wav));
  // A missing source: the name all the same, silently.
  EXPECT_EQ(names::MakeTargetName(Dir / "Track08.wav"), Dir / "Track08.mp3");
}

}  // namespace
