// The settings store against its file, read back by a few lines of Python (regdump.py)
// that know the registry-export format but nothing of our code.
#include "ripper/app/settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/userinterface.h"
#include "platform/win/registry.h"
#include "ripper/app/versinfo.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

// Paths carry no root name, the same form that Dump uses for its tree keys. M must stay above B, R
// and C, which are built from it in order of definition.
const std::string M = "Software\\Morvane Software\\MP3_Quillet_Digital";
const std::string B = M + "\\BLADEENC", R = M + "\\RIPPER", C = M + "\\CDDB";

// Equality takes the type as well as the text, so a dword 0 and a string "0" differ.
struct TValue {
  std::string Type, Value;
  bool operator==(const TValue& o) const { return Type == o.Type && Value == o.Value; }
};
// gtest finds this operator and prints a failed comparison as, for example, dword:9 instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const TValue& v) {
  return os << v.Type << ":" << v.Value;
}
using TKeyValues = std::map<std::string, TValue>;
using TTree = std::map<std::string, TKeyValues>;  // key path (no root) -> values

// Binary mode keeps every byte, so two results can be compared to show that a file was not
// touched. A file that cannot be opened reads as the empty text.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test gets a fresh fixture object with its own temporary home, so no test sees the keys
// another one wrote. The hooks replace what would depend on the machine: screen size, player and
// program folder.
class SettingsTest : public ::testing::Test {
 protected:
  // The environment must point into FDir before a test first touches the store or asks for the
  // desktop folder.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    FSavedHome = home ? home : "";
    setenv("HOME", FDir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
    // A value inherited from the shell would move the store away from FFile, the path that Dump
    // and the file comparisons read.
    unsetenv("QUILLET_REGISTRY_FILE");
    std::filesystem::create_directories(FDir / "config");
    // The user's desktop has a name of its own, as XDG user dirs allow.
    std::ofstream(FDir / "config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    FFile = FDir / "config/quillet/registry.reg";
    // The trailing slash belongs to the expected value: tests append "mp3" to it directly and
    // compare it with GetDesktopFolder.
    FDesktop = FDir / "Bureau/";
    ui::SetUserInterface(&FUi);
    // The hook reads FScreen when it is called, so a test may change the size after SetUp. It
    // captures this, and so must be cleared before the fixture goes.
    TSettingsHooks::ScreenSize = [this] { return FScreen; };
    TSettingsHooks::Mp3Player = [] { return std::string("/usr/bin/fakeplayer"); };
    TSettingsHooks::ProgramFolder = [] { return std::string("/opt/quillet"); };
  }
  // Hooks and user interface are global and refer to this fixture; left in place they would point
  // at a destroyed object in the next test.
  void TearDown() override {
    TSettingsHooks::ScreenSize = nullptr;
    TSettingsHooks::Mp3Player = nullptr;
    TSettingsHooks::ProgramFolder = nullptr;
    TSettingsHooks::OwnVersion = nullptr;
    ui::SetUserInterface(nullptr);
    setenv("HOME", FSavedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QUILLET_REGISTRY_FILE");
  }

  // The store's file as the Python reader sees it.
  TTree Dump() {
    // A separate process parses the file, so an error shared by the store's own reader and writer
    // still shows. REGDUMP_SCRIPT is a macro supplied from outside this code.
    const testsupport::TRunResult r =
        testsupport::RunProgram("/usr/bin/python3", {REGDUMP_SCRIPT, FFile}, {.TimeoutMs = 30000});
    // EXPECT is needed here: ASSERT returns without a value, which does not compile in a function
    // returning a tree.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    TTree tree;
    std::istringstream in(r.Out);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> parts;
      size_t start = 0;
      // Only the first three bars split the line into key, name and type. The rest is the value,
      // bars included: K|N|sz|a|b gives K, N, sz and a|b.
      for (int i = 0; i < 3; ++i) {
        const size_t bar = line.find('|', start);
        parts.push_back(line.substr(start, bar - start));
        start = bar + 1;
      }
      parts.push_back(line.substr(start));
      // Name and type both empty mark a key without values. Indexing the map still creates its
      // entry, so count() finds the key. A value with an empty name but a type goes to the other
      // branch.
      if (parts[1].empty() && parts[2].empty())
        tree[parts[0]];
      else
        tree[parts[0]][parts[1]] = {parts[2], parts[3]};
    }
    return tree;
  }

  // Message boxes shown since the last look, and forgets them.
  std::vector<ui::TScriptedUserInterface::TCall> Boxes() {
    // The calls are copied before the clear. Input boxes are recorded in the same list, which the
    // email tests rely on.
    auto calls = FUi.Calls();
    FUi.ClearCalls();
    return calls;
  }

  // Compared as a whole with the box text, so line breaks and the blank before the first one
  // count.
  static std::string Welcome() {
    return "Thank you for running the newest version of MP3 Quillet! Digital\n\n"
           "Please send any comments, suggestions or bug reports to \n"
           "support@morvane-software.example.";
  }

  testsupport::TTempDir FDir;
  std::string FFile, FDesktop, FSavedHome;
  // With this size the default window position is (1024 - 640) / 2 = 192 and (768 - 640) / 2 = 64,
  // the numbers in DefaultMain.
  std::pair<int32_t, int32_t> FScreen{1024, 768};
  ui::TScriptedUserInterface FUi;
};

// Builds the complete set of values expected under the main key, so a map comparison also catches
// an extra one. Desktop must end with a slash and Home must not, because "mp3" and "/" are
// appended to them. The position holds only while FScreen has its initial size.
TKeyValues DefaultMain(const std::string& Version, const std::string& Desktop,
                       const std::string& Home) {
  auto sz = [](std::string v) { return TValue{"sz", std::move(v)}; };
  // Numbers are compared as signed decimal text, the way the dump prints them: LAST_TIP is
  // expected as -1, not 4294967295.
  auto dw = [](int v) { return TValue{"dword", std::to_string(v)}; };
  return {{"VERNUM", sz(Version)},
          {"OUTPUT_PATH", sz(Desktop + "mp3")},
          {"RIPPER_TYPE", dw(1)},
          {"ENCODER_TYPE", dw(0)},
          {"MP3_PLAYER", sz("/usr/bin/fakeplayer")},
          {"VERBOSE", dw(1)},
          {"MAIN_XPOS", dw(192)},
          {"MAIN_YPOS", dw(64)},
          {"MAIN_WIDTH", dw(620)},
          {"MAIN_HEIGHT", dw(460)},
          {"OUTPUT_USE_DESKTOP", dw(1)},
          {"OUTPUT_ALT_PATH", sz(Home + "/")},
          {"CD_DRIVE", dw(0)},
          {"FILENAME_MASK", sz("%O\\[%A] %Z %s.mp3")},
          {"CD_DETECT", dw(1)},
          {"TAG_TITLE_MASK", sz("%S")},
          {"TAG_ARTIST_MASK", sz("%A")},
          {"TAG_ALBUM_MASK", sz("%L")},
          {"TAG_YEAR_MASK", sz("????")},
          {"TAG_COMMENT_MASK", sz("MP3 Quillet! Digital")},
          {"SHOW_TIPS", dw(1)},
          {"LAST_TIP", dw(-1)},
          {"STATS_LAUNCHED", dw(0)},
          {"STATS_TRACKS", dw(0)},
          {"STATS_TIME", dw(0)}};
}

// Starts with no file at all and checks the result twice: through the Python reader for exact
// types and keys, then through LoadSettings for the record's fields.
TEST_F(SettingsTest, FirstRunWritesEveryDefaultAndWelcomesOnce) {
  TQuillet_Reg reg;
  // False tells the caller that no settings of this version were stored and the defaults had to be
  // written.
  EXPECT_FALSE(LoadSettings(reg));
  auto boxes = Boxes();
  // ASSERT stops the test here, since the next lines index the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Information");
  EXPECT_EQ(boxes[0].Icon, ui::TIcon::Information);
  EXPECT_EQ(boxes[0].Buttons, static_cast<uint32_t>(ui::btOK));
  EXPECT_EQ(boxes[0].Text, Welcome());

  const std::string version = GetOwnFileVersion();
  // An empty version would make the VERNUM comparison below prove nothing about the stored
  // version.
  ASSERT_FALSE(version.empty());
  const TTree tree = Dump();
  const TTree expected = {
      {M, DefaultMain(version, FDesktop, FDir.Path())},
      {B,
       {{"BLADEENC_PATH", {"sz", "/opt/quillet/BladeEnc/BladeEnc.exe"}},
        {"CRC", {"dword", "0"}},
        {"DELETE", {"dword", "0"}},
        {"PRIVATE", {"dword", "0"}},
        {"COPYRIGHT", {"dword", "0"}},
        {"COPY", {"dword", "0"}},
        {"MONO", {"dword", "0"}},
        {"BITRATE", {"dword", "9"}},
        {"PRIORITY", {"dword", "1"}},
        {"ENCODE_MP3", {"dword", "0"}},
        {"DELETE_WAV", {"dword", "1"}},
        {"CLOSE_DOS_BOX", {"dword", "1"}}}},
      {R,
       {{"PERSONALITY", {"dword", "0"}},
        {"BLOCKCOUNT", {"dword", "26"}},
        {"COPYMODE", {"dword", "1"}}}},
      {C,
       {{"CDDB_EMAIL_ADDRESS", {"sz", ""}},
        {"CDDB_SERVER", {"sz", kDefaultCDDBServer}},
        {"CDDB_PORT", {"dword", "888"}},
        {"CDDB_AUTO_QUERY", {"dword", "0"}},
        {"CDDB_SHOW_WELCOME", {"dword", "0"}}}},
  };
  // Each key is compared as a whole map, so missing, extra and wrongly typed values all fail. The
  // size check after the loop allows two more entries, the parents "Software" and
  // "Software\Morvane Software".
  for (const auto& [key, values] : expected) {
    SCOPED_TRACE(key);
    // Must hold before at(), which throws on a missing key.
    ASSERT_EQ(tree.count(key), 1u);
    EXPECT_EQ(tree.at(key), values);  // WAVEFORMAT and CDDB_EMAIL_SERVER are not written
  }
  // The parents of the main key, and nothing else.
  EXPECT_EQ(tree.size(), expected.size() + 2);

  // Read back through the store: the record holds the same values.
  TQuillet_Reg again;
  // A value other than the stored 9 shows that the load really overwrites the field.
  again.Bitrate = 3;
  EXPECT_TRUE(LoadSettings(again));
  // CDDB_EMAIL_SERVER is absent from the file at this point, yet the load reports nothing; a
  // missing CDDB_PORT, by contrast, does bring up an error box.
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(again.Bitrate, 9);
  EXPECT_EQ(again.Last_Tip, -1);
  EXPECT_EQ(again.Main_XPos, 192);
  EXPECT_EQ(again.Output.Path, FDesktop + "mp3");
  EXPECT_EQ(again.Output.Alt_Path, FDir.Path() + "/");
  EXPECT_EQ(again.MP3_Player, "/usr/bin/fakeplayer");
  EXPECT_EQ(again.CDDB_Port, 888);
  EXPECT_EQ(again.CDDB_Server, kDefaultCDDBServer);
  EXPECT_EQ(again.CDDB_EMail_Server, "");
  EXPECT_EQ(again.Filename_Mask, "%O\\[%A] %Z %s.mp3");
}

// A stored VERNUM other than the program's own makes LoadSettings drop the main key with
// everything below it and write the defaults anew. Keys beside it must survive.
TEST_F(SettingsTest, AnotherVersionReplacesTheWholeTree) {
  // A tree of an older version, written as its text: changed values, a binary format, an
  // address, and a key of its own under RIPPER.
  std::filesystem::create_directories(FDir / "config/quillet");
  // The text is written by hand, so the test does not depend on the store's writer. The temporary
  // stream closes at the end of the statement, before LoadSettings opens the file.
  std::ofstream(FFile) << "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\" +
                              M +
                              "]\n"
                              "\"VERNUM\"=\"0.9\"\n"
                              "\"STATS_LAUNCHED\"=dword:00000007\n"
                              "\"WAVEFORMAT\"=hex:55,00,02,00,44,ac,00,00,00,4e,00,00,01,00,00,00,"
                              "0c,00,01,00,02,00,00,00,a0,01,01,00,71,05\n\n"
                              "[HKEY_CURRENT_USER\\" +
                              C +
                              "]\n"
                              "\"CDDB_EMAIL_ADDRESS\"=\"old@example.org\"\n\n"
                              "[HKEY_CURRENT_USER\\" +
                              R +
                              "\\EXTRA]\n"
                              "\"X\"=dword:00000001\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Other]\n"
                              "\"KEEP\"=\"me\"\n";
  TQuillet_Reg reg;
  EXPECT_FALSE(LoadSettings(reg));
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, Welcome());
  // The record gets the defaults too, not the 7 launches of the old tree.
  EXPECT_EQ(reg.Stats_Launched, 0);
  EXPECT_EQ(reg.CDDB_EMail_Address, "");

