#include "platform/version/version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/version/versionblock.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& Path, const Bytes& Data) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// Runs a program with an argument list; its standard output, or empty on failure.
std::string RunTool(const std::string& Program, const std::vector<std::string>& Args,
                    bool* Ok = nullptr) {
  const testsupport::TRunResult r = testsupport::RunProgram(Program, Args, {.TimeoutMs = 30000});
  if (Ok) *Ok = r.Ok();
  return r.Ok() ? r.Out : std::string();
}

// The whole buffer that the Windows entries give for Path; empty when there is no block.
Bytes Load(const std::string& Path) {
  uint32_t handle = 7;
  const uint32_t size = GetFileVersionInfoSizeA(Path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  Bytes data(size);
  EXPECT_TRUE(GetFileVersionInfoA(Path.c_str(), handle, size, data.data()));
  return data;
}

std::string Text(const Bytes& Data, const std::string& SubBlock) {
  void* p = nullptr;
  uint32_t len = 0;
  if (!VerQueryValueA(Data.data(), SubBlock.c_str(), &p, &len)) return "<missing>";
  const std::string s(static_cast<const char*>(p));
  EXPECT_EQ(len, s.empty() ? 0 : s.size() + 1) << SubBlock;
  return s;
}

const VS_FIXEDFILEINFO* Fixed(const Bytes& Data) {
  void* p = nullptr;
  uint32_t len = 0;
  if (!VerQueryValueA(Data.data(), "\\", &p, &len)) return nullptr;
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  return static_cast<const VS_FIXEDFILEINFO*>(p);
}

uint32_t Translation(const Bytes& Data) {
  void* p = nullptr;
  uint32_t len = 0;
  if (!VerQueryValueA(Data.data(), "\\VarFileInfo\\Translation", &p, &len) || len < 4) return 0;
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A block written from fields, in the buffer that the entries hand out.
Bytes QueryBuffer(Bytes Raw) {
  if (!versionblock::CheckBlock(Raw)) return {};
  Bytes data(versionblock::QueryBufferSize(Raw.size()));
  versionblock::MakeQueryBuffer(Raw, data.data());
  return data;
}

versionblock::TBlockFields SampleFields() {
  versionblock::TBlockFields f;
  const uint16_t file[4] = {1, 3, 0, 0}, product[4] = {65535, 65535, 65535, 65535};
  f.Fixed = versionblock::MakeFixedInfo(file, product, VFT_DLL);
  f.Strings = {{"CompanyName", "Ardentix"},
               {"FileDescription", "Kelmaro"},
               {"FileVersion", "1, 3, 0, 0"},
               {"LegalCopyright", "\xC2\xA9 2000 M\xC3\xBCller \xF0\x9F\x8E\xB5"},
               {"Comments", ""}};
  return f;
}

// The bytes of a section as `readelf -x` dumps them.
Bytes ReadelfSection(const std::string& Path, const char* Section) {
  bool ok = false;
  const std::string dump = RunTool("/usr/bin/readelf", {"-x", Section, Path}, &ok);
  EXPECT_TRUE(ok) << dump;
  Bytes out;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string address;
    if (!(words >> address) || address.rfind("0x", 0) != 0) continue;
    // Up to four groups of eight hex digits, then the text column.
    for (int g = 0; g < 4; ++g) {
      std::string group;
      if (!(words >> group) || group.size() % 2 ||
          group.find_first_not_of("0123456789abcdef") != std::string::npos)
        break;
      for (size_t i = 0; i < group.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(group.substr(i, 2), nullptr, 16)));
      if (group.size() < 8) break;
    }
  }
  return out;
}

}  // namespace

