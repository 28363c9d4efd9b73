/*
 * Checks kmGetModuleVersion on Windows modules built during the test, on shared libraries and the
 * running program, and on files that hold no usable version. Results for the built modules are
 * compared with known numbers and with the pefile tool as a second reader, while further tests go
 * one level down to versionblock::ReadModuleBlock to compare the raw bytes. The jukebox tests
 * write a preferences file under a temporary config folder and follow the fallback from a missing
 * module to the program that file points to. One test also pins the names the library exports.
 */
#include "modinfo/kelmaro.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/version/versionblock.h"
#include "tests/modinfo/modinfo_support.h"
#include "tests/support/tempdir.h"

using namespace modinfotest;

namespace {

struct TVersion {
  int32_t Found;
  uint32_t Ms, Ls;
};

// Both words start as garbage, so that a failure is seen to clear them.
TVersion VersionOf(const std::string& Path, int32_t UseJukebox = 0) {
  TVersion v{-1, 0xDEADBEEF, 0xDEADBEEF};
  v.Found = kmGetModuleVersion(Path.c_str(), &v.Ms, &v.Ls, UseJukebox);
  return v;
}

// The jukebox's preferences live under the XDG config folder of the test.
class JukeboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one are different states, so whether it existed is kept apart
    // from its text.
    FHad = old != nullptr;
    // Copied before setenv runs, because the pointer from getenv may not stay valid once the
    // variable changes.
    if (old) FOld = old;
    setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1);
    // WriteBytes gets a path inside this folder, so the folder is made here; the file itself is
    // absent until a test writes it.
    std::filesystem::create_directories(FConfig / "Ardentix");
  }
  void TearDown() override {
    if (FHad) {
      setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  void Preferences(const std::string& Text) { WriteBytes(FConfig / "Ardentix/Tembrio.ini", Text); }

  testsupport::TTempDir FConfig;
  testsupport::TTempDir FFiles;
  bool FHad = false;
  std::string FOld;
};

}  // namespace

// Runs each version through both module formats, with limits and mixed parts. For 2.10.300.4000, 2
// and 10 give 0x0002000A, while 300 is 0x012C and 4000 is 0x0FA0, which together give 0x012C0FA0.
TEST(KelmaroVersionTest, WindowsModulesReportTheirFileVersionAsPefileReadsIt) {
  testsupport::TTempDir dir;
  struct {
    const char* version;
    const char* translation;
    uint32_t ms, ls;
  } cases[] = {
      {"1.3.0.0", "040904E4", 0x00010003, 0},
      {"65535.65535.65535.65535", "040904E4", 0xFFFFFFFF, 0xFFFFFFFF},
      {"0.0.0.1", "040704B0", 0, 1},
      {"2.10.300.4000", "000004B0", 0x0002000A, 0x012C0FA0},
  };
  for (TArch arch : {TArch::Pe32, TArch::Pe32Plus}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ArchName(arch)) + " " + c.version);
      std::string errors;
      const std::string dll = MakeWindowsDll(
          dir.Path(), std::string("v") + c.version + (arch == TArch::Pe32 ? "-32" : "-64") + ".dll",
          arch, VersionScript(c.version, c.translation, {{"CompanyName", "Ardentix"}}), &errors);
      ASSERT_FALSE(dll.empty()) << errors;
      const TVersion v = VersionOf(dll);
      EXPECT_EQ(v.Found, 1);
      EXPECT_EQ(v.Ms, c.ms);
      EXPECT_EQ(v.Ls, c.ls);
      const TPeView pe = PefileView(dll);
      // HasFixed is required before the comparison, as pe.Ms and pe.Ls mean something only if
      // pefile ran and found the fixed version data.
      ASSERT_TRUE(pe.Ran && pe.HasFixed);
      EXPECT_EQ(pe.Ms, v.Ms);
      EXPECT_EQ(pe.Ls, v.Ls);
    }
    SCOPED_TRACE(ArchName(arch));
    // An empty script builds a valid module without a version resource. That is reported like a
    // failure: 0, with both words cleared.
    const std::string none = MakeWindowsDll(
        dir.Path(), std::string("none") + (arch == TArch::Pe32 ? "-32" : "-64") + ".dll", arch, "");
    ASSERT_FALSE(none.empty());
    const TVersion v = VersionOf(none);
    EXPECT_EQ(v.Found, 0);
    EXPECT_EQ(v.Ms, 0u);
    EXPECT_EQ(v.Ls, 0u);
    EXPECT_FALSE(PefileView(none).HasFixed);
  }
}

