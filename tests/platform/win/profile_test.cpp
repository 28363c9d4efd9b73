/*
 * Checks the INI profile functions and the TIniFile class against a real file, down to the exact
 * bytes. A typical test puts raw bytes in place, calls the code under test, then reads values back
 * through it or compares the whole file. The fixture gives each test its own temporary directory,
 * so the file is absent until a test writes it. Functions and class work on the same path, so each
 * must see what the other way of writing left there.
 */
#include "platform/win/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { file = dir + "/test.ini"; }

  // The stream is a temporary that dies with the statement, so the bytes are flushed and the file
  // closed before the caller's next line. Earlier content is truncated.
  void Put(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  std::string Get() const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      out.push_back(e.path().filename());
    return out;
  }

  // Declared before dir because members are initialised in this order and dir asks it for its
  // path.
  testsupport::TTempDir tmp;
  std::string dir = tmp.Path(), file;
};

// A file as another program might have left it: LF and CR LF lines, blanks, comments,
// mixed case, a repeated section and key, a Windows-1252 byte.
const char kMixed[] =
    "stray=before any section\n"
    "; a comment\r\n"
    "[Disc]\r\n"
    "  Artist =  The Band  \r\n"
    "title=First\r\n"
    "TITLE=Second\r\n"
    "\r\n"
    "[other]\n"
    "name=Caf\xE9\n"
    "[DISC]\n"
    "genre=jazz\n";

TEST_F(ProfileTest, ReadingFollowsTheWindowsRules) {
  Put(kMixed);
  struct {
    const char* section;
    const char* key;
    const char* expect;
  } cases[] = {
      {"disc", "artist", "The Band"},  // names without case, value trimmed
      {"DISC", "Title", "First"},      // the first key of a name wins
      {"Disc", "genre", "(default)"},  // only the first section of a name counts
      {"Other", "name", "Caf\u00e9"},  // Windows-1252 in the file, UTF-8 outside
      {"Disc", "stray", "(default)"},  // lines before any section belong to none
      {"Disc", "; a comment", "(default)"}, {"missing", "artist", "(default)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "(default)", file), c.expect);
  }
  // Names come back as the file spells them and once each: TITLE is folded into title, and genre
  // is absent because it sits in the second [DISC].
  EXPECT_EQ(GetPrivateProfileKeys("disc", file), (std::vector<std::string>{"Artist", "title"}));
  EXPECT_EQ(GetPrivateProfileSectionNames(file), (std::vector<std::string>{"Disc", "other"}));
  // A missing file reads like one without the key, and the default is trimmed like a value.
  EXPECT_EQ(GetPrivateProfileString("a", "b", "  dflt ", dir + "/none.ini"), "dflt");
  EXPECT_TRUE(GetPrivateProfileKeys("a", dir + "/none.ini").empty());
}

TEST_F(ProfileTest, ALoneCarriageReturnEndsALine) {
  Put("[a]\rx=1\ry\r=2\r\n");
  // The bytes split into [a], x=1, y and =2. The third has no equals sign and the fourth no name,
  // so x is the only key.
  EXPECT_EQ(GetPrivateProfileKeys("a", file), (std::vector<std::string>{"x"}));
  EXPECT_EQ(GetPrivateProfileString("a", "x", "", file), "1");
  ASSERT_TRUE(WritePrivateProfileString("a", "z", "3", file));
  // The new key goes right after the last line holding a key, ahead of y, and the rewrite turns
  // every line end into CR LF.
  EXPECT_EQ(Get(), "[a]\r\nx=1\r\nz=3\r\ny\r\n=2\r\n");
}

TEST_F(ProfileTest, WritesChangeLinesInPlaceAndKeepEverythingElse) {
  Put(kMixed);
  ASSERT_TRUE(WritePrivateProfileString("disc", "ARTIST", "Other Band", file));
  // Goes into the first [Disc], after its last key and before the blank line, not into the later
  // [DISC].
  ASSERT_TRUE(WritePrivateProfileString("DISC", "numtracks", "2", file));
  ASSERT_TRUE(WritePrivateProfileString("new", "k", "v", file));
  // Both title and TITLE go; a delete covers the repeated key lines too.
  ASSERT_TRUE(DeletePrivateProfileKey("disc", "title", file));
  EXPECT_EQ(Get(),
            "stray=before any section\r\n"
            "; a comment\r\n"
            "[Disc]\r\n"
            "ARTIST=Other Band\r\n"
            "numtracks=2\r\n"
            "\r\n"
            "[other]\r\n"
            "name=Caf\xE9\r\n"
            "[DISC]\r\n"
            "genre=jazz\r\n"
            "[new]\r\n"
            "k=v\r\n");

  // Erasing removes every section of the name with its lines; the others stay as they were.
  ASSERT_TRUE(DeletePrivateProfileSection("disc", file));
  EXPECT_EQ(Get(),
            "stray=before any section\r\n"
            "; a comment\r\n"
            "[other]\r\n"
            "name=Caf\xE9\r\n"
            "[new]\r\n"
            "k=v\r\n");
}

TEST_F(ProfileTest, ReplacingASectionKeepsItsPlaceAndTheGivenOrder) {
  Put("[a]\r\nx=1\r\n[B]\r\nold=1\r\nEntryType=1\r\n[c]\r\ny=2\r\n");
  ASSERT_TRUE(
      WritePrivateProfileSection("b", {{"artist", "Z"}, {"0", "T\u00fcr"}, {"order", ""}}, file));
  // The header takes the caller's spelling, the old keys are gone, and the two UTF-8 bytes of the
  // accented letter become the single byte FC.
  EXPECT_EQ(Get(), "[a]\r\nx=1\r\n[b]\r\nartist=Z\r\n0=T\xFCr\r\norder=\r\n[c]\r\ny=2\r\n");
  EXPECT_EQ(GetPrivateProfileString("B", "order", "none", file), "");
  EXPECT_EQ(GetPrivateProfileString("B", "EntryType", "none", file), "none");
}

TEST_F(ProfileTest, NamesAndValuesThatWouldBreakTheFileAreRefused) {
  Put("[s]\r\nk=v\r\n");
  const std::string before = Get();
  // Each row spoils one part. A line break in a value could start a new section, and a=b as a key
  // would give a=b=v, where the name can't be told from the value. The NUL row passes its length
  // because the string would otherwise end at the NUL.
  struct {
    std::string section, key, value;
  } cases[] = {
      {"s", "k", "line\r\n[evil]"},
      {"s", "k", "a\nb"},
      {"s", "k", std::string("a\0b", 3)},
      {"s]x", "k", "v"},
      {"s\n", "k", "v"},
      {"", "k", "v"},
      {"s", "a=b", "v"},
      {"s", "[x", "v"},
      {"s", ";x", "v"},
      {"s", "  ", "v"},
      {"s", "k\r", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section + "|" + c.key + "|" + c.value);
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, file));
    EXPECT_FALSE(WritePrivateProfileSection(c.section, {{c.key, c.value}}, file));
  }
  EXPECT_EQ(Get(), before);
  EXPECT_THROW(TIniFile(file).WriteString("s", "k", "a\nb"), EIniFileException);
}