  const TTree tree = Dump();
  // The full comparison also shows that WAVEFORMAT is gone, as DefaultMain has no such value.
  EXPECT_EQ(tree.at(M), DefaultMain(GetOwnFileVersion(), FDesktop, FDir.Path()));
  // A key the program does not know itself goes as well, so the removal works on the tree and not
  // on a list of known names.
  EXPECT_EQ(tree.count(R + "\\EXTRA"), 0u);
  EXPECT_EQ(tree.at(C).at("CDDB_EMAIL_ADDRESS").Value, "");
  EXPECT_EQ(tree.at("Software\\Other").at("KEEP").Value, "me");  // others' keys stay

  // The same version again: nothing is written.
  const std::string before = ReadFile(FFile);
  TQuillet_Reg same;
  // VERNUM now matches, so this load takes the other path: it returns true, shows no box and
  // leaves the file the same byte for byte.
  EXPECT_TRUE(LoadSettings(same));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadFile(FFile), before);
}

// Saves a record of unusual values, loads it into a fresh one and compares the two, then checks
// some stored types with the Python reader.
TEST_F(SettingsTest, RecordRoundTripsThroughTheFile) {
  TQuillet_Reg first;
  // Creates the main key; without it SaveSettings writes nothing.
  LoadSettings(first);
  // Throws away the welcome box, so the later check for no boxes sees only what the second load
  // shows.
  Boxes();
  TQuillet_Reg r;
  // Quotes here, and the backslash and non-ASCII letters in the comment mask below, must survive
  // the escaping of the file format. Numbers such as Bitrate 13 against 9 and BlockCount 50
  // against 26 differ from the stored defaults, so a field left out of the save shows up.
  r.MP3_Player = "/opt/player \"x\"";
  r.Filename_Mask = "%O/%A - %S.mp3";
  r.CD_Detect = false;
  r.Delete_Wav = false;
  r.Verbose = false;
  // Negative on purpose: the value goes through an unsigned 32-bit form in the file and must come
  // back as -30.
  r.Main_XPos = -30;
  r.Main_YPos = 12;
  r.Main_Width = 800;
  r.Main_Height = 600;
  r.Tag_Title_Mask = "%S!";
  r.Tag_Artist_Mask = "%A!";
  r.Tag_Album_Mask = "%L!";
  r.Tag_Year_Mask = "2001";
  r.Tag_Comment_Mask = "été \\ ünïcode";
  r.Show_Tips = false;
  r.Last_Tip = 4;
  r.Encode_MP3 = 2;
  r.Ripper_Type = 0;
  r.Encoder_Type = 1;
  r.CRC = r.Delete = r.Private = r.Copyright = r.Copy = r.Mono = true;
  // The highest bit rate these tests see accepted; 14 is refused further down.
  r.Bitrate = 13;
  r.Personality = 5;
  r.BlockCount = 50;
  r.CopyMode = 2;
  r.Output.Use_Desktop = false;
  r.Output.Alt_Path = "/srv/music";
  // Must not reach the file: with Use_Desktop off the save stores Alt_Path as the output path.
  r.Output.Path = "/ignored";
  r.CD_Drive = 3;
  r.CDDB_EMail_Server = "mail.example.org";
  r.CDDB_EMail_Address = "me@example.org";
  r.CDDB_Server = "127.0.0.1";
  r.CDDB_Port = 8880;
  r.CDDB_Auto_Query = r.CDDB_Show_Welcome = true;
  r.Close_DOS_Box = false;
  r.Stats_Launched = 17;
  r.Stats_Tracks = 120;
  r.Stats_Time = 90061;
  SaveSettings(r);

  TQuillet_Reg back;
  EXPECT_TRUE(LoadSettings(back));
  EXPECT_TRUE(Boxes().empty());
  TQuillet_Reg expected = r;
  expected.Output.Path = "/srv/music";  // derived, not taken from the record
  // Joins the fields into one text so that a single comparison covers the record. A field added to
  // the record is checked only if it is added here too. The int() casts make byte-sized fields
  // print as numbers, not as characters.
  auto fields = [](const TQuillet_Reg& x) {
    std::ostringstream os;
    os << x.MP3_Player << '|' << x.Filename_Mask << '|' << x.CD_Detect << x.Delete_Wav << x.Verbose
       << '|' << x.Main_XPos << ',' << x.Main_YPos << ',' << x.Main_Width << ',' << x.Main_Height
       << '|' << x.Tag_Title_Mask << x.Tag_Artist_Mask << x.Tag_Album_Mask << x.Tag_Year_Mask
       << x.Tag_Comment_Mask << '|' << x.Show_Tips << x.Last_Tip << '|' << int(x.Encode_MP3)
       << int(x.Ripper_Type) << int(x.Encoder_Type) << '|' << x.CRC << x.Delete << x.Private
       << x.Copyright << x.Copy << x.Mono << int(x.Bitrate) << '|' << x.Personality << ','
       << x.BlockCount << ',' << x.CopyMode << '|' << x.Output.Use_Desktop << x.Output.Alt_Path
       << '|' << x.Output.Path << '|' << x.CD_Drive << '|' << x.CDDB_EMail_Server
       << x.CDDB_EMail_Address << x.CDDB_Server << x.CDDB_Port << x.CDDB_Auto_Query
       << x.CDDB_Show_Welcome << x.Close_DOS_Box << '|' << x.Stats_Launched << ',' << x.Stats_Tracks
       << ',' << x.Stats_Time;
    return os.str();
  };
  EXPECT_EQ(fields(back), fields(expected));

  // The round trip alone would also pass if saving and loading shared a mistake, so the file is
  // read by the independent parser as well.
  const TTree tree = Dump();
  EXPECT_EQ(tree.at(M).at("MP3_PLAYER"), (TValue{"sz", "/opt/player \"x\""}));
  EXPECT_EQ(tree.at(M).at("TAG_COMMENT_MASK"), (TValue{"sz", "été \\ ünïcode"}));
  EXPECT_EQ(tree.at(M).at("MAIN_XPOS"), (TValue{"dword", "-30"}));
  EXPECT_EQ(tree.at(B).at("BITRATE"), (TValue{"dword", "13"}));
  EXPECT_EQ(tree.at(C).at("CDDB_EMAIL_SERVER"), (TValue{"sz", "mail.example.org"}));
}