// Shared libraries and the running test program carry version blocks too and go through the same
// call. The last row reads the program through the link /proc/self/exe and expects 4.2.0.1.
TEST(KelmaroVersionTest, TheSystemsOwnModulesReportTheirBlocks) {
  struct {
    std::string path;
    uint32_t ms, ls;
  } cases[] = {
      {KELMARO_LIBRARY, 0x00010003, 0},
      {std::string(STAND_IN_DIR) + "/libquillet_bladeenc.so", 0x00010000, 0},
      {std::string(STAND_IN_DIR) + "/libquillet_msacm32.so", 0x00010000, 0},
      {"/proc/self/exe", 0x00040002, 0x00000001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TVersion v = VersionOf(c.path);
    EXPECT_EQ(v.Found, 1);
    EXPECT_EQ(v.Ms, c.ms);
    EXPECT_EQ(v.Ls, c.ls);
  }
}

// Covers a text that merely starts like a module, an empty file, a missing one, a folder, a
// device, a program without a version block and an empty path. All end in the same answer: 0 and
// two cleared words.
TEST(KelmaroVersionTest, FilesThatAreNotModulesReportZero) {
  testsupport::TTempDir dir;
  WriteBytes(dir / "text.dll", "MZ is not enough\n");
  WriteBytes(dir / "empty.dll", "");
  for (const std::string& path :
       {dir / "text.dll", dir / "empty.dll", dir / "missing.dll", dir.Path(),
        std::string("/dev/null"), std::string("/bin/sh"), std::string()}) {
    SCOPED_TRACE(path);
    const TVersion v = VersionOf(path);
    EXPECT_EQ(v.Found, 0);
    EXPECT_EQ(v.Ms, 0u);
    EXPECT_EQ(v.Ls, 0u);
  }
  // A null path must still clear the output words, which is why they start at 1.
  uint32_t ms = 1, ls = 1;
  EXPECT_EQ(kmGetModuleVersion(nullptr, &ms, &ls, 0), 0);
  EXPECT_EQ(ms, 0u);
  // Both output pointers may be null: the call then only tells whether there is a version.
  EXPECT_EQ(kmGetModuleVersion(KELMARO_LIBRARY, nullptr, nullptr, 0), 1);
}

// Each file breaks one structure of a good module (pe_craft.py); under ASan each is read
// within its bytes.
TEST(KelmaroVersionTest, CraftedWindowsModulesReportZero) {
  testsupport::TTempDir dir;
  for (TArch arch : {TArch::Pe32, TArch::Pe32Plus}) {
    SCOPED_TRACE(ArchName(arch));
    const std::string good =
        MakeWindowsDll(dir.Path(), arch == TArch::Pe32 ? "good32.dll" : "good64.dll", arch,
                       VersionScript("1.3.0.0", "040904E4", {{"CompanyName", "Ardentix"}}));
    ASSERT_FALSE(good.empty());
    // The starting module has to be readable; otherwise the zeros below could come from a bad
    // build and not from the damage done to it.
    ASSERT_EQ(VersionOf(good).Found, 1);
    const std::string folder = dir / (arch == TArch::Pe32 ? "crafted32" : "crafted64");
    // The script writes the damaged copies into the folder and prints one file name per line,
    // which the loop below reads back.
    const TRun r =
        RunTool({"/usr/bin/python3", SourceDir() + "/tests/modinfo/pe_craft.py", good, folder});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::istringstream names(r.Out);
    std::string name;
    int count = 0;
    while (std::getline(names, name)) {
      SCOPED_TRACE(name);
      ++count;
      const TVersion v = VersionOf(folder + "/" + name);
      // Sizes are only bounds: a section that claims more than the file still gives the bytes
      // the file has.
      const int32_t expected = name == "section-raw-huge" ? 1 : 0;
      EXPECT_EQ(v.Found, expected);
      if (!expected) {
        // The two words joined with OR are 0 only if both are 0.
        EXPECT_EQ(v.Ms | v.Ls, 0u);
      }
    }
    // Guards against a script that prints few names or none, with which the loop would pass
    // without having tested much.
    EXPECT_GT(count, 20);
  }
}

// Layouts that the loader maps and pefile reads (pe_layout.py changes only headers): the
// block is read where the image holds it, across sections, past a short virtual size, from
// a rounded-down file pointer, whatever the resource directory's size says.
TEST(KelmaroVersionTest, UnusualLayoutsReadTheVersionAsPefileDoes) {
  testsupport::TTempDir dir;
  // The comment of 300 characters makes the block long, about 600 bytes for this string alone in
  // UTF-16. The cut layouts can then end inside the block and still leave its fixed part whole.
  const std::string script = VersionScript("2.7.1.5", "040904E4",
                                           {{"CompanyName", "Ardentix"},
                                            {"Comments", std::string(300, 'c')},
                                            {"FileDescription", "Kelmaro layouts"}});
  // With both alignments equal, sections lie in memory at the same spacing as in the file.
  const std::vector<std::string> compact = {"-Wl,--section-alignment=0x200",
                                            "-Wl,--file-alignment=0x200"};
  struct {
    const char* layout;
    bool compact;   // sections aligned as in the file
    bool tailZero;  // the loader zero-fills the block's tail
  } cases[] = {
      {"as-built", false, false},
      {"as-built", true, false},
      {"straddle", true, false},
      {"virtual-size-in-directory", false, false},
      {"virtual-size-in-block", false, false},
      {"resource-size-zero", false, false},
      {"resource-size-small", false, false},
      {"resource-size-zero", true, false},
      {"raw-size-in-block", false, true},
      {"raw-size-in-block", true, true},
      {"raw-pointer-unaligned", false, false},
  };
  int n = 0;
  for (TArch arch : {TArch::Pe32, TArch::Pe32Plus}) {
    // Index 0 is the default build and index 1 the compact one, so the flag compact of a row picks
    // its base directly.
    std::string built[2];
    for (int c = 0; c < 2; ++c) {
      std::string errors;
      built[c] =
          MakeWindowsDll(dir.Path(), std::string("l") + ArchName(arch) + std::to_string(c) + ".dll",
                         arch, script, &errors, c ? compact : std::vector<std::string>());
      ASSERT_FALSE(built[c].empty()) << errors;
    }
    // The expected bytes come from the default build alone and serve the compact rows too: the
    // block must not depend on how the sections are aligned.
    std::vector<uint8_t> whole;
    ASSERT_TRUE(versionblock::ReadModuleBlock(built[0], whole));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ArchName(arch)) + " " + c.layout + (c.compact ? " compact" : ""));
      const std::string file = dir / ("layout" + std::to_string(n++) + ".dll");
      const TRun made = RunTool({"/usr/bin/python3", SourceDir() + "/tests/modinfo/pe_layout.py",
                                 c.layout, built[c.compact], file});
      ASSERT_EQ(made.ExitCode, 0) << made.Err;
      const TPeView pe = PefileView(file);
      ASSERT_TRUE(pe.Ran && pe.HasFixed);
      const TVersion v = VersionOf(file);
      EXPECT_EQ(v.Found, 1);
      EXPECT_EQ(v.Ms, pe.Ms);
      EXPECT_EQ(v.Ls, pe.Ls);
      EXPECT_EQ(v.Ms, 0x00020007u);
      EXPECT_EQ(v.Ls, 0x00010005u);
      std::vector<uint8_t> raw;
      const bool read = versionblock::ReadModuleBlock(file, raw);
      EXPECT_TRUE(read);
      // Skips only this layout, so the remaining ones are still checked after a failed read.
      if (!read) continue;
      if (!c.tailZero) {
        EXPECT_EQ(raw, whole);
        continue;
      }
      // The block as built up to the end of the file's data, zeros after it.
      ASSERT_EQ(raw.size(), whole.size());
      // Counts the leading bytes that match the full block. The sizes were found equal just above,
      // so the index stays inside both vectors.
      size_t same = 0;
      while (same < raw.size() && raw[same] == whole[same]) ++same;
      // The fixed part must have survived: the block's header with its key text takes 40 bytes
      // after padding, and the fixed version data takes 52.
      EXPECT_GE(same, 40u + 52u);
      // Something must really be missing, or the check for zeros below would run over an empty
      // range and prove nothing.
      EXPECT_LT(same, raw.size());
      EXPECT_TRUE(std::all_of(raw.begin() + static_cast<long>(same), raw.end(),
                              [](uint8_t b) { return b == 0; }));
    }
  }
}

