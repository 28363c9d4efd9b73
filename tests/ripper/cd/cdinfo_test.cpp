/*
 * Polls the CD watcher TMMCDInfo by hand against a scripted drive and checks its events, disc id
 * and the entry it loads from cdplayer.ini. The fixture switches the watcher's own timer off, so a
 * test sets fields of the fake player and calls Tick, which runs one poll and returns the events
 * in firing order. The entry is loaded when a disc becomes ready, so a changed table of contents
 * or ini file is followed by Reinsert. Further tests cover the running timer, the ini writer as
 * Python reads it, and a player freed before its watcher.
 */
#include "ripper/cd/cdinfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/application.h"
#include "platform/win/profile.h"
#include "tests/support/process.h"
#include "tests/support/pump.h"
#include "tests/support/tempdir.h"

namespace {

using Names = std::vector<std::string>;

// Plays the drive: every query returns a public field, so a test sets up the next poll by plain
// assignment. The defaults are a closed door with an audio disc inside.
class TFakePlayer : public TMMCDInfoPlayer {
 public:
  bool Open = true, Door = false, Present = true, Audio = true;
  // These two tracks give the id 4898c. Frame 150 is 0:02:00, or 512; frame 18770 is 4:10:20, or 4
  // * 65536 + 10 * 256 + 20 = 264724. With fewer than 3 tracks the length 18620 + 13500 = 32120 is
  // added, which makes 297356.
  TCDToc Toc = {{150, 18620, 1}, {18770, 13500, 1}};
  bool DeviceOpen() override { return Open; }
  bool DoorOpen() override { return Door; }
  bool MediaPresent() override { return Present; }
  bool FirstTrackIsAudio() override { return Audio; }
  bool ReadTOC(TCDToc& Out) override {
    Out = Toc;
    return true;
  }
};

// A disc of N tracks, each 3000 frames, the first at 150.
TCDToc Tracks(int N) {
  TCDToc toc;
  // At 75 frames a second the starts 150, 3150, 6150 and 9150 are 0:02, 0:42, 1:22 and 2:02, all
  // on whole seconds, so the frame part of each term in the disc id is zero.
  for (int i = 0; i < N; ++i) toc.push_back({150u + 3000u * static_cast<uint32_t>(i), 3000, 1});
  return toc;
}

class CDInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.Path();
    // Set before the watcher is created, so that its default ini path falls in this test's own
    // folder.
    setenv("QUILLET_WINDOWS_DIR", dir.c_str(), 1);
    info = new TMMCDInfo();
    // With the timer off, polls come only from Tick, and no stray event can slip into the list
    // between two of them.
    info->SetEnabled(false);
    info->SetPlayer(&player);
    info->OnTimer = [this](TObject*) { events.push_back("timer"); };
    info->OnReady = [this](TObject*) { events.push_back("ready"); };
    info->OnDoorOpen = [this](TObject*) { events.push_back("open"); };
    info->OnDoorClose = [this](TObject*) { events.push_back("close"); };
  }
  // The watcher holds a pointer to the player member, so it goes first; the fixture's members are
  // destroyed after TearDown.
  void TearDown() override { info->Free(); }
  void Ini(const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next tick. Binary mode keeps the CR LF pairs as given.
    std::ofstream(dir + "/cdplayer.ini", std::ios::binary) << text;
  }
  Names Tick() {
    events.clear();
    info->TimerTick();
    return events;
  }
  // Opens the door, takes the disc out and puts it back: the events of the closing tick.
  Names Reinsert() {
    player.Door = true;
    player.Present = false;
    // This tick has to see the open door. A disc that stays in is reported ready once only, so
    // without it the new contents or ini text would not be picked up.
    Tick();
    player.Door = false;
    player.Present = true;
    return Tick();
  }

  testsupport::TTempDir tmp;
  std::string dir;
  TFakePlayer player;
  TMMCDInfo* info = nullptr;
  Names events;
};