// SaveSettings works out OUTPUT_PATH itself: the desktop folder plus "mp3" when Use_Desktop is
// set, otherwise Alt_Path.
TEST_F(SettingsTest, OutputPathFollowsTheDesktopChoice) {
  TQuillet_Reg r;
  // The main key must exist before the saves in the loop can store anything.
  LoadSettings(r);
  // Path differs from Stored in every row, or is empty where Stored is not, except in the last,
  // where an empty Alt_Path must give an empty result and not fall back to "/x".
  const struct {
    bool UseDesktop;
    const char* Alt;
    const char* Path;
    std::string Stored;
  } cases[] = {
      {true, "/srv/a", "/x", FDesktop + "mp3"},
      {true, "", "", FDesktop + "mp3"},
      {false, "/srv/a", "/x", "/srv/a"},
      {false, "", "/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    r.Output.Use_Desktop = c.UseDesktop;
    r.Output.Alt_Path = c.Alt;
    r.Output.Path = c.Path;
    SaveSettings(r);
    EXPECT_EQ(Dump().at(M).at("OUTPUT_PATH").Value, c.Stored);
  }
}

// A save writes its own values one by one and does not rebuild the keys, so whatever else stands
// there stays.
TEST_F(SettingsTest, SaveLeavesTheValuesOutsideTheRecord) {
  TQuillet_Reg r;
  LoadSettings(r);
  {
    // The inner scope ends this registry object before the file is read and saved again.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    // Only six bytes are given; the language fills the other twelve with zeros.
    const uint8_t format[18] = {1, 0, 2, 0, 0x44, 0xac};
    reg.WriteBinaryData("WAVEFORMAT", format, sizeof format);
  }
  const TTree before = Dump();
  r.Stats_Launched = 9;
  SaveSettings(r);
  const TTree after = Dump();
  // None of these four is changed by a save: the version, the binary format, and two encoder
  // values that the first run wrote.
  for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
           {M, "VERNUM"}, {M, "WAVEFORMAT"}, {B, "BLADEENC_PATH"}, {B, "PRIORITY"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(after.at(key).at(name), before.at(key).at(name));
  }
  // Shows that the save did take place; otherwise unchanged values would mean nothing.
  EXPECT_EQ(after.at(M).at("STATS_LAUNCHED").Value, "9");
}

// The main key decides whether a save happens at all. Once it is there, a missing sub-key is
// created again.
TEST_F(SettingsTest, SaveWithoutTheMainKeyWritesNothing) {
  TQuillet_Reg r;
  SaveSettings(r);
  // Not even an empty file may appear.
  EXPECT_FALSE(std::filesystem::exists(FFile));
  // Sub-keys are made again when they are missing.
  LoadSettings(r);
  {
    TRegistry reg;
    // Removes only the RIPPER key and leaves the main key, so the next save goes ahead and must
    // bring back BLOCKCOUNT 26 from the record.
    ASSERT_TRUE(reg.DeleteKey(kRipperKey));
  }
  SaveSettings(r);
  EXPECT_EQ(Dump().at(R).at("BLOCKCOUNT").Value, "26");
}

// One damaged value must not cost the others: its field keeps what the caller had, the rest load
// normally, and the next save repairs the file.
TEST_F(SettingsTest, ValuesThatCannotBeTakenKeepTheirFieldAndAreNamed) {
  TQuillet_Reg r;
  LoadSettings(r);
  Boxes();
  // Each value is planted by editing its line of the file.
  const struct {
    const char* Name;
    const char* Value;
    const char* Line;  // the value's new line; empty: the line goes
    bool Named;        // an error box names it
  } cases[] = {
      {"bit rate out of range", "BITRATE", "\"BITRATE\"=dword:0000000e", false},
      {"port missing", "CDDB_PORT", "", true},
      {"port as text", "CDDB_PORT", "\"CDDB_PORT\"=\"888\"", true},
      {"last tip of two bytes", "LAST_TIP", "\"LAST_TIP\"=hex(4):03,00", true},
      {"last tip as binary", "LAST_TIP", "\"LAST_TIP\"=hex:03,00,00,00", true},
      {"player as a number", "MP3_PLAYER", "\"MP3_PLAYER\"=dword:00000001", true},
      {"show tips missing", "SHOW_TIPS", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Resets the whole file, so the damage of one row does not reach the next.
    WriteDefaultSettings();
    {
      std::istringstream in(ReadFile(FFile));
      std::string text, line;
      bool planted = false;
      while (std::getline(in, line)) {
        // rfind with position 0 tests for a prefix. The closing quote and the equals sign belong
        // to it, so that DELETE, for instance, would not match DELETE_WAV.
        if (line.rfind(std::string("\"") + c.Value + "\"=", 0) == 0) {
          planted = true;
          if (*c.Line) text += std::string(c.Line) + "\n";
        } else {
          text += line + "\n";
        }
      }
      // If no line matched, the file would be unchanged and the row would test nothing.
      ASSERT_TRUE(planted);
      // The temporary stream is closed at the end of this statement, so the load below sees the
      // complete text.
      std::ofstream(FFile, std::ios::trunc) << text;
    }
    TQuillet_Reg fresh;
    // The preset values all differ from the stored defaults, 5 against 9 or 777 against 888, so
    // each check can tell a kept field from a loaded one.
    fresh.Bitrate = 5;  // as the caller had it
    fresh.CDDB_Port = 777;
    fresh.Last_Tip = 2;
    fresh.MP3_Player = "/kept";
    fresh.Show_Tips = false;
    // Still true: the version matches, and a bad value does not lead to the defaults being
    // rewritten.
    EXPECT_TRUE(LoadSettings(fresh));
    const bool isPort = std::string(c.Value) == "CDDB_PORT";
    const bool isTip = std::string(c.Value) == "LAST_TIP";
    // In the BITRATE row the caller's 5 stays; in the other rows the stored 9 is loaded. The
    // checks below follow the same pattern.
    EXPECT_EQ(fresh.Bitrate, std::string(c.Value) == "BITRATE" ? 5 : 9);
    EXPECT_EQ(fresh.CDDB_Port, isPort ? 777 : 888);
    EXPECT_EQ(fresh.Last_Tip, isTip ? 2 : -1);
    EXPECT_EQ(fresh.MP3_Player,
              std::string(c.Value) == "MP3_PLAYER" ? "/kept" : "/usr/bin/fakeplayer");
    EXPECT_EQ(fresh.Show_Tips, std::string(c.Value) == "SHOW_TIPS" ? false : true);
    auto boxes = Boxes();
    if (c.Named) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Icon, ui::TIcon::Error);
      // The name must stand in single quotes, so a text that merely contains the word elsewhere
      // does not pass.
      EXPECT_NE(boxes[0].Text.find(std::string("'") + c.Value + "'"), std::string::npos)
          << boxes[0].Text;
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // A save writes every value again in its own type.
    SaveSettings(fresh);
    TQuillet_Reg repaired;
    EXPECT_TRUE(LoadSettings(repaired));
    EXPECT_TRUE(Boxes().empty());
  }
}

// Byte-sized fields take the stored number modulo 256: 0x103 gives 3, and -256, which is
// 0xFFFFFF00, gives 0.
TEST_F(SettingsTest, ByteFieldsTakeTheLowByte) {
  TQuillet_Reg r;
  LoadSettings(r);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kBladeEncKey, false));
    reg.WriteInteger("ENCODE_MP3", 0x103);
    reg.WriteInteger("BITRATE", 13);
    // The same object moves to the main key, so the writes after this line land there and no
    // longer under BLADEENC.
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    reg.WriteInteger("RIPPER_TYPE", -256);
    reg.WriteString("TAG_YEAR_MASK", "");
  }
  TQuillet_Reg back;
  LoadSettings(back);
  EXPECT_EQ(back.Encode_MP3, 3);
  EXPECT_EQ(back.Bitrate, 13);
  EXPECT_EQ(back.Ripper_Type, 0);
  EXPECT_EQ(back.Tag_Year_Mask, "");
}