// Windows reads resource 1 of type 16 only: another ID or a string name is no version block,
// and a named block beside resource 1 does not hide it.
TEST(KelmaroVersionTest, OnlyVersionResourceOneIsRead) {
  testsupport::TTempDir dir;
  // Builds a version resource under another ID or name. The script text begins with the
  // one-character ID 1, which substr(1) cuts off so that Name can take its place.
  auto named = [](const std::string& Name, const std::string& Version) {
    return Name + VersionScript(Version, "040904E4", {{"CompanyName", "Ardentix"}}).substr(1);
  };
  // In the rows with two blocks the unwanted one comes first in the script and has a different
  // version, so taking whichever block comes first would give 9.9 or 2.0 instead of 1.3.
  struct {
    const char* what;
    std::string rc;
    int32_t found;
    uint32_t ms;
  } cases[] = {
      {"1 only", named("1", "1.3.0.0"), 1, 0x00010003},
      {"2 only", named("2", "2.0.0.0"), 0, 0},
      {"name only", named("NAMED", "9.9.0.0"), 0, 0},
      {"quoted name only", named("\"VS_VERSION_INFO\"", "9.9.0.0"), 0, 0},
      {"name and 1", named("NAMED", "9.9.0.0") + named("1", "1.3.0.0"), 1, 0x00010003},
      {"1 and 2", named("2", "2.0.0.0") + named("1", "1.3.0.0"), 1, 0x00010003},
      {"name and 2", named("NAMED", "9.9.0.0") + named("2", "2.0.0.0"), 0, 0},
  };
  // Runs on across both architectures, so no module overwrites one built earlier.
  int n = 0;
  for (TArch arch : {TArch::Pe32, TArch::Pe32Plus}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ArchName(arch)) + " " + c.what);
      std::string errors;
      const std::string dll =
          MakeWindowsDll(dir.Path(), "r" + std::to_string(n++) + ".dll", arch, c.rc, &errors);
      ASSERT_FALSE(dll.empty()) << errors;
      const TVersion v = VersionOf(dll);
      EXPECT_EQ(v.Found, c.found);
      EXPECT_EQ(v.Ms, c.ms);
      const TPeView pe = PefileView(dll);
      ASSERT_TRUE(pe.Ran);
      // The second reader must draw the same line: it sees fixed version data exactly in the rows
      // where the library is expected to find some.
      EXPECT_EQ(pe.HasFixed, c.found == 1);
      if (pe.HasFixed) {
        EXPECT_EQ(pe.Ms, v.Ms);
      }
    }
  }
}

