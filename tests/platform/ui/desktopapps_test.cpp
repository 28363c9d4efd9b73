/*
 * Tests how a desktop entry becomes a command: splitting an Exec line into arguments, reading it
 * from a file with escapes undone and field codes dropped, and finding the program on disk. The
 * tables pair an input with the expected arguments. Files are written into a temporary directory
 * made for the test.
 */
#include "platform/ui/desktopapps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

using Args = std::vector<std::string>;

// Binary mode keeps the text byte for byte, and the temporary stream is closed at the end of the
// statement, so the file is complete when the reader opens it.
void Write(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

// Quotes group text without ending an argument, so a"b c"d gives the single argument ab cd. An
// open quote or a trailing backslash fails, while an empty line succeeds with no arguments.
TEST(ExecLineTest, SplitsByTheDesktopEntryQuotingRules) {
  const struct {
    const char* Exec;
    bool Ok;
    Args Out;
  } cases[] = {
      {"player", true, {"player"}},
      {"player --enqueue %U", true, {"player", "--enqueue", "%U"}},
      {"\"/opt/my player/play\" -x", true, {"/opt/my player/play", "-x"}},
      {"play \"a \\\"b\\\" \\$c \\\\d\"", true, {"play", "a \"b\" $c \\d"}},
      {"  play   two  ", true, {"play", "two"}},
      {"a\"b c\"d", true, {"ab cd"}},
      {"play \"open", false, {}},
      {"play \\", false, {}},
      {"", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Exec);
    Args out;
    EXPECT_EQ(ui::SplitExecLine(c.Exec, out), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(out, c.Out);
    }
  }
}

// A field code standing alone takes its argument with it, but one inside an argument leaves the
// rest: --name=%c becomes --name=. A doubled percent sign becomes one. A broken quote, a missing
// group or a missing file gives an empty command.
TEST(DesktopEntryCommandTest, UndoesEscapesAndDropsFieldCodes) {
  testsupport::TTempDir dir;
  const struct {
    const char* File;
    Args Out;
  } cases[] = {
      {"[Desktop Entry]\nName=P\nExec=player --enqueue %U\n", {"player", "--enqueue"}},
      {"[Desktop Entry]\nExec=\"/opt/my player/play\" %f --rate=50%%\n",
       {"/opt/my player/play", "--rate=50%"}},
      // \s is a blank before the quoting rules: it splits unless quoted.
      {"[Desktop Entry]\nExec=/opt/a\\sb/play %F\n", {"/opt/a", "b/play"}},
      {"[Desktop Entry]\nExec=\"/opt/a\\sb/play\" %F\n", {"/opt/a b/play"}},
      {"[Desktop Entry]\nExec = play --name=%c --icon %i %k\n", {"play", "--name=", "--icon"}},
      // The Exec of another group is not the entry's.
      {"[Desktop Action Play]\nExec=other\n[Desktop Entry]\nName=x\n", {}},
      {"[Desktop Entry]\n# Exec=commented\nExec=play \"broken\n", {}},
      {"no groups at all\nExec=play\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    Write(dir / "x.desktop", c.File);
    EXPECT_EQ(ui::DesktopEntryCommand(dir / "x.desktop"), c.Out);
  }
  EXPECT_TRUE(ui::DesktopEntryCommand(dir / "missing.desktop").empty());
}

TEST(ResolveProgramTest, TakesPathsAsTheyStandAndNamesFromThePath) {
  testsupport::TTempDir dir;
  Write(dir / "tool", "#!/bin/sh\n");
  chmod((dir / "tool").c_str(), 0755);
  Write(dir / "plain", "data");
  EXPECT_EQ(ui::ResolveProgram(dir / "tool"), dir / "tool");
  EXPECT_EQ(ui::ResolveProgram(dir / "plain"), "");  // not executable
  EXPECT_EQ(ui::ResolveProgram(dir / "none"), "");
  // A relative path with a slash is refused, whereas the bare name sh below is looked up in PATH.
  EXPECT_EQ(ui::ResolveProgram("relative/tool"), "");
  EXPECT_EQ(ui::ResolveProgram(""), "");
  EXPECT_EQ(ui::ResolveProgram("sh"), "/usr/bin/sh");
}

}  // namespace