TEST(VersionBlockTest, WrittenBlockAnswersEverySubBlock) {
  const Bytes data = QueryBuffer(versionblock::BuildBlock(SampleFields()));
  ASSERT_FALSE(data.empty());
  const VS_FIXEDFILEINFO* f = Fixed(data);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(f->dwFileVersionMS, 0x00010003u);
  EXPECT_EQ(f->dwFileVersionLS, 0u);
  EXPECT_EQ(f->dwProductVersionMS, 0xFFFFFFFFu);
  EXPECT_EQ(f->dwProductVersionLS, 0xFFFFFFFFu);
  EXPECT_EQ(f->dwFileType, VFT_DLL);
  EXPECT_EQ(Translation(data), 0x04E40409u);

  struct {
    const char* sub;
    const char* text;
  } cases[] = {
      {"\\StringFileInfo\\040904E4\\CompanyName", "Ardentix"},
      {"\\stringfileinfo\\040904e4\\COMPANYNAME", "Ardentix"},
      {"StringFileInfo\\040904E4\\FileVersion", "1, 3, 0, 0"},
      {"\\StringFileInfo\\040904E4\\LegalCopyright",
       "\xC2\xA9 2000 M\xC3\xBCller \xF0\x9F\x8E\xB5"},
      {"\\StringFileInfo\\040904E4\\Comments", "<missing>"},  // empty values are left out
      {"\\StringFileInfo\\040904E4\\ProductName", "<missing>"},
      {"\\StringFileInfo\\04090000\\CompanyName", "<missing>"},
      {"\\StringFileInfo\\040904E4\\CompanyName\\More", "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub);
    EXPECT_EQ(Text(data, c.sub), c.text);
  }
}

TEST(VersionBlockTest, NullArgumentsAndTooSmallBuffersAreRefused) {
  const Bytes data = QueryBuffer(versionblock::BuildBlock(SampleFields()));
  void* p = &p;
  uint32_t len = 5;
  EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &p, &len));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_FALSE(VerQueryValueA(data.data(), nullptr, &p, &len));
  EXPECT_FALSE(VerQueryValueA(data.data(), "\\", nullptr, &len));
  EXPECT_FALSE(VerQueryValueA(data.data(), "\\", &p, nullptr));
  EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);

  const uint32_t size = GetFileVersionInfoSizeA(FIXTURE_LIBRARY, nullptr);
  ASSERT_GT(size, 0u);
  Bytes small(size, 0xAB);
  EXPECT_FALSE(GetFileVersionInfoA(FIXTURE_LIBRARY, 0, size - 1, small.data()));
  EXPECT_EQ(small, Bytes(size, 0xAB));
  EXPECT_FALSE(GetFileVersionInfoA(FIXTURE_LIBRARY, 0, size, nullptr));
  EXPECT_FALSE(GetFileVersionInfoA(nullptr, 0, size, small.data()));
}

TEST(VersionBlockTest, BuildPutsTheGivenVersionAndStringsIntoALibrary) {
  const Bytes data = Load(FIXTURE_LIBRARY);
  ASSERT_FALSE(data.empty());
  const VS_FIXEDFILEINFO* f = Fixed(data);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->dwFileVersionMS, 0x00020005u);
  EXPECT_EQ(f->dwFileVersionLS, 0x0007000Bu);
  EXPECT_EQ(f->dwProductVersionMS, 0x00020006u);
  EXPECT_EQ(f->dwProductVersionLS, 0u);
  EXPECT_EQ(f->dwFileType, VFT_DLL);
  EXPECT_EQ(Translation(data), 0x04E40409u);
  const std::string t = "\\StringFileInfo\\040904E4\\";
  EXPECT_EQ(Text(data, t + "CompanyName"), "Ardentix");
  EXPECT_EQ(Text(data, t + "FileDescription"), "Fixture été – 🎵");
  EXPECT_EQ(Text(data, t + "FileVersion"), "2, 5, 7, 11");
  EXPECT_EQ(Text(data, t + "ProductVersion"), "2.6.0.0");
  EXPECT_EQ(Text(data, t + "OriginalFilename"), "libquillet_versionfixture.so");
  EXPECT_EQ(Text(data, t + "InternalName"), "quillet_versionfixture");
  EXPECT_EQ(Text(data, t + "Comments"), "For the tests");
  EXPECT_EQ(Text(data, t + "ProductName"), "quillet");
}

TEST(VersionBlockTest, SectionAsReadelfDumpsItIsTheBlockRead) {
  Bytes raw;
  ASSERT_TRUE(versionblock::ReadModuleBlock(FIXTURE_LIBRARY, raw));
  const Bytes dumped = ReadelfSection(FIXTURE_LIBRARY, QUILLET_VERSION_SECTION);
  ASSERT_GE(dumped.size(), raw.size());
  EXPECT_EQ(Bytes(dumped.begin(), dumped.begin() + static_cast<long>(raw.size())), raw);
  // The root's length covers the block; the key is UTF-16LE.
  EXPECT_EQ(dumped[0] | dumped[1] << 8, static_cast<int>(raw.size()));
  const char key[] = "VS_VERSION_INFO";
  for (size_t i = 0; i < sizeof key; ++i) {
    EXPECT_EQ(dumped[6 + 2 * i], static_cast<uint8_t>(key[i]));
    EXPECT_EQ(dumped[7 + 2 * i], 0);
  }
}