// Reads the module from memory at each possible length below its full size. A read may fail or
// deliver the complete block; it must never report success with a part of it.
TEST(KelmaroVersionTest, ModuleCutShortAnywhereHasNoBlockOrTheWholeBlock) {
  testsupport::TTempDir dir;
  for (TArch arch : {TArch::Pe32, TArch::Pe32Plus}) {
    SCOPED_TRACE(ArchName(arch));
    const std::string dll = MakeWindowsDll(dir.Path(), arch == TArch::Pe32 ? "a.dll" : "b.dll",
                                           arch, VersionScript("1.3.0.0", "040904E4", {}));
    ASSERT_FALSE(dll.empty());
    const std::vector<uint8_t> image = ReadBytes(dll);
    std::vector<uint8_t> whole;
    ASSERT_TRUE(versionblock::ReadModuleBlock(dll, whole));
    for (size_t cut = 0; cut < image.size(); ++cut) {
      std::vector<uint8_t> raw;
      if (versionblock::ReadModuleBlock(image.data(), cut, raw)) {
        ASSERT_EQ(raw, whole) << cut;
      }
    }
    // A file that ends inside its block.
    const auto at = std::search(image.begin(), image.end(), whole.begin(), whole.end());
    ASSERT_NE(at, image.end());
    // 60 bytes into the block is past its 40-byte header but inside the 52 bytes of version data
    // that follow, so the file ends before that data is complete.
    WriteBytes(dir / "cut.dll", std::string(image.begin(), at + 60));
    EXPECT_EQ(VersionOf(dir / "cut.dll").Found, 0);
  }
}