// The position is (W - 640) / 2 and (H - 640) / 2, although the window is 620 by 460. Division
// truncates toward zero: for 799 by 599, 159 / 2 gives 79 and -41 / 2 gives -20, not -21. Low
// screens therefore give a negative top.
TEST_F(SettingsTest, DefaultPlacementCentresA640Square) {
  const struct {
    int W, H, X, Y;
  } cases[] = {{1024, 768, 192, 64}, {800, 600, 80, -20}, {799, 599, 79, -20}, {640, 480, 0, -80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.W);
    FScreen = {c.W, c.H};
    // Called directly, because LoadSettings alone would find the version of the previous row and
    // keep its position.
    WriteDefaultSettings();
    TQuillet_Reg r;
    LoadSettings(r);
    EXPECT_EQ(r.Main_XPos, c.X);
    EXPECT_EQ(r.Main_YPos, c.Y);
    EXPECT_EQ(r.Main_Width, 620);
    EXPECT_EQ(r.Main_Height, 460);
  }
}

// Deletes once with no store present and once with a full tree, including a value that the
// defaults do not contain.
TEST_F(SettingsTest, DeleteRemovesTheWholeTreeAndSkipsMissingKeys) {
  DeleteSettings();  // nothing there: no error
  TQuillet_Reg r;
  LoadSettings(r);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    const uint8_t format[18] = {1};
    reg.WriteBinaryData("WAVEFORMAT", format, sizeof format);
  }
  DeleteSettings();
  const TTree tree = Dump();
  // The sub-keys are looked up one by one, since each has an entry of its own in the dump.
  for (const std::string& k : {M, B, R, C}) EXPECT_EQ(tree.count(k), 0u) << k;
  // Checks the same through the program's registry class, besides the view of the file.
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(kSettingsKey));
}

