// The version-block module inside the library, compiled into the test.
#include "modinfo/verblock.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/modinfo/modinfo_support.h"
#include "tests/support/tempdir.h"

using namespace modinfotest;
using namespace kelmaro;

namespace {

using TField = const char* (*)(const TVerBlock*, uint32_t&);

// Pairs each string's resource name with its getter. The getters share one signature, so a single
// loop can check them all against pefile's map.
struct {
  const char* name;
  TField read;
} const kFields[] = {
    {"CompanyName", VerCompanyName},           {"Comments", VerComments},
    {"FileDescription", VerFileDescription},   {"FileVersion", VerFileVersion},
    {"InternalName", VerInternalName},         {"LegalCopyright", VerLegalCopyright},
    {"OriginalFilename", VerOriginalFilename},
};

}  // namespace

// The key and every string field of Windows modules, against pefile's reading.
TEST(VerBlockTest, KeyAndStringFieldsAgreeWithPefile) {
  testsupport::TTempDir dir;
  // The first case fills all seven fields in kFields. The second has two, so the other five go
  // through the branch for missing strings. Both include non-ASCII text, which tests the
  // conversion from the UTF-16 stored in the resource.
  struct {
    const char* translation;
    std::vector<std::pair<std::string, std::string>> strings;
  } cases[] = {
      {"040904E4",
       {{"CompanyName", "Ardentix"},
        {"Comments", "M\xC3\xBCller \xE2\x80\x93 caf\xC3\xA9"},
        {"FileDescription", "Kelmaro"},
        {"FileVersion", "1, 3, 0, 0"},
        {"InternalName", "Kelmaro"},
        {"LegalCopyright", "Copyright (C) 2001"},
        {"OriginalFilename", "Kelmaro.dll"}}},
      {"041104B0", {{"CompanyName", "\xE3\x82\xA2\xE3\x83\xAB"}, {"FileVersion", "9"}}},
  };
  // Runs across both loops, giving f0.dll to f3.dll, so that no build overwrites the files of an
  // earlier one.
  int n = 0;
  for (TArch arch : {TArch::Pe32, TArch::Pe32Plus}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ArchName(arch)) + " " + c.translation);
      std::string errors;
      const std::string dll =
          MakeWindowsDll(dir.Path(), "f" + std::to_string(n++) + ".dll", arch,
                         VersionScript("1.3.0.0", c.translation, c.strings), &errors);
      ASSERT_FALSE(dll.empty()) << errors;
      // pefile reads the same file independently, so an error in the library's parsing is not
      // simply compared with itself.
      const TPeView pe = PefileView(dll);
      ASSERT_TRUE(pe.Ran);
      EXPECT_GT(VerBlockSize(dll.c_str()), 0u);
      TVerBlockPtr block = VerLoadBlock(dll.c_str());
      ASSERT_NE(block, nullptr);
      EXPECT_STREQ(VerTranslationKey(block.get()), c.translation);
      EXPECT_EQ(pe.Translation, c.translation);
      for (const auto& f : kFields) {
        SCOPED_TRACE(f.name);
        // A value that no getter should leave behind: a missing string must set the length to 0,
        // not just return null.
        uint32_t length = 77;
        const char* value = f.read(block.get(), length);
        // The map is keyed by table and name, for example 041104B0\FileVersion.
        const auto it = pe.Strings.find(std::string(c.translation) + "\\" + f.name);
        if (it == pe.Strings.end()) {
          EXPECT_EQ(value, nullptr);
          EXPECT_EQ(length, 0u);
        } else {
          ASSERT_NE(value, nullptr);
          // One side is a std::string, so this compares the text and not the pointers.
          EXPECT_EQ(value, it->second);
          // The length is in bytes and includes the terminator: "9" gives 2, and a UTF-8 letter of
          // two bytes counts twice.
          EXPECT_EQ(length, it->second.size() + 1);
        }
      }
      // Freeing takes the owning pointer itself and must leave it null.
      VerFreeBlock(block);
      EXPECT_EQ(block, nullptr);
      // Works from the path alone, after the block is gone. 1.3 packs as 1 shifted left by 16,
      // plus 3.
      EXPECT_EQ(VerFileVersionHigh(dll.c_str()), 0x00010003u);
    }
  }
}

TEST(VerBlockTest, LibraryCarriesItsOwnVersionAndStrings) {
  // Reads the library's own file, so its version resource must change together with the values
  // expected here.
  TVerBlockPtr block = VerLoadBlock(KELMARO_LIBRARY);
  ASSERT_NE(block, nullptr);
  const VS_FIXEDFILEINFO* fixed = VerFixedInfo(block.get());
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010003u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010003u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_STREQ(VerTranslationKey(block.get()), "040904E4");
  uint32_t length;
  EXPECT_STREQ(VerCompanyName(block.get(), length), "Ardentix");
  EXPECT_STREQ(VerFileDescription(block.get(), length), "Kelmaro");
  EXPECT_STREQ(VerInternalName(block.get(), length), "Kelmaro");
  EXPECT_STREQ(VerOriginalFilename(block.get(), length), "Kelmaro.dll");
  EXPECT_STREQ(VerFileVersion(block.get(), length), "1, 3, 0, 0");
  // Still the length from the FileVersion call just above: ten characters and the terminator.
  EXPECT_EQ(length, 11u);
  void* value = nullptr;
  // ProductName and ProductVersion are not among the getters used here, so they are looked up by
  // their full path, with the translation key as the table name.
  ASSERT_TRUE(
      VerQueryValueA(block->data(), "\\StringFileInfo\\040904E4\\ProductName", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "Kelmaro");
  ASSERT_TRUE(
      VerQueryValueA(block->data(), "\\StringFileInfo\\040904E4\\ProductVersion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "1, 3, 0, 0");
}

TEST(VerBlockTest, NoBlockGivesNothing) {
  testsupport::TTempDir dir;
  // The file exists and can be read but has no module structure, so these results come from its
  // content and not from a failed open.
  WriteBytes(dir / "text", "not a module");
  EXPECT_EQ(VerBlockSize((dir / "text").c_str()), 0u);
  EXPECT_EQ(VerLoadBlock((dir / "text").c_str()), nullptr);
  // A null block is accepted by the readers, so the result of a failed load can be passed straight
  // on.
  EXPECT_EQ(VerFixedInfo(nullptr), nullptr);
  EXPECT_STREQ(VerTranslationKey(nullptr), "");
  // Starts non-zero to prove that the getter clears it even without a block.
  uint32_t length = 5;
  EXPECT_EQ(VerCompanyName(nullptr, length), nullptr);
  EXPECT_EQ(length, 0u);
  // Freeing a pointer that never held a block must do no harm.
  TVerBlockPtr none;
  VerFreeBlock(none);
  EXPECT_EQ(VerFileVersionHigh((dir / "text").c_str()), 0u);
  // Both start at 1, so the OR below is zero only if the failed call has cleared each of them.
  uint32_t high = 1, low = 1;
  EXPECT_EQ(VerFileVersionPair((dir / "text").c_str(), high, low), 0);
  EXPECT_EQ(high | low, 0u);
}
