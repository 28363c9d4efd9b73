// Pictures of windows go under the build folder, whatever the current folder is: a test
// program started by hand from the source tree leaves nothing there.
#include "tests/support/grabs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Runs SaveGrab under three settings of QUILLET_BINARY_DIR, each from a temporary current folder,
// and checks where the picture lands. An absolute path selects the build folder, while an unset or
// empty value falls back to the program's own folder.
TEST(SaveGrab, ThePictureLandsInTheBuildFolderNeverInTheCurrentOne) {
  const char* set = std::getenv("QUILLET_BINARY_DIR");
  // Copied because the setenv and unsetenv calls below can invalidate the pointer from getenv;
  // nullopt keeps unset apart from empty for the final restore.
  const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
  const fs::path startedIn = fs::current_path();
  testsupport::TTempDir cwd, build;
  const std::string program = QCoreApplication::applicationDirPath().toStdString();
  const struct {
    const char* Name;
    const char* BinaryDir;  // null: unset
    std::string Want;
  } cases[] = {
      {"started by ctest", build.Path().c_str(), build.Path() + "/grabs"},
      {"started by hand", nullptr, program + "/grabs"},
      {"started by hand, an empty build folder", "", program + "/grabs"},
  };
  QLabel label("picture");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.BinaryDir)
      setenv("QUILLET_BINARY_DIR", c.BinaryDir, 1);
    else
      unsetenv("QUILLET_BINARY_DIR");
    fs::current_path(cwd.Path());
    const bool saved_ok = testsupport::SaveGrab(&label, "grabs_test");
    // Go back before the checks, so the process is not left inside a temporary folder.
    fs::current_path(startedIn);
    EXPECT_TRUE(saved_ok);
    EXPECT_TRUE(fs::is_regular_file(c.Want + "/grabs_test.png"));
    EXPECT_FALSE(fs::exists(cwd.Path() + "/grabs")) << "a picture in the current folder";
    // The last two cases share one target, so a leftover picture from the second would satisfy the
    // third's file check.
    fs::remove(c.Want + "/grabs_test.png");
  }
  if (saved)
    setenv("QUILLET_BINARY_DIR", saved->c_str(), 1);
  else
    unsetenv("QUILLET_BINARY_DIR");
}

}  // namespace
