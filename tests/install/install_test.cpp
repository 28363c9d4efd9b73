// `cmake --install` of this build into a temporary prefix: the programs land in bin/, the
// stand-in libraries in lib/quillet, and an installed program finds them relative to
// itself, wherever the tree is moved, never in the build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::TRunResult;

namespace {

// An unset variable gives an empty string, since a std::string must not be built from the null
// pointer that getenv returns then.
std::string BinaryDir() {
  const char* dir = std::getenv("QUILLET_BINARY_DIR");
  return dir ? dir : "";
}

// Blank lines are dropped, so the line counts that the tests check cover lines with text only.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// A file that cannot be opened reads as an empty string; callers notice by what they then fail to
// find in it.
std::string ReadText(const std::string& Path) {
  std::ifstream in(Path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The libraries made with quillet_add_loadable_library, as the build lists them.
std::vector<std::string> LoadableLibraries() {
  return Lines(ReadText(BinaryDir() + "/loadable-libraries.txt"));
}

// Extra goes after the fixed arguments, so a test can narrow the install, as with --component.
// Nothing is asserted here: the caller judges the result.
TRunResult Install(const std::string& Prefix, const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> args{"--install", BinaryDir(), "--prefix", Prefix};
  args.insert(args.end(), Extra.begin(), Extra.end());
  return RunProgram("/usr/bin/cmake", args, {.TimeoutMs = 100000});
}

// The environment of a user who set nothing that points at libraries.
const std::vector<std::string> kPlainEnvironment = {"QUILLET_LIBRARY_PATH",
                                                    "QUILLET_HIDE_LIBRARIES", "LD_LIBRARY_PATH"};

}  // namespace

TEST(InstallTest, ProgramsAndLibrariesGoToBinAndLibQuillet) {
  testsupport::TTempDir tmp;
  // A prefix whose name a shell would split or expand.
  const std::string prefix = tmp / "pre fix 'q' $HOME";
  const TRunResult r = Install(prefix);
  ASSERT_TRUE(r.Ok()) << r.Out << r.Err;

  EXPECT_TRUE(fs::is_regular_file(prefix + "/bin/quillet-libraries"));
  const std::vector<std::string> libraries = LoadableLibraries();
  // Without a lower bound, an empty or missing list would let the loop below pass with nothing
  // checked.
  ASSERT_GE(libraries.size(), 3u);
  for (const std::string& name : libraries) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/quillet/" + name));
  }
  EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/quillet/libquillet_runtime.so"));
  // Nothing of the tests: their programs, their fixture libraries.
  EXPECT_FALSE(fs::exists(prefix + "/bin/install_gui_check"));
  EXPECT_FALSE(fs::exists(prefix + "/share/applications/install_gui_check.desktop"));
  // Walks every level of the prefix but looks at the last path component only, so a "_test" in the
  // temporary folder's own name does not count.
  for (const auto& e : fs::recursive_directory_iterator(prefix)) {
    const std::string file = e.path().filename().string();
    EXPECT_EQ(file.find("_test"), std::string::npos) << e.path();
  }
}

TEST(InstallTest, AnInstalledProgramFindsTheLibrariesBesideItWhereverTheTreeIsMoved) {
  testsupport::TTempDir tmp;
  ASSERT_TRUE(Install(tmp / "first").Ok());
  const std::string moved = tmp / "moved elsewhere";
  // The rename leaves nothing at the old place, so a path to the prefix fixed at install time
  // would no longer resolve.
  fs::rename(tmp / "first", moved);
  const std::string program = moved + "/bin/quillet-libraries";

  const TRunResult r = RunProgram(program, {}, {.Env = kPlainEnvironment});
  ASSERT_TRUE(r.Started) << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  // Both sides are made canonical, since a path found relative to the program may hold ".." or
  // pass through a link and still name the same folder.
  const fs::path libraries = fs::canonical(moved + "/lib/quillet");
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // Each line is a library name, a tab and the path found: "X.DLL", a tab and "/p/lib.so" give
    // "/p/lib.so".
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const fs::path found = line.substr(tab + 1);
    ASSERT_TRUE(found.is_absolute());
    EXPECT_EQ(fs::canonical(found).parent_path(), libraries);
  }
}

TEST(InstallTest, AnInstalledProgramNeverFallsBackToTheBuildTree) {
  testsupport::TTempDir tmp;
  const std::string prefix = tmp / "prefix";
  ASSERT_TRUE(Install(prefix).Ok());
  // The build tree still holds the encoder library; the installed tree no longer does.
  ASSERT_TRUE(fs::remove(prefix + "/lib/quillet/libquillet_bladeenc.so"));
  // Two names are asked for: the library just removed and one still installed, so the second shows
  // that the search itself works. One missing library is enough for the exit code 1.
  const TRunResult r = RunProgram(prefix + "/bin/quillet-libraries",
                                  {"BLADEENC.DLL", "MSACM32.DLL"}, {.Env = kPlainEnvironment});
  EXPECT_EQ(r.ExitCode, 1);
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 2u) << r.Out;
  EXPECT_EQ(lines[0], "BLADEENC.DLL\tnot found");
  // rfind with start 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[1].rfind("MSACM32.DLL\t" + prefix + "/", 0), 0u) << lines[1];
}