// AskCDDBEmail repeats its prompt until an answer passes, stores that answer, and on later calls
// uses the stored one without asking.
TEST_F(SettingsTest, EmailIsAskedUntilItIsUsable) {
  TQuillet_Reg r;
  LoadSettings(r);
  Boxes();
  // Four answers are refused in turn: nothing, a text without an at sign, one with a blank, and
  // one with a line break after an otherwise good address. Only the fifth passes.
  FUi.AnswerText("");
  FUi.AnswerText("x");
  FUi.AnswerText("me @host");
  FUi.AnswerText("a@b\r\nquit");
  FUi.AnswerText("u@h");
  std::string user, host, address;
  EXPECT_TRUE(AskCDDBEmail(user, host, address));
  EXPECT_EQ(user, "u");
  EXPECT_EQ(host, "h");
  EXPECT_EQ(address, "u@h");
  const auto calls = Boxes();
  // One box per answer, so no refused answer slipped through and no extra prompt followed the good
  // one.
  ASSERT_EQ(calls.size(), 5u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.Kind, ui::TScriptedUserInterface::TKind::InputBox);
    EXPECT_EQ(call.Caption, "Pull Tracks from CDDB");
    EXPECT_EQ(call.Text, "Please enter your email address (you@example.com).");
  }
  EXPECT_EQ(Dump().at(C).at("CDDB_EMAIL_ADDRESS").Value, "u@h");

  // Stored: no prompt; split at the first "@".
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kCDDBKey, false));
    reg.WriteString("CDDB_EMAIL_ADDRESS", "a@b@c");
  }
  // The three variables still hold the earlier answer, so the checks below also show that they are
  // overwritten.
  EXPECT_TRUE(AskCDDBEmail(user, host, address));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(user, "a");
  EXPECT_EQ(host, "b@c");
  EXPECT_EQ(address, "a@b@c");
}

