#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/tempdir.h"

TEST(PathsTest, PiecesOfAFileName) {
  EXPECT_EQ(ExtractFilePath("/music/cd/Track01.wav"), "/music/cd/");
  EXPECT_EQ(ExtractFileName("/music/cd/Track01.wav"), "Track01.wav");
  EXPECT_EQ(ExtractFileExt("/music/cd/Track01.wav"), ".wav");
  EXPECT_EQ(ExtractFileExt("/music/c.d/Track01"), "");
  EXPECT_EQ(ChangeFileExt("/music/cd/Track01.wav", ".mp3"), "/music/cd/Track01.mp3");
  EXPECT_EQ(ChangeFileExt("Track01", ".mp3"), "Track01.mp3");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/music"), "/music/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/music/"), "/music/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/music//"), "/music");
  EXPECT_EQ(MakeShortPath("/a long/name.wav"), "/a long/name.wav");
}

TEST(PathsTest, WindowsAndTempFoldersFollowTheEnvironmentAndArePrivate) {
  testsupport::TTempDir tmp;
  const std::string base = tmp.Path();
  setenv("QUILLET_WINDOWS_DIR", (base + "/win/").c_str(), 1);
  setenv("QUILLET_TEMP_DIR", (base + "/tmp").c_str(), 1);
  EXPECT_EQ(GetWindowsDir(), base + "/win");
  EXPECT_TRUE(DirectoryExists(base + "/win"));
  EXPECT_EQ(GetTempDir(), base + "/tmp");
  struct stat st {};
  ASSERT_EQ(stat((base + "/tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A temporary folder that is a symbolic link is refused.
  ASSERT_EQ(symlink((base + "/win").c_str(), (base + "/link").c_str()), 0);
  setenv("QUILLET_TEMP_DIR", (base + "/link").c_str(), 1);
  EXPECT_EQ(GetTempDir(), "");
  unsetenv("QUILLET_WINDOWS_DIR");
  unsetenv("QUILLET_TEMP_DIR");
}
