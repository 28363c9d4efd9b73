/*
 * Tests a registry whose keys and values live in one text file under the user's config folder. The
 * fixture points that folder at a temporary directory, so each test starts without a file.
 * TRegistry and the Reg* functions work on the same store and are mixed in places. Changes reach
 * the file when a key is closed, explicitly or because its TRegistry goes out of scope, and forked
 * children play the other programs that share the file.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

const char* const Main = "\\Software\\Morvane Software\\MP3_Quillet_Digital";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs Body in a child process (a second program sharing the file); true when it
// returned true.
template <typename F>
bool InChild(F Body) {
  const pid_t pid = fork();
  // _exit skips exit handlers and the fixture's destructors, so the child neither reports test
  // results nor removes the shared directory. Objects local to Body are destroyed by then, which
  // closes their keys.
  if (pid == 0) _exit(Body() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.Path();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // This variable overrides the folder, so one inherited from the environment would send the
    // tests to another file.
    unsetenv("QUILLET_REGISTRY_FILE");
    file = dir + "/quillet/registry.reg";
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  testsupport::TTempDir tmp;
  std::string dir, file;
};

}  // namespace

TEST_F(RegistryTest, FileLivesUnderTheConfigFolder) {
  EXPECT_EQ(RegistryFileName(), file);
  setenv("QUILLET_REGISTRY_FILE", (dir + "/other.reg").c_str(), 1);
  EXPECT_EQ(RegistryFileName(), dir + "/other.reg");
  unsetenv("QUILLET_REGISTRY_FILE");
}

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFileIntoAnotherProcess) {
  const std::string text = "C:\\Program Files\\\"Winamp\"\nline two, \xc3\xa9t\xc3\xa9";
  std::vector<uint8_t> blob(300);
  // Multiplying by 7 modulo 256 reaches every byte value within the first 256 elements; element 37
  // is 259 - 256 = 3.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
  const uint8_t other[] = {1, 2, 3};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Main, true));
    reg.WriteString("MP3_PLAYER", text);
    reg.WriteString("EMPTY", "");
    reg.WriteInteger("LAST_TIP", -1);
    reg.WriteInteger("CDDB_PORT", 888);
    reg.WriteBool("VERBOSE", true);
    reg.WriteBinaryData("WAVEFORMAT", blob.data(), static_cast<int32_t>(blob.size()));
    reg.WriteBinaryData("NOTHING", nullptr, 0);
    HKEY k = reg.CurrentKey();
    // The empty name is a value name like the others here, and a type number without a method of
    // its own in the class must come back with its raw bytes.
    ASSERT_EQ(RegSetValueEx(k, "", 7, other, sizeof other), ERROR_SUCCESS);
  }
  // 888 is 0x378, padded to eight digits. The end of the block above has already closed reg and
  // saved the file.
  EXPECT_NE(ReadFile(file).find("\"CDDB_PORT\"=dword:00000378"), std::string::npos);

  EXPECT_TRUE(InChild([&] {
    TRegistry reg;
    if (!reg.OpenKey(Main, false)) return false;
    std::vector<uint8_t> got(400);
    const int32_t n = reg.ReadBinaryData("WAVEFORMAT", got.data(), 400);
    got.resize(static_cast<size_t>(n));
    uint8_t o[8];
    DWORD type = 0, size = sizeof o;
    const bool otherOk = RegQueryValueEx(reg.CurrentKey(), "", &type, o, &size) == 0 && type == 7 &&
                         size == 3 && o[2] == 3;
    // ReadString also returns an empty string for a missing value, so EMPTY needs the ValueExists
    // check as well; likewise size 0 for NOTHING differs from the -1 of an absent value.
    return reg.ReadString("MP3_PLAYER") == text && reg.ReadString("EMPTY").empty() &&
           reg.ValueExists("EMPTY") && reg.ReadInteger("LAST_TIP") == -1 &&
           reg.ReadInteger("CDDB_PORT") == 888 && reg.ReadBool("VERBOSE") && got == blob &&
           reg.GetDataSize("NOTHING") == 0 && reg.GetDataType("NOTHING") == REG_BINARY && otherOk;
  }));
}

TEST_F(RegistryTest, KeysFormAHierarchyWithNamesComparedWithoutCase) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(std::string(Main) + "\\BLADEENC", true));
  reg.WriteInteger("BITRATE", 9);
  // The leading backslash makes the path absolute, so this opens a sibling of BLADEENC and not a
  // subkey, though that key is still open.
  ASSERT_TRUE(reg.OpenKey(std::string(Main) + "\\CDDB", true));
  reg.WriteString("CDDB_SERVER", "freedb.example");
  reg.CloseKey();

  EXPECT_TRUE(reg.KeyExists("\\software\\MORVANE SOFTWARE\\mp3_quillet_digital\\bladeenc"));
  EXPECT_FALSE(reg.KeyExists(std::string(Main) + "\\RIPPER"));
  ASSERT_TRUE(reg.OpenKey(Main, false));
  ASSERT_TRUE(reg.OpenKey("bladeEnc", false));  // relative to the open key
  EXPECT_EQ(reg.ReadInteger("bitrate"), 9);
  reg.CloseKey();

  EXPECT_FALSE(reg.OpenKey("\\Software\\Nobody", false));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Nobody"));

  // A deleted key takes everything under it, values included.
  ASSERT_TRUE(reg.DeleteKey(Main));
  EXPECT_FALSE(reg.KeyExists(std::string(Main) + "\\CDDB"));
  EXPECT_FALSE(reg.KeyExists(Main));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Morvane Software"));
  EXPECT_FALSE(reg.DeleteKey(Main));  // already gone
}

TEST_F(RegistryTest, ValuesAreReplacedAndDeleted) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(Main, true));
  reg.WriteInteger("X", 1);
  // x and X are one value; the write replaces type and data together.
  reg.WriteString("x", "now a string");
  EXPECT_EQ(reg.GetDataType("X"), REG_SZ);
  EXPECT_EQ(reg.ReadString("X"), "now a string");
  EXPECT_TRUE(reg.DeleteValue("X"));
  EXPECT_FALSE(reg.ValueExists("X"));
  EXPECT_FALSE(reg.DeleteValue("X"));
  EXPECT_EQ(reg.GetDataSize("X"), -1);
}

TEST_F(RegistryTest, ReadErrorsNameTheValue) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(Main, true));
  reg.WriteString("CD_DRIVE", "zero");
  reg.WriteInteger("PORT", 5);
  const uint8_t b[20] = {};
  reg.WriteBinaryData("BLOB", b, 20);

  EXPECT_EQ(reg.ReadString("MISSING"), "");
  struct {
    const char* name;
    std::function<void()> read;
  } cases[] = {
      {"MISSING", [&] { reg.ReadInteger("MISSING"); }},
      {"CD_DRIVE", [&] { reg.ReadInteger("CD_DRIVE"); }},
      {"CD_DRIVE", [&] { reg.ReadBool("CD_DRIVE"); }},
      {"PORT", [&] { reg.ReadString("PORT"); }},
      {"BLOB",
       [&] {
         // Ten bytes can't hold the 20 stored, and the read throws rather than cutting the data
         // short.
         uint8_t small[10];
         reg.ReadBinaryData("BLOB", small, 10);
       }},
      {"PORT",
       [&] {
         // Here the buffer is big enough; the stored type is what makes the read fail.
         uint8_t buf[10];
         reg.ReadBinaryData("PORT", buf, 10);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.read();
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_NE(e.Message().find(std::string("'") + c.name + "'"), std::string::npos)
          << e.Message();
    }
  }
  reg.CloseKey();
  EXPECT_THROW(reg.WriteInteger("NOKEY", 1), ERegistryException);
}

TEST_F(RegistryTest, QueryGivesTypeSizeAndMoreData) {
  HKEY k = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Q", &k, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegSetValueEx(k, "S", REG_SZ, "hello", 6), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueEx(k, "S", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);
  char small[3];
  // size is both input and output: it goes in as the 3 bytes available and comes back as the 6
  // needed, five letters and the NUL.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(k, "S", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(RegQueryValueEx(k, "none", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueEx(k, "D", REG_DWORD, "ab", 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);

  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Q", &again, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);
  EXPECT_EQ(RegCloseKey(again), ERROR_INVALID_HANDLE);
  // A line break in a name would split its header line in the file.
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Bad\nName", &again), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, DamagedFileIsReadAsFarAsItIsSound) {
  ASSERT_TRUE(std::filesystem::create_directories(dir + "/quillet"));
  WriteFile(file,
            "Windows Registry Editor Version 5.00\r\n"
            "\"ORPHAN\"=dword:00000001\n"  // a value before any key
            "[HKEY_CURRENT_USER\\Software\\Q]\r\n"
            "\"GOOD\"=dword:0000002a\r\n"
            "\"BADDWORD\"=dword:12345678999\n"
            "\"BADHEX\"=hex:01,zz,03\n"
            "\"UNTERMINATED\"=\"abc\n"
            "\"TEXT\"=\"fine\"\n"
            "garbage line without sense\n"
            "\"NOEQUALS\"\n"
            "[HKEY_NOWHERE\\Software\\Q]\n"
            "\"LOST\"=dword:00000001\n"
            "[HKEY_CURRENT_USER\\Software\\Q\\Sub]\n"
            "\"BIN\"=hex:01,02,\\\n"
            "  03,04\n"
            "[HKEY_CURRENT_USER\\Software\\Cut\n"
            "\"TAIL\"=hex:01,0");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Q", false));
  EXPECT_EQ(reg.ReadInteger("GOOD"), 42);
  EXPECT_EQ(reg.ReadString("TEXT"), "fine");
  // Each of these is dropped alone: BADDWORD has eleven digits where eight fit, BADHEX holds zz,
  // and UNTERMINATED lacks its closing quote. LOST follows a header with an unknown root and must
  // not fall back into Software\Q, the key before it.
  for (const char* gone : {"ORPHAN", "BADDWORD", "BADHEX", "UNTERMINATED", "NOEQUALS", "LOST"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(reg.ValueExists(gone));
  }
  ASSERT_TRUE(reg.OpenKey("Sub", false));
  uint8_t bin[8] = {};
  // A backslash at the end of the line continues the list on the next, so 01,02 and 03,04 make
  // four bytes.
  EXPECT_EQ(reg.ReadBinaryData("BIN", bin, 8), 4);
  EXPECT_EQ(bin[3], 4);
  // The header above TAIL has no closing bracket; the value must not be credited to Sub, the last
  // key that was sound.
  EXPECT_FALSE(reg.ValueExists("TAIL"));
  reg.CloseKey();

  // Writing over a damaged file keeps what was sound.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Q", false));
  reg.WriteInteger("NEW", 7);
  reg.CloseKey();
  const std::string now = ReadFile(file);
  EXPECT_NE(now.find("\"GOOD\"=dword:0000002a"), std::string::npos);
  EXPECT_NE(now.find("\"NEW\"=dword:00000007"), std::string::npos);
  // Saving writes out what was understood, so unreadable lines disappear with the first change.
  EXPECT_EQ(now.find("garbage"), std::string::npos);
}

TEST_F(RegistryTest, BinaryGarbageNeverCrashesTheReader) {
  std::string noise;
  // The fixed seed gives the same noise on each run. Unsigned overflow wraps by definition, and
  // the upper bits are used below because the low bits of such a generator repeat quickly.
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    const char pieces[] = "[]\"\\=@:,hexdword(01)\n\r HKEY_CURRENT_USER";
    noise.push_back(pieces[(x >> 16) % (sizeof pieces - 1)]);
  }
  const std::string once = NormalizeRegistryText(noise);
  // Text that has been normalised once must come through unchanged, so the reader has to accept
  // what the writer puts out.
  EXPECT_EQ(NormalizeRegistryText(once), once);
}

TEST_F(RegistryTest, TwoProcessesKeepEachOthersValues) {
  TRegistry mine;
  ASSERT_TRUE(mine.OpenKey(Main, true));
  mine.WriteInteger("MAIN_XPOS", 10);
  mine.CloseKey();

  ASSERT_TRUE(mine.OpenKey(Main, false));
  mine.WriteInteger("MAIN_YPOS", 20);  // waits in this process until the key is closed
  ASSERT_TRUE(InChild([] {
    TRegistry other;
    if (!other.OpenKey(Main, false)) return false;
    other.WriteString("CD_DRIVE_NAME", "from the other one");
    other.CloseKey();
    return true;
  }));
  // Closing must merge the waiting MAIN_YPOS into the file as it is now; writing back the state
  // from the time of the open would lose the child's value.
  mine.CloseKey();

  ASSERT_TRUE(mine.OpenKey(Main, false));
  EXPECT_EQ(mine.ReadInteger("MAIN_XPOS"), 10);
  EXPECT_EQ(mine.ReadInteger("MAIN_YPOS"), 20);
  EXPECT_EQ(mine.ReadString("CD_DRIVE_NAME"), "from the other one");
}

TEST_F(RegistryTest, AWriterKilledWhileSavingLeavesTheOldOrTheNewFile) {
  // Each save writes one generation number into every value; a torn file would mix them
  // or lose some.
  constexpr int Values = 200;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Main, true));
    for (int v = 0; v < Values; ++v) reg.WriteInteger("V" + std::to_string(v), 0);
  }
  std::vector<uint8_t> pad(4096, 0x5a);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    if (pid == 0) {
      // Runs until it is killed. Each reg is destroyed at the end of its pass, so a generation is
      // one save; pass 3, say, writes 3 into all 200 values.
      for (int gen = 1;; ++gen) {
        TRegistry reg;
        if (!reg.OpenKey(Main, false)) _exit(2);
        for (int v = 0; v < Values; ++v) reg.WriteInteger("V" + std::to_string(v), gen);
        reg.WriteBinaryData("PAD", pad.data(), static_cast<int32_t>(pad.size()));
      }
    }
    // The delay grows from 5 ms to 82 ms (5 + 11 * 7) so that the kill can land at different
    // points of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 7));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Main, false));
    // Which generation survived doesn't matter as long as all values agree; a lost one makes
    // ReadInteger throw. The open above also shows that nothing left by the killed process blocks
    // the next one.
    const int first = reg.ReadInteger("V0");
    for (int v = 1; v < Values; ++v) ASSERT_EQ(reg.ReadInteger("V" + std::to_string(v)), first);
  }
}