// Cancelling ends the loop even after a refused answer, and nothing of that answer is stored.
TEST_F(SettingsTest, CancellingTheEmailPromptEndsTheAsking) {
  TQuillet_Reg r;
  LoadSettings(r);
  Boxes();
  const std::string before = ReadFile(FFile);
  FUi.AnswerText("nope");
  FUi.AnswerCancel();
  // Filled beforehand to show that a cancel empties all three outputs and does not leave them as
  // they were.
  std::string user = "u", host = "h", address = "a";
  EXPECT_FALSE(AskCDDBEmail(user, host, address));
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(user + host + address, "");
  EXPECT_EQ(ReadFile(FFile), before);
}

// The folder is read again on each call, so the rewritten file takes effect at once. A slash is
// added to "Bureau" and not doubled on "Schreibtisch/".
TEST_F(SettingsTest, DesktopFolderComesFromTheUserDirsWithATrailingSlash) {
  EXPECT_EQ(GetDesktopFolder(), FDesktop);
  std::ofstream(FDir / "config/user-dirs.dirs", std::ios::trunc)
      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch/\"\n";
  EXPECT_EQ(GetDesktopFolder(), FDir / "Schreibtisch/");
}

TEST_F(SettingsTest, AFileThatCannotBeWrittenIsReported) {
  // A file stands where the store's folder should be.
  std::ofstream(FDir / "blocked") << "x";
  // A path below a regular file cannot be created whatever the user's rights. TearDown removes the
  // variable again.
  setenv("QUILLET_REGISTRY_FILE", (FDir / "blocked/registry.reg").c_str(), 1);
  TQuillet_Reg r;
  EXPECT_FALSE(LoadSettings(r));
  auto boxes = Boxes();
  // The order matters: first the error that names the file, then the usual welcome, as on any
  // first run.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Icon, ui::TIcon::Error);
  EXPECT_NE(boxes[0].Text.find(FDir / "blocked/registry.reg"), std::string::npos);
  EXPECT_EQ(boxes[1].Text, Welcome());
  // The defaults still serve this run.
  EXPECT_EQ(r.BlockCount, 26);
  EXPECT_EQ(r.Output.Path, FDesktop + "mp3");
  r.Stats_Launched = 1;
  // LoadSettings turns the failed write into a message box, but SaveSettings lets the exception
  // out, so its callers have to handle it.
  EXPECT_THROW(SaveSettings(r), ERegistryException);
}

