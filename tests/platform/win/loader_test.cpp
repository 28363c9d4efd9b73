#include "platform/win/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using VersionFn = int (*)();

int VersionOf(HMODULE h) {
  auto f = reinterpret_cast<VersionFn>(GetProcAddress(h, "fixtureVersion"));
  return f ? f() : -1;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLibraryOverrides();
    unsetenv("QUILLET_HIDE_LIBRARIES");
  }
  void TearDown() override {
    ResetLibraryOverrides();
    unsetenv("QUILLET_HIDE_LIBRARIES");
  }
};

}  // namespace

TEST_F(LoaderTest, WindowsNamesMapToStandInFiles) {
  struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"MSACM32.DLL", "libquillet_msacm32.so"},
      {"BladeEnc.dll", "libquillet_bladeenc.so"},
      {"decode32.dll", "libquillet_decode32.so"},
      {"halviont", "libquillet_halviont.so"},
      {"C:\\WINDOWS\\SYSTEM\\MMCDDA32.DLL", "libquillet_mmcdda32.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StandInFileName(c.name), c.file);
  }
}

TEST_F(LoaderTest, LoadsByWindowsNameInAnyCaseAndBindsExportsByName) {
  AddLibrarySearchDir(FIXTURE_DIR);
  for (const char* name : {"LOADERTEST.DLL", "loadertest.dll", "LoaderTest"}) {
    SCOPED_TRACE(name);
    HMODULE h = LoadLibrary(name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VersionOf(h), 2);
    EXPECT_EQ(GetProcAddress(h, "noSuchEntry"), nullptr);
    EXPECT_EQ(GetProcAddress(h, nullptr), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
  }
  EXPECT_EQ(GetProcAddress(nullptr, "fixtureVersion"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(LoaderTest, MissingLibraryGivesNone) {
  AddLibrarySearchDir(FIXTURE_DIR);
  EXPECT_EQ(LoadLibrary("NOSUCHLIB.DLL"), nullptr);
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_EQ(FindLibrary("NOSUCHLIB.DLL"), "");
}

TEST_F(LoaderTest, HiddenLibraryIsNotFoundUntilShownAgain) {
  AddLibrarySearchDir(FIXTURE_DIR);
  HideLibrary("LOADERTEST.DLL");
  EXPECT_EQ(LoadLibrary("loadertest.dll"), nullptr);
  HideLibrary("LOADERTEST.DLL", false);
  HMODULE h = LoadLibrary("LOADERTEST.DLL");
  EXPECT_NE(h, nullptr);
  FreeLibrary(h);

  setenv("QUILLET_HIDE_LIBRARIES", "OTHER.DLL:loadertest.DLL", 1);
  EXPECT_EQ(LoadLibrary("LOADERTEST.DLL"), nullptr);
}

TEST_F(LoaderTest, ReplacementGivesAnotherVersion) {
  AddLibrarySearchDir(FIXTURE_DIR);
  ReplaceLibrary("LOADERTEST.DLL", OLD_FIXTURE);
  HMODULE h = LoadLibrary("LOADERTEST.DLL");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VersionOf(h), 1);
  FreeLibrary(h);
  ReplaceLibrary("LOADERTEST.DLL", "");
  h = LoadLibrary("LOADERTEST.DLL");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VersionOf(h), 2);
  FreeLibrary(h);
  // A replacement that does not exist counts as missing, not as the usual library.
  ReplaceLibrary("LOADERTEST.DLL", "/nonexistent/libquillet_loadertest.so");
  EXPECT_EQ(LoadLibrary("LOADERTEST.DLL"), nullptr);
}

TEST_F(LoaderTest, NeverLoadsFromTheCurrentFolder) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(FIXTURE_DIR), 0);
  EXPECT_EQ(LoadLibrary("LOADERTEST.DLL"), nullptr);
  EXPECT_EQ(LoadLibrary("./libquillet_loadertest.so"), nullptr);
  AddLibrarySearchDir(".");  // relative folders are ignored
  setenv("QUILLET_LIBRARY_PATH", ".:", 1);
  EXPECT_EQ(LoadLibrary("LOADERTEST.DLL"), nullptr);
  unsetenv("QUILLET_LIBRARY_PATH");
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(LoaderTest, EnvironmentFoldersAreSearched) {
  setenv("QUILLET_LIBRARY_PATH", "/nonexistent:" FIXTURE_DIR, 1);
  EXPECT_EQ(FindLibrary("LOADERTEST.DLL"), std::string(FIXTURE_DIR) + "/libquillet_loadertest.so");
  unsetenv("QUILLET_LIBRARY_PATH");
}

TEST_F(LoaderTest, ErrorModeKeepsThePreviousValue) {
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(before), SEM_NOOPENFILEERRORBOX);
}