TEST(VersionBlockTest, StandInLibrariesCarryTheProjectVersion) {
  for (const char* name : {"libquillet_bladeenc.so", "libquillet_msacm32.so",
                           "libquillet_mmcdda32.so", "libquillet_runtime.so"}) {
    SCOPED_TRACE(name);
    const Bytes data = Load(std::string(STAND_IN_DIR) + "/" + name);
    ASSERT_FALSE(data.empty());
    const VS_FIXEDFILEINFO* f = Fixed(data);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(f->dwFileVersionLS, 0u);
    EXPECT_EQ(f->dwFileType, VFT_DLL);
    EXPECT_EQ(Text(data, "\\StringFileInfo\\040904E4\\OriginalFilename"), name);
    EXPECT_EQ(Text(data, "\\StringFileInfo\\040904E4\\FileVersion"), "1.0.0.0");
  }
}

TEST(VersionBlockTest, RunningProgramReadsItsOwnBlock) {
  const Bytes data = Load("/proc/self/exe");
  ASSERT_FALSE(data.empty());
  const VS_FIXEDFILEINFO* f = Fixed(data);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->dwFileVersionMS, 0x00030001u);
  EXPECT_EQ(f->dwFileVersionLS, 0x00040001u);
  EXPECT_EQ(f->dwFileType, VFT_APP);
  EXPECT_EQ(Text(data, "\\StringFileInfo\\040904E4\\FileDescription"), "Version block tests");
}

// The block made into 32- and 64-bit ELF objects of either byte order by objcopy.
TEST(VersionBlockTest, BlockIsFoundInEveryElfClassAndByteOrder) {
  testsupport::TTempDir dir;
  const Bytes raw = versionblock::BuildBlock(SampleFields());
  WriteFile(dir / "block.bin", raw);
  for (const char* format : {"elf32-i386", "elf64-x86-64", "elf32-big", "elf64-big"}) {
    SCOPED_TRACE(format);
    const std::string out = dir / (std::string(format) + ".o");
    bool ok = false;
    RunTool("/usr/bin/objcopy",
            {"-I", "binary", "-O", format, "--rename-section",
             ".data=.quillet_version,alloc,load,readonly,data,contents", dir / "block.bin", out},
            &ok);
    ASSERT_TRUE(ok);
    Bytes got;
    ASSERT_TRUE(versionblock::ReadModuleBlock(out, got));
    EXPECT_EQ(got, raw);
    EXPECT_EQ(Fixed(Load(out))->dwFileVersionMS, 0x00010003u);

    // The same object without the section has no block.
    const std::string stripped = dir / (std::string(format) + "-none.o");
    RunTool("/usr/bin/objcopy",
            {"-I", format, "-O", format, "--remove-section", ".quillet_version", out, stripped},
            &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(GetFileVersionInfoSizeA(stripped.c_str(), nullptr), 0u);
  }
}

TEST(VersionBlockTest, FilesThatAreNotModulesHaveNoBlock) {
  testsupport::TTempDir dir;
  WriteFile(dir / "empty", {});
  WriteFile(dir / "text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  WriteFile(dir / "magic", Bytes{0x7f, 'E', 'L', 'F'});
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& path :
       {dir / "empty", dir / "text", dir / "magic", dir / "missing", dir.Path(), dir / "fifo",
        std::string("/dev/null"), std::string("/bin/sh")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u);
    Bytes data(64, 0xAB);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, 64, data.data()));
  }
}