TEST(InstallTest, AnInstalledProgramLinksTheInstalledRuntime) {
  testsupport::TTempDir tmp;
  const std::string prefix = tmp / "prefix";
  ASSERT_TRUE(Install(prefix).Ok());
  const TRunResult r =
      RunProgram("/usr/bin/ldd", {prefix + "/bin/quillet-libraries"}, {.Env = kPlainEnvironment});
  ASSERT_TRUE(r.Ok()) << r.Err;
  const std::string runtime = fs::canonical(prefix + "/lib/quillet/libquillet_runtime.so").string();
  bool found = false;
  for (const std::string& line : Lines(r.Out)) {
    if (line.find("libquillet_runtime.so") == std::string::npos) continue;
    found = true;
    const size_t arrow = line.find("=> ");
    ASSERT_NE(arrow, std::string::npos) << line;
    // For "a => /b (0x1)" the arrow is at 2 and " (" at 7, so the path starts at 5, is 7 - 2 - 3 =
    // 2 long and reads "/b".
    const std::string path = line.substr(arrow + 3, line.find(" (") - arrow - 3);
    EXPECT_EQ(fs::canonical(path).string(), runtime) << line;
  }
  // A program that did not link the runtime would have no such line, and the loop would skip all
  // its checks.
  EXPECT_TRUE(found) << r.Out;
}

TEST(InstallTest, InstalledFilesCarryNoPathIntoTheBuildTree) {
  testsupport::TTempDir tmp;
  const std::string prefix = tmp / "prefix";
  ASSERT_TRUE(Install(prefix).Ok());
  const std::string tree = fs::canonical(BinaryDir()).string();
  int checked = 0;
  for (const auto& e : fs::recursive_directory_iterator(prefix)) {
    // Desktop entries are text; every other installed file must be readable by readelf, or the
    // test stops here.
    if (!e.is_regular_file() || e.path().extension() == ".desktop") continue;
    const TRunResult r = RunProgram("/usr/bin/readelf", {"--dynamic", e.path().string()});
    ASSERT_TRUE(r.Ok()) << e.path() << r.Err;
    ++checked;
    for (const std::string& line : Lines(r.Out)) {
      if (line.find("RPATH") == std::string::npos && line.find("RUNPATH") == std::string::npos)
        continue;
      // The tree is searched for in two spellings, resolved and as given, because a run path may
      // hold either when the build folder is reached through a link.
      EXPECT_EQ(line.find(tree), std::string::npos) << e.path() << ": " << line;
      EXPECT_EQ(line.find(BinaryDir()), std::string::npos) << e.path() << ": " << line;
    }
  }
  EXPECT_GE(checked, 4);
}

TEST(InstallTest, EveryInstalledDesktopEntryIsValidAndNamesAnInstalledProgram) {
  testsupport::TTempDir tmp;
  const std::string prefix = tmp / "prefix";
  ASSERT_TRUE(Install(prefix).Ok());
  const std::string folder = prefix + "/share/applications";
  if (!fs::exists(folder)) GTEST_SKIP() << "no GUI program in this build";
  for (const auto& e : fs::directory_iterator(folder)) {
    SCOPED_TRACE(e.path().string());
    const TRunResult valid = RunProgram("/usr/bin/desktop-file-validate", {e.path().string()});
    EXPECT_TRUE(valid.Ok()) << valid.Out << valid.Err;
    EXPECT_EQ(valid.Out, "");
    // The entry's stem has to be the program's name: x.desktop must hold the whole line "Exec=x",
    // and bin/x must exist. "Exec=x %f" would fail.
    const std::string program = e.path().stem().string();
    EXPECT_NE(ReadText(e.path().string()).find("\nExec=" + program + "\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(prefix + "/bin/" + program));
  }
}

TEST(InstallTest, AGuiProgramGetsAValidDesktopEntry) {
  testsupport::TTempDir tmp;
  const std::string prefix = tmp / "prefix";
  // The component is named because a plain install leaves this program out, as the first test
  // checks.
  const TRunResult r = Install(prefix, {"--component", "install_check"});
  ASSERT_TRUE(r.Ok()) << r.Out << r.Err;
  const std::string entry = prefix + "/share/applications/install_gui_check.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  const TRunResult valid = RunProgram("/usr/bin/desktop-file-validate", {entry});
  EXPECT_TRUE(valid.Ok()) << valid.Out << valid.Err;
  EXPECT_EQ(valid.Out, "");  // not even a hint
  const std::string text = ReadText(entry);
  EXPECT_NE(text.find("\nExec=install_gui_check\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Quillet install check\n"), std::string::npos) << text;

  // The offscreen platform lets the QApplication start without a display.
  const TRunResult run =
      RunProgram(prefix + "/bin/install_gui_check", {}, {.Env = {"QT_QPA_PLATFORM=offscreen"}});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
}