// Compares the set of exported names in both directions: a missing entry fails, and so does an
// additional symbol that became visible.
TEST(KelmaroExportsTest, LibraryExportsExactlyItsThreeEntries) {
  const TRun nm = RunTool({"/usr/bin/nm", "-D", "--defined-only", KELMARO_LIBRARY});
  ASSERT_EQ(nm.ExitCode, 0) << nm.Err;
  std::set<std::string> names;
  std::istringstream in(nm.Out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.rfind(' ');
    // A line of nm ends with the symbol name, so the text after the last blank is taken. Without a
    // blank, rfind returns npos, and npos + 1 wraps to 0, which takes the whole line.
    if (!line.empty()) names.insert(line.substr(space + 1));
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"kmGetCurrentTime", "kmGetFormatedTime", "kmGetModuleVersion"}));

  // A caller that binds them by name.
  void* lib = dlopen(KELMARO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // The pointer types are taken from the header's declarations, so the calls below use the same
  // signatures as a linked caller.
  auto version = reinterpret_cast<decltype(&kmGetModuleVersion)>(dlsym(lib, "kmGetModuleVersion"));
  auto now = reinterpret_cast<decltype(&kmGetCurrentTime)>(dlsym(lib, "kmGetCurrentTime"));
  auto text = reinterpret_cast<decltype(&kmGetFormatedTime)>(dlsym(lib, "kmGetFormatedTime"));
  // Checked before the first call, since dlsym gives null for a name it cannot find.
  ASSERT_TRUE(version && now && text);
  uint32_t ms = 0, ls = 0;
  EXPECT_EQ(version(KELMARO_LIBRARY, &ms, &ls, 0), 1);
  EXPECT_EQ(ms, 0x00010003u);
  // A helper's name must not be reachable through the library's handle.
  EXPECT_EQ(dlsym(lib, "VerFileVersionPair"), nullptr);
  dlclose(lib);
}

