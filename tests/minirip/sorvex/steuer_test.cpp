/*
 * Checks the helpers that turn tracks into list items, labels and MP3 paths, and the one that
 * places the temporary WAV file. The name tests are pure string checks on literal values. The
 * temporary file tests work on real folders: each points the environment into a fresh directory,
 * calls TempWavPath, and only then looks at a folder's mode, because the call itself creates the
 * folder or tightens it.
 */
#include "minirip/sorvex/steuer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "minirip/sorvex/tempfile.h"
#include "tests/support/tempdir.h"

namespace {

using namespace sorvex;

TEST(SorvexNamesTest, ItemsAndTheirNames) {
  EXPECT_EQ(ItemText(3, DefaultName(3)), "03 Track 03");
  EXPECT_EQ(ItemText(12, "Intro"), "12 Intro");
  EXPECT_EQ(ItemName("03 Intro"), "Intro");
  EXPECT_EQ(ItemName("03 "), "");
  EXPECT_EQ(TracksLabel("Track 02", 1, 2), "Track 02  (1/2)");
}

// Without a usable name the track number stands in, unpadded: track 3 gives "Track 3.mp3", whereas
// DefaultName gives "Track 03".
TEST(SorvexNamesTest, Mp3FileOfATrack) {
  struct TCase {
    std::string Name;
    int Track;
    std::string Path;
  } cases[] = {
      {"Track 03", 3, "/m/Track 03.mp3"}, {"Intro", 3, "/m/Intro.mp3"},
      {"", 3, "/m/Track 3.mp3"},          {"   ", 12, "/m/Track 12.mp3"},
      {" Intro ", 3, "/m/ Intro .mp3"},  // blanks trimmed only to test for a name
      {"song.one", 1, "/m/song.one.mp3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Mp3Path("/m", c.Name, c.Track), c.Path);
    EXPECT_EQ(Mp3Path("/m/", c.Name, c.Track), c.Path);
  }
}

TEST(SorvexNamesTest, ANameIsOneFileName) {
  for (const char* ok : {"Intro", "", "   ", "...", "a.b", "What?", "a\\b", ".hidden"})
    EXPECT_TRUE(NameIsFileName(ok)) << ok;
  // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would end after "a" and be a valid name.
  for (const std::string& bad : {std::string("a/b"), std::string("/"), std::string("."),
                                 std::string(".."), std::string("a\0b", 3), std::string("../x")})
    EXPECT_FALSE(NameIsFileName(bad)) << bad;
}

class SorvexTempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override is cleared first, so that a value from the caller's environment cannot win over
    // the cache folder set next.
    unsetenv("SORVEX_TEMP_DIR");
    setenv("XDG_CACHE_HOME", (Dir.Path() + "/cache").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SORVEX_TEMP_DIR");
    unsetenv("XDG_CACHE_HOME");
  }
  static mode_t Mode(const std::string& Path) {
    struct stat st {};
    EXPECT_EQ(::lstat(Path.c_str(), &st), 0) << Path;
    return st.st_mode & 07777;
  }
  testsupport::TTempDir Dir;
};

TEST_F(SorvexTempFileTest, LiesInAPrivateFolderOfTheUsersCache) {
  EXPECT_EQ(TempWavPath(), Dir.Path() + "/cache/sorvex/temp.wav");
  EXPECT_EQ(Mode(Dir.Path() + "/cache/sorvex"), 0700u);
}

TEST_F(SorvexTempFileTest, TheOverrideIsMadePrivate) {
  const std::string open = Dir.Path() + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  // The umask cuts the mode given to mkdir, for example 0777 to 0755 under 022; chmod sets it in
  // full.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  setenv("SORVEX_TEMP_DIR", open.c_str(), 1);
  EXPECT_EQ(TempWavPath(), open + "/temp.wav");
  EXPECT_EQ(Mode(open), 0700u);
}

TEST_F(SorvexTempFileTest, AFolderThatIsALinkIsRefused) {
  const std::string real = Dir.Path() + "/real";
  const std::string link = Dir.Path() + "/link";
  ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  setenv("SORVEX_TEMP_DIR", link.c_str(), 1);
  std::string folder;
  // An empty path is the refusal; the folder's name still comes back through the argument, so a
  // caller can tell which one it was.
  EXPECT_EQ(TempWavPath(&folder), "");
  EXPECT_EQ(folder, link);
  EXPECT_EQ(Mode(real), 0755u);  // the link's target is left as it was
}

}  // namespace
