// Version strings read by TVersionInfo against the same block read by readelf and a
// Python reading of the Windows layout.
#include "ripper/app/versinfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

using TStrings = std::map<std::string, std::string>;

// Key=Value lines of the script's reading.
TStrings Readelf(const std::string& Path) {
  const testsupport::TRunResult r =
      testsupport::RunProgram("/usr/bin/python3", {VERSION_SCRIPT, Path}, {.TimeoutMs = 30000});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  TStrings out;
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

TStrings Fields(const TVersionInfo& v) {
  return {{"CompanyName", v.CompanyName()},           {"FileDescription", v.FileDescription()},
          {"FileVersion", v.FileVersion()},           {"InternalName", v.InternalName()},
          {"LegalCopyright", v.LegalCopyright()},     {"LegalTrademarks", v.LegalTrademarks()},
          {"OriginalFilename", v.OriginalFilename()}, {"ProductName", v.ProductName()},
          {"ProductVersion", v.ProductVersion()},     {"Comments", v.Comments()}};
}

// What the block gives for each of the ten keys (absent keys: empty).
TStrings Expected(const TStrings& Block) {
  TStrings out = Fields(TVersionInfo());
  for (auto& [k, v] : out) {
    auto it = Block.find(k);
    v = it == Block.end() ? "" : it->second;
  }
  return out;
}

void Copy(const std::string& From, const std::string& To, size_t Bytes = std::string::npos) {
  std::ifstream in(From, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (Bytes < data.size()) data.resize(Bytes);
  std::ofstream(To, std::ios::binary | std::ios::trunc) << data;
}

TEST(VersionInfoTest, OwnFileAgreesWithReadelf) {
  EXPECT_EQ(GetOwnFileName(), std::filesystem::canonical(SELF_FILE).string());
  const TStrings block = Readelf(SELF_FILE);
  EXPECT_EQ(block.at("Translation"), "040904e4");
  EXPECT_EQ(block.at("Comments"), "Read back by its own test");
  TVersionInfo v;
  v.ReadFile(GetOwnFileName());
  EXPECT_EQ(v.FileName(), GetOwnFileName());
  EXPECT_EQ(Fields(v), Expected(block));
  EXPECT_EQ(GetOwnFileVersion(), block.at("FileVersion"));
  // The build's project version, four numbers, no blanks.
  EXPECT_EQ(GetOwnFileVersion().rfind(PROJECT_VERSION_TEXT, 0), 0u);
  EXPECT_EQ(GetOwnFileVersion().find(' '), std::string::npos);
}

TEST(VersionInfoTest, AnotherModuleAgreesWithReadelf) {
  const TStrings block = Readelf(FIXTURE_LIBRARY);
  ASSERT_EQ(block.at("FileVersion"), "2, 5, 7, 11");
  TVersionInfo v;
  v.ReadFile(FIXTURE_LIBRARY);
  EXPECT_EQ(Fields(v), Expected(block));
  EXPECT_EQ(v.FileDescription(), "Fixture été – 🎵");
}

TEST(VersionInfoTest, FilesWithoutABlockGiveEmptyStrings) {
  testsupport::TTempDir dir;
  std::ofstream(dir / "text.txt") << "CompanyName FileVersion 1.0\n";
  std::ofstream(dir / "empty");
  Copy(SELF_FILE, dir / "cut-early", 64);
  Copy(SELF_FILE, dir / "cut-half", std::filesystem::file_size(SELF_FILE) / 2);
  for (const std::string& f : {dir / "text.txt", dir / "empty", dir / "cut-early", dir / "cut-half",
                               dir / "missing", std::string("/usr/bin/true"), dir.Path()}) {
    SCOPED_TRACE(f);
    TVersionInfo v;
    v.ReadFile(FIXTURE_LIBRARY);  // strings of another file first
    v.ReadFile(f);
    EXPECT_EQ(Fields(v), Fields(TVersionInfo()));
  }
}

TEST(VersionInfoTest, TheFileReadLastIsNotReadAgain) {
  testsupport::TTempDir dir;
  const std::string file = dir / "module.so";
  Copy(FIXTURE_LIBRARY, file);
  TVersionInfo v;
  v.ReadFile(file);
  ASSERT_EQ(v.FileVersion(), "2, 5, 7, 11");
  std::ofstream(file, std::ios::trunc) << "no block now";
  v.ReadFile(file);
  EXPECT_EQ(v.FileVersion(), "2, 5, 7, 11");
  v.ReadFile(SELF_FILE);
  v.ReadFile(file);
  EXPECT_EQ(v.FileVersion(), "");
}

}  // namespace