TEST_F(ProfileTest, RewriteReplacesTheFileAtomically) {
  Put("[s]\r\nk=old\r\n");
  chmod(file.c_str(), 0640);
  // A reader that opened the file before the write keeps the whole old content.
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WritePrivateProfileString("s", "k", "new", file));
  char buf[64] = {};
  // Reads through the old descriptor: a file truncated and rewritten in place would show the new
  // bytes here.
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "[s]\r\nk=old\r\n");
  EXPECT_EQ(Get(), "[s]\r\nk=new\r\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Files(), std::vector<std::string>{"test.ini"});  // no temporary file left

  // Nothing to change: the file is not rewritten, and a missing file is not created.
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Swapping in a new file would change the inode number, so an equal one shows that the calls
  // below didn't replace the file.
  const ino_t ino = st.st_ino;
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "new", file));
  ASSERT_TRUE(DeletePrivateProfileKey("s", "absent", file));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, ino);
  ASSERT_TRUE(DeletePrivateProfileSection("s", dir + "/none.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/none.ini"));
}

TEST_F(ProfileTest, WritesFromSeveralThreadsLoseNoKey) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // Thread t writes keys t*100 to t*100+14, so thread 3 fills 300 to 314 in s1. Two threads
      // share each section and 4 * 15 = 60 keys must remain; an unguarded read, change and rewrite
      // would drop some.
      for (int k = 0; k < 15; ++k)
        WritePrivateProfileString("s" + std::to_string(t % 2), std::to_string(t * 100 + k), "v",
                                  file);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(GetPrivateProfileKeys("s0", file).size() + GetPrivateProfileKeys("s1", file).size(),
            60u);
}

TEST_F(ProfileTest, NumbersAsTheProfileFunctionAndTheIniClassReadThem) {
  struct {
    const char* value;
    int profileInt;  // leading digits, 0 when none
    int iniInt;      // the whole value, else the default (-1)
  } cases[] = {
      {"12", 12, 12},
      {" 7 ", 7, 7},
      {"-3", -3, -3},
      {"12x", 12, -1},
      {"x", 0, -1},
      {"", 0, -1},
      {"99999999999", 2147483647, -1},
  };
  // Built once, ahead of the loop, so each read must pick up the bytes Put has just written.
  TIniFile ini(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Put(std::string("[n]\r\nv=") + c.value + "\r\n");
    // The default -1 is for a missing key: x is present and gives 0, and the eleven-digit number
    // is capped at the largest int.
    EXPECT_EQ(GetPrivateProfileInt("n", "v", -1, file), c.profileInt);
    EXPECT_EQ(ini.ReadInteger("N", "V", -1), c.iniInt);
  }
  EXPECT_EQ(GetPrivateProfileInt("n", "missing", 42, file), 42);
  EXPECT_EQ(ini.ReadInteger("n", "missing", 42), 42);
}

TEST_F(ProfileTest, IniClassSectionsAndValues) {
  TIniFile ini(file);
  EXPECT_FALSE(ini.SectionExists("s"));
  ini.WriteInteger("s", "n", 5);
  ini.WriteString("s", "t", "text");
  ini.WriteString("empty", "e", "");
  EXPECT_TRUE(ini.SectionExists("S"));
  EXPECT_TRUE(ini.ValueExists("s", "T"));
  EXPECT_FALSE(ini.ValueExists("s", "u"));
  EXPECT_EQ(ini.ReadString("s", "t", "d"), "text");
  EXPECT_EQ(ini.ReadInteger("s", "n", 0), 5);
  EXPECT_EQ(ini.ReadSection("s"), (std::vector<std::string>{"n", "t"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"s", "empty"}));
  ini.DeleteKey("s", "n");
  ini.EraseSection("empty");
  EXPECT_EQ(Get(), "[s]\r\nt=text\r\n");
}

}  // namespace