TEST(VersionBlockTest, ModuleCutShortAnywhereHasNoBlockOrTheWholeBlock) {
  const Bytes image = ReadFile(FIXTURE_LIBRARY);
  Bytes whole;
  ASSERT_TRUE(versionblock::ReadModuleBlock(FIXTURE_LIBRARY, whole));
  // Every length in memory; a few as files.
  for (size_t cut = 0; cut < image.size(); ++cut) {
    Bytes raw;
    if (versionblock::ReadModuleBlock(image.data(), cut, raw)) {
      ASSERT_EQ(raw, whole) << cut;
    }
  }
  testsupport::TTempDir dir;
  for (size_t cut : {size_t{0}, size_t{3}, size_t{52}, image.size() / 2, image.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteFile(dir / "cut.so", Bytes(image.begin(), image.begin() + static_cast<long>(cut)));
    EXPECT_EQ(GetFileVersionInfoSizeA((dir / "cut.so").c_str(), nullptr), 0u);
  }
}

// Blocks that lie about themselves: each is refused or read within its bytes (ASan checks).
TEST(VersionBlockTest, CraftedBlocksAreReadWithinTheirBytes) {
  const Bytes good = versionblock::BuildBlock(SampleFields());
  auto set16 = [](Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  // The first string table and its first string (CompanyName), as the writer lays them out.
  const size_t info = 40 + 52;
  const size_t table = info + 36;
  const size_t first = table + 24;
  struct {
    const char* what;
    std::function<void(Bytes&)> change;
    bool readable;
  } cases[] = {
      {"root longer than the block", [&](Bytes& b) { set16(b, 0, 0xFFFF); }, false},
      {"root shorter than its header", [&](Bytes& b) { set16(b, 0, 4); }, false},
      {"root key not VS_VERSION_INFO", [&](Bytes& b) { b[6] = 'X'; }, false},
      {"root key without terminator",
       [&](Bytes& b) {
         b.resize(36);
         set16(b, 0, 36);
       },
       false},
      {"fixed info with a wrong signature", [&](Bytes& b) { b[40] ^= 1; }, true},
      {"fixed info shorter than the record", [&](Bytes& b) { set16(b, 2, 20); }, true},
      {"table longer than its parent", [&](Bytes& b) { set16(b, table, 0xFFF0); }, true},
      {"string of length zero", [&](Bytes& b) { set16(b, first, 0); }, true},
      {"string value longer than its node", [&](Bytes& b) { set16(b, first + 2, 0x7FFF); }, true},
      {"string value counted in bytes", [&](Bytes& b) { set16(b, first + 2, 18); }, true},
      {"string without a value", [&](Bytes& b) { set16(b, first, 6 + 24); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes raw = good;
    c.change(raw);
    const Bytes data = QueryBuffer(raw);
    ASSERT_EQ(!data.empty(), c.readable);
    if (data.empty()) continue;
    for (const char* sub :
         {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4",
          "\\StringFileInfo\\040904E4\\CompanyName", "\\StringFileInfo\\040904E4\\FileVersion"}) {
      void* p = nullptr;
      uint32_t len = 0;
      if (VerQueryValueA(data.data(), sub, &p, &len)) {
        const auto* at = static_cast<const uint8_t*>(p);
        if (len > 0) {
          ASSERT_GE(at, data.data());
          ASSERT_LE(at + len, data.data() + data.size());
        }
      }
    }
  }
  // A wrong signature or a short record: no fixed information.
  Bytes raw = good;
  raw[40] ^= 1;
  EXPECT_EQ(Fixed(QueryBuffer(raw)), nullptr);
  raw = good;
  set16(raw, 2, 20);
  EXPECT_EQ(Fixed(QueryBuffer(raw)), nullptr);
  // A value counted in bytes is cut at its terminator.
  raw = good;
  set16(raw, first + 2, 18);
  EXPECT_EQ(Text(QueryBuffer(raw), "\\StringFileInfo\\040904E4\\CompanyName"), "Ardentix");
}

// The writer lays a block out byte for byte as the resource compiler does.
TEST(VersionBlockTest, WrittenBlockIsTheResourceCompilersLayout) {
  testsupport::TTempDir dir;
  const std::string rc =
      "1 VERSIONINFO\nFILEVERSION 1,3,0,0\nPRODUCTVERSION 65535,65535,65535,65535\n"
      "FILEFLAGSMASK 0x3f\nFILEFLAGS 0\nFILEOS 0\nFILETYPE 2\nFILESUBTYPE 0\nBEGIN\n"
      "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904E4\"\n    BEGIN\n"
      "      VALUE \"CompanyName\", \"Ardentix\"\n"
      "      VALUE \"FileDescription\", \"Kelmaro\"\n"
      "      VALUE \"FileVersion\", \"1, 3, 0, 0\"\n"
      "      VALUE \"LegalCopyright\", \"\xC2\xA9 2000 M\xC3\xBCller \xF0\x9F\x8E\xB5\"\n"
      "    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n"
      "    VALUE \"Translation\", 0x409, 0x4E4\n  END\nEND\n";
  std::ofstream(dir / "v.rc", std::ios::binary) << rc;
  bool ok = false;
  const std::string errors =
      RunTool("/usr/bin/x86_64-w64-mingw32-windres",
              {"-c", "65001", "-i", dir / "v.rc", "-O", "res", "-o", dir / "v.res"}, &ok);
  ASSERT_TRUE(ok) << errors;
  // A .res file is a row of resources: data size, header size, the header, the data, each
  // on a 32-bit boundary.
  const Bytes res = ReadFile(dir / "v.res");
  Bytes compiled;
  for (size_t off = 0; off + 8 <= res.size();) {
    uint32_t dataSize, headerSize;
    std::memcpy(&dataSize, &res[off], 4);
    std::memcpy(&headerSize, &res[off + 4], 4);
    ASSERT_LE(off + headerSize + dataSize, res.size());
    if (dataSize > 0)
      compiled.assign(res.begin() + static_cast<long>(off + headerSize),
                      res.begin() + static_cast<long>(off + headerSize + dataSize));
    off = (off + headerSize + dataSize + 3) & ~size_t{3};
  }
  const Bytes written = versionblock::BuildBlock(SampleFields());
  EXPECT_EQ(written, compiled);
}