// The steps form one sequence: each relies on the door and disc state left by the step before, so
// they cannot be reordered. Door events come before ready, and timer comes last in every tick.
TEST_F(CDInfoTest, DoorAndDiscEventsFollowTheDrive) {
  EXPECT_EQ(info->IniFile(), dir + "/cdplayer.ini");
  struct {
    const char* name;
    bool door, present, audio;
    Names events;
    const char* id;
  } steps[] = {
      {"first tick with the door open", true, false, false, {"open", "timer"}, "No Disc"},
      {"still open", true, false, false, {"timer"}, "No Disc"},
      {"closed, no disc", false, false, false, {"close", "timer"}, "No Disc"},
      {"a data disc counts as none", false, true, false, {"timer"}, "No Disc"},
      {"an audio disc", false, true, true, {"ready", "timer"}, "4898c"},
      {"reported once", false, true, true, {"timer"}, "4898c"},
      {"opened again", true, false, false, {"open", "timer"}, "No Disc"},
      {"closed with the disc", false, true, true, {"close", "ready", "timer"}, "4898c"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    player.Door = s.door;
    player.Present = s.present;
    player.Audio = s.audio;
    EXPECT_EQ(Tick(), s.events);
    EXPECT_EQ(info->DiscID(), s.id);
    EXPECT_EQ(info->DoorIsOpen(), s.door);
  }
  // Without a player, or with its device closed, only the timer event.
  player.Open = false;
  // The last step left the door closed, so a watcher that still asked the player would report
  // "open" here.
  player.Door = true;
  EXPECT_EQ(Tick(), Names{"timer"});
  info->SetPlayer(nullptr);
  EXPECT_EQ(Tick(), Names{"timer"});
}

// No cdplayer.ini exists in this test, so each disc shows the reset entry: placeholder artist and
// title, numbered track names, and a play order that counts up from 0.
TEST_F(CDInfoTest, IdentifierAndResetEntryOfTheDisc) {
  struct {
    int tracks;
    uint32_t id;
  } cases[] = {
      {1, 512 + 3000},  // fewer than 3 tracks: plus the disc length
      {2, 512 + (42 * 256 + 0) + 6000},
      {3, 512 + 42 * 256 + (65536 + 22 * 256)},  // from 3 tracks on: the plain sum
      {4, 512 + 42 * 256 + (65536 + 22 * 256) + (2 * 65536 + 2 * 256)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tracks);
    player.Toc = Tracks(c.tracks);
    EXPECT_EQ(Reinsert(), (Names{"close", "ready", "timer"}));
    char hex[16];
    // Lower-case hex without leading zeros: one track gives 512 + 3000 = 3512, which is "db8".
    std::snprintf(hex, sizeof hex, "%x", c.id);
    EXPECT_EQ(info->DiscID(), hex);
    EXPECT_EQ(info->DiscID(), CDInfoSectionName(CDInfoPlayerDiscID(player.Toc)));
    EXPECT_EQ(info->Artist(), "New Artist");
    EXPECT_EQ(info->Title(), "New Title");
    EXPECT_EQ(info->NumTracks(), c.tracks);
    EXPECT_EQ(info->TrackNames().size(), static_cast<size_t>(c.tracks));
    EXPECT_EQ(info->TrackNames().back(), "Track " + std::to_string(c.tracks));
    EXPECT_EQ(info->PlayOrder().size(), static_cast<size_t>(c.tracks));
    EXPECT_EQ(info->PlayOrder().back(), c.tracks - 1);
  }
}

// Keys from the file are laid over the reset entry, so whatever a case leaves out or has refused
// keeps its default. With "order=1 3 0" the index 3 is out of range for three tracks, so position
// 1 keeps its default 1 and the result is 1, 1, 0. A refused word still uses up its position: in
// "8 7 2 1 0 4" the 2 lands in the third place.
TEST_F(CDInfoTest, EntryReadFromCdplayerIni) {
  player.Toc = Tracks(3);
  const std::string id = CDInfoSectionName(CDInfoPlayerDiscID(player.Toc));
  struct {
    const char* name;
    std::string keys;
    const char* artist;
    Names tracks;
    std::vector<uint8_t> order;
  } cases[] = {
      {"not an entry the watcher accepts",
       "artist=A\r\n",
       "New Artist",
       {"Track 1", "Track 2", "Track 3"},
       {0, 1, 2}},
      {"mixed-case names",
       "entrytype=1\r\nARTIST=  The Band  \r\nNumTracks=3\r\n0=Intro\r\n2=Outro\r\nextra=x\r\n",
       "The Band",
       {"Intro", "Track 2", "Outro"},
       {0, 1, 2}},
      {"two words for three entries",
       "EntryType=1\r\nnumplay=3\r\norder=2 0\r\n",
       "New Artist",
       {"Track 1", "Track 2", "Track 3"},
       {2, 0, 2}},
      {"an index equal to the track count",
       "EntryType=1\r\nnumtracks=3\r\norder=1 3 0\r\n",
       "New Artist",
       {"Track 1", "Track 2", "Track 3"},
       {1, 1, 0}},
      {"a word that is not a number stops the words",
       "EntryType=1\r\norder=2 x 0\r\n",
       "New Artist",
       {"Track 1", "Track 2", "Track 3"},
       {2, 1, 2}},
      {"more names and plays than tracks",
       "EntryType=1\r\nnumtracks=9\r\n0=a\r\n1=b\r\n2=c\r\n3=d\r\nnumplay=9\r\norder=8 7 2 1 0 "
       "4\r\n",
       "New Artist",
       {"a", "b", "c"},
       {0, 1, 2}},
      {"a long artist is cut",
       "EntryType=1\r\nartist=" + std::string(60, 'x') + "\r\n",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
       {"Track 1", "Track 2", "Track 3"},
       {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading section is a decoy that also has EntryType=1; its artist would show up if keys
    // were read without regard to the section.
    Ini("[other]\r\nEntryType=1\r\nartist=Wrong\r\n[" + id + "]\r\n" + c.keys);
    EXPECT_EQ(Reinsert(), (Names{"close", "ready", "timer"}));
    EXPECT_EQ(info->Artist(), c.artist);
    EXPECT_EQ(info->TrackNames(), c.tracks);
    EXPECT_EQ(info->PlayOrder(), c.order);
  }
  // A missing file keeps the reset entry.
  std::filesystem::remove(dir + "/cdplayer.ini");
  Reinsert();
  EXPECT_EQ(info->Artist(), "New Artist");
  EXPECT_EQ(info->TrackNames(), (Names{"Track 1", "Track 2", "Track 3"}));
}

// The cases share one watcher and build on each other: a bare name is placed in the Windows
// folder, a value ending in a separator leaves the path from the case before, and a bare name
// after a full path leads back to the Windows folder.
TEST_F(CDInfoTest, IniFilePathRules) {
  const std::string start = info->IniFile();
  struct {
    const char* value;
    std::string expect;
  } cases[] = {
      {"", start},
      {"other.ini", dir + "/other.ini"},
      {"/some/folder/", dir + "/other.ini"},  // a folder alone changes nothing
      {"C:\\WINDOWS\\", dir + "/other.ini"},
      {"/full/path/cd.ini", "/full/path/cd.ini"},  // used unchanged
      {"/full/path/cd.ini", "/full/path/cd.ini"},
      {"cdplayer.ini", dir + "/cdplayer.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    info->SetIniFile(c.value);
    EXPECT_EQ(info->IniFile(), c.expect);
  }
}

TEST_F(CDInfoTest, TheTimerTicksWhileEnabled) {
  int ticks = 0;
  std::string shown;
  Application()->OnShowException = [&](const std::string& m) { shown = m; };
  info->OnTimer = [&](TObject*) {
    if (++ticks == 1) throw Exception("handler failed");  // reported, and the timer goes on
  };
  info->SetInterval(10);
  info->SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
  info->SetEnabled(false);
  const int stopped = ticks;
  // The condition never holds, so the pump runs to its time limit and gives a timer that was still
  // alive the chance to tick.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(ticks, stopped);
  EXPECT_EQ(info->Interval(), 10);
  EXPECT_TRUE(PumpUntil([&] { return !shown.empty(); }, 1000));
  EXPECT_EQ(shown, "handler failed");
  // The handler refers to a local string and the application object outlives this test, so it must
  // be detached before returning.
  Application()->OnShowException = nullptr;
}

// cdplayer.ini as the main window writes it, read back by Python's configparser.
TEST_F(CDInfoTest, CdplayerIniReadsBackWithConfigparser) {
  const std::string file = dir + "/cdplayer.ini";
  Ini("; written by another "
      "player\r\n[48A23]\r\nEntryType=1\r\nartist=Old\r\n[1234]\r\nartist=Keep\r\n");
  TIniFile ini(file);
  // Erasing first drops the old keys, EntryType among them, and the rewritten section then follows
  // [1234], the order the expected output shows.
  ini.EraseSection("48A23");
  // The script reads the file while this object is still in scope, so the keys must have reached
  // the disk by then.
  ini.WriteSection("48A23", {{"artist", "Caf\u00e9 Band"},
                             {"title", "Songs = Tunes"},
                             {"numtracks", "2"},
                             {"0", "First [one]"},
                             {"1", "Second; two"},
                             {"order", "0 1"},
                             {"numplay", "2"},
                             {"genre", "rock"}});
  // Interpolation is off so that a percent sign would stay plain text, and optionxform is replaced
  // because the parser otherwise lower-cases key names. Reading as cp1252 checks the encoding too:
  // an accented letter stored as two UTF-8 bytes would come back as two characters.
  const std::string script =
      "import configparser, json, sys\n"
      "c = configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='cp1252')\n"
      "print(json.dumps({s: list(c[s].items()) for s in c.sections()}, ensure_ascii=True))\n";
  const testsupport::TRunResult r =
      testsupport::RunProgram("/usr/bin/python3", {"-c", script, file});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string& out = r.Out;
  EXPECT_EQ(out,
            "{\"1234\": [[\"artist\", \"Keep\"]], "
            "\"48A23\": [[\"artist\", \"Caf\\u00e9 Band\"], [\"title\", \"Songs = Tunes\"], "
            "[\"numtracks\", \"2\"], [\"0\", \"First [one]\"], [\"1\", \"Second; two\"], "
            "[\"order\", \"0 1\"], [\"numplay\", \"2\"], [\"genre\", \"rock\"]]}\n");
}

}  // namespace

namespace {

// A player that is also a component, and so can be freed on its own while a watcher still points
// to it.
class TComponentPlayer : public TComponent, public TFakePlayer {};

TEST(CDInfoLinkTest, APlayerComponentIsUnlinkedWhenFreed) {
  testsupport::TTempDir tmp;
  setenv("QUILLET_WINDOWS_DIR", tmp.Path().c_str(), 1);
  TMMCDInfo info;
  info.SetEnabled(false);
  auto* player = new TComponentPlayer();
  info.SetPlayer(player);
  player->Free();
  EXPECT_EQ(info.Player(), nullptr);
  int ticks = 0;
  info.OnTimer = [&](TObject*) { ++ticks; };
  // With the link cleared, a poll must not touch the freed player and still fires the timer event.
  info.TimerTick();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