TEST_F(JukeboxTest, MissingModuleFallsBackToTheJukeboxProgramOnlyWhenAsked) {
  const std::string appDir = FFiles / "Apps/Tembrio";
  std::filesystem::create_directories(appDir);
  ASSERT_FALSE(
      MakeWindowsDll(appDir, "Tembrio.exe", TArch::Pe32, VersionScript("3.5.0.9", "040904E4", {}))
          .empty());
  const std::string missing = FFiles / "missing.dll";
  // The second row varies the notation: a comment line, CRLF line ends, blanks around names and
  // value, and different case. The later rows each break one link of the chain from the file to
  // the section, the value and the program.
  struct {
    const char* what;
    std::string preferences;
    std::string module;
    int32_t useJukebox;
    int32_t found;
    uint32_t ms, ls;
  } cases[] = {
      {"folder of the program", "[Preferences]\nApp Path=" + appDir + "\n", missing, 1, 1,
       0x00030005, 9},
      {"names without case, blanks trimmed",
       "; jukebox\r\n[ preferences ]\r\n  APP PATH =  " + appDir + "  \r\n", missing, 1, 1,
       0x00030005, 9},
      {"not asked", "[Preferences]\nApp Path=" + appDir + "\n", missing, 0, 0, 0, 0},
      {"module has its own version", "[Preferences]\nApp Path=" + appDir + "\n", KELMARO_LIBRARY, 1,
       1, 0x00010003, 0},
      {"no preferences file", "", missing, 1, 0, 0, 0},
      {"other section", "[Other]\nApp Path=" + appDir + "\n", missing, 1, 0, 0, 0},
      {"no value", "[Preferences]\nVolume=3\n", missing, 1, 0, 0, 0},
      {"folder without the program", "[Preferences]\nApp Path=" + FFiles.Path() + "\n", missing, 1,
       0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts without the file of the row before. Empty preferences mean that no file is
    // written at all, not that an empty one is.
    std::filesystem::remove(FConfig / "Ardentix/Tembrio.ini");
    if (!c.preferences.empty()) Preferences(c.preferences);
    const TVersion v = VersionOf(c.module, c.useJukebox);
    EXPECT_EQ(v.Found, c.found);
    EXPECT_EQ(v.Ms, c.ms);
    EXPECT_EQ(v.Ls, c.ls);
  }
}

// Only a regular file holds preferences: a FIFO, a device or a folder in its place is
// none, and the lookup returns at once instead of waiting for a writer.
TEST_F(JukeboxTest, PreferencesThatAreNotARegularFileAreNoneAndNeverBlock) {
  const std::string appDir = FFiles / "Apps/Tembrio";
  std::filesystem::create_directories(appDir);
  ASSERT_FALSE(
      MakeWindowsDll(appDir, "Tembrio.exe", TArch::Pe32, VersionScript("3.5.0.9", "040904E4", {}))
          .empty());
  const std::string prefs = FConfig / "Ardentix/Tembrio.ini";
  // The targets of the links lie outside the config folder, so they stay in place while the
  // preferences path is replaced for each row.
  const std::string fifo = FFiles / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Differs from the other links only in its target and must work: a link is followed, and the
  // kind of file behind it decides.
  const std::string regular = FFiles / "regular.ini";
  WriteBytes(regular, "[Preferences]\nApp Path=" + appDir + "\n");
  enum TPlace { Fifo, LinkToFifo, Folder, LinkToDevice, LinkToRegular };
  struct {
    const char* what;
    TPlace place;
    int32_t found;
  } cases[] = {
      {"a FIFO", Fifo, 0},
      {"a link to a FIFO", LinkToFifo, 0},
      {"a folder", Folder, 0},
      {"a link to a device", LinkToDevice, 0},
      {"a link to a regular file", LinkToRegular, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Also removes a folder, and takes away a link without touching its target, which later rows
    // may still need.
    std::filesystem::remove_all(prefs);
    switch (c.place) {
      case Fifo:
        ASSERT_EQ(mkfifo(prefs.c_str(), 0600), 0);
        break;
      case LinkToFifo:
        std::filesystem::create_symlink(fifo, prefs);
        break;
      case Folder:
        std::filesystem::create_directory(prefs);
        break;
      case LinkToDevice:
        // This device never reaches an end, so reading it as a text file would not stop.
        std::filesystem::create_symlink("/dev/zero", prefs);
        break;
      case LinkToRegular:
        std::filesystem::create_symlink(regular, prefs);
        break;
    }
    // The lookup runs on its own thread, so that a blocked open shows up as a timeout here instead
    // of hanging the whole test run.
    auto lookup =
        std::async(std::launch::async, [&] { return VersionOf(FFiles / "missing.dll", 1); });
    if (lookup.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the lookup waits on the preferences file";
      // A writer that comes and goes lets the blocked reader go on.
      const int w = open(prefs.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) close(w);
    }
    const TVersion v = lookup.get();
    EXPECT_EQ(v.Found, c.found);
    EXPECT_EQ(v.Ms, c.found ? 0x00030005u : 0u);
  }
}

// A folder that fits the 260-byte buffer, but not with "/Tembrio.exe" after it: a cut path
// would name "<folder>/Tembrio.e", which holds a version; the lookup fails instead.
TEST_F(JukeboxTest, OverLongFolderFailsInsteadOfNamingAnotherFile) {
  const std::string script = VersionScript("1.3.0.0", "040904E4", {});
  // Grows the path in pieces of 10 bytes until it has at least 239, then fills it to exactly 249
  // with one last name. From 239 bytes that is a slash and nine x. Short pieces keep each folder
  // name within the file system's limit.
  std::string folder = FFiles.Path();
  while (folder.size() < 249 - 10) folder += "/abcdefghi";
  folder += "/" + std::string(249 - folder.size() - 1, 'x');
  ASSERT_EQ(folder.size(), 249u);  // + "/Tembrio.exe" = 261 bytes, over 259
  std::filesystem::create_directories(folder);
  // The trap file: 249 bytes plus "/Tembrio.e" make 259, exactly what a 260-byte buffer holds
  // beside its terminator.
  ASSERT_FALSE(MakeWindowsDll(folder, "Tembrio.e", TArch::Pe32Plus, script).empty());
  // The proper program exists as well, so the failure below is due to the length and not to a
  // missing file.
  ASSERT_FALSE(MakeWindowsDll(folder, "Tembrio.exe", TArch::Pe32Plus, script).empty());
  const std::string missing = FFiles / "missing.dll";

  Preferences("[Preferences]\nApp Path=" + folder + "\n");
  TVersion v = VersionOf(missing, 1);
  EXPECT_EQ(v.Found, 0);
  EXPECT_EQ(v.Ms, 0u);

  // 247 bytes: the joined path of 259 bytes and its terminator just fit.
  const std::string shorter = folder.substr(0, folder.size() - 2);
  std::filesystem::create_directories(shorter);
  ASSERT_FALSE(MakeWindowsDll(shorter, "Tembrio.exe", TArch::Pe32, script).empty());
  Preferences("[Preferences]\nApp Path=" + shorter + "\n");
  // The same script built both modules, so success here shows that the length alone made the
  // difference.
  v = VersionOf(missing, 1);
  EXPECT_EQ(v.Found, 1);
  EXPECT_EQ(v.Ms, 0x00010003u);

  // A value of 260 bytes has no room for its terminator.
  Preferences("[Preferences]\nApp Path=" + std::string(260, 'a') + "\n");
  // Here the value itself is too long, before a program name is joined to it; the lookup must fail
  // and not go on with a shortened folder.
  EXPECT_EQ(VersionOf(missing, 1).Found, 0);
}