// A VERNUM stored as a number cannot equal the version text, so the tree is replaced: the 5
// launches return to 0 and VERNUM becomes a string again.
TEST_F(SettingsTest, StoredVersionOfAnotherTypeCountsAsAnotherVersion) {
  TQuillet_Reg r;
  LoadSettings(r);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    reg.WriteInteger("VERNUM", 1);
    reg.WriteInteger("STATS_LAUNCHED", 5);
  }
  // Drops the welcome of the first load. The single box counted below then belongs to the second
  // load, which means the wrong type brings no error box of its own.
  Boxes();
  TQuillet_Reg back;
  EXPECT_FALSE(LoadSettings(back));
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(back.Stats_Launched, 0);
  EXPECT_EQ(Dump().at(M).at("VERNUM").Type, "sz");
}

// A save writes the whole record, not just the fields changed since the load, so an older copy
// puts its old values back over newer ones.
TEST_F(SettingsTest, TwoRunningCopiesTheLastSaveWinsForEveryValue) {
  TQuillet_Reg first;
  LoadSettings(first);
  Boxes();
  // This copy loads, another copy saves a change, then this one saves its own record.
  TQuillet_Reg mine;
  LoadSettings(mine);
  // The child is a real second process with its own copy of memory; it meets this one only through
  // the file.
  const pid_t pid = fork();
  if (pid == 0) {
    TQuillet_Reg other;
    LoadSettings(other);
    other.Stats_Launched = 2;
    other.CD_Drive = 7;
    SaveSettings(other);
    // _exit leaves at once, without exit handlers or the destructors of this test, which would
    // otherwise run in both processes.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Waiting fixes the order, child first and this process second, and a child that crashed would
  // make the rest pointless.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Proves that the other copy's change had reached the file, so the 0 found at the end is an
  // overwrite and not a save that was lost.
  EXPECT_EQ(Dump().at(M).at("CD_DRIVE").Value, "7");
  mine.Last_Tip = 5;
  SaveSettings(mine);
  const TTree tree = Dump();
  EXPECT_EQ(tree.at(M).at("LAST_TIP").Value, "5");
  EXPECT_EQ(tree.at(M).at("STATS_LAUNCHED").Value, "0");
  EXPECT_EQ(tree.at(M).at("CD_DRIVE").Value, "0");
}

}  // namespace
