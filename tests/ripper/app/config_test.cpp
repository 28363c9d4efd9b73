// The configuration window on the offscreen platform with real widgets: the format list
// over the installed Layer-3 codec, the round trip of every setting through the store's
// file (read back by regdump.py), cancelling, the enable rules, the server caption and
// the server choice against the loopback CDDB server.
#include "ripper/app/config.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/userinterface.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/audio/mmacm.h"
#include "ripper/audio/mmacmcvt.h"
#include "ripper/audio/mmacmdlg.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "ripper/cd/cddb.h"
#include "tests/fixtures/cddb_fixture.h"
#include "tests/support/acm_layer3.h"
#include "tests/support/grabs.h"
#include "tests/support/modal.h"
#include "tests/support/pump.h"
#include "tests/support/tempdir.h"
#include "tests/support/wavegen.h"

namespace {

// Opened in binary so that two reads can be compared byte for byte. A file that can't be opened
// gives an empty string, not an error.
std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The store's values by name ("type|value"), as regdump.py reads the file.
std::map<std::string, std::string> Dump(const std::string& File) {
  // The script's path comes in as the macro REGDUMP_SCRIPT. The checks here are EXPECT and not
  // ASSERT because ASSERT can only be used in a function returning void; after a failure the map
  // is simply empty or short, and the caller's comparisons fail too.
  QProcess p;
  p.start("/usr/bin/python3", {REGDUMP_SCRIPT, QString::fromStdString(File)});
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::map<std::string, std::string> values;
  std::istringstream in(p.readAllStandardOutput().toStdString());
  for (std::string line; std::getline(in, line);) {
    // The first field of a line is dropped, the second is the name, and the rest is kept whole,
    // further bars included. A line "K|VERBOSE|dword|1" gives the entry VERBOSE with the value
    // "dword|1". A name met twice keeps its last value.
    const size_t a = line.find('|');
    const size_t b = line.find('|', a + 1);
    values[line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  return values;
}

// Two digits make one byte, so "5500" gives 0x55, 0x00. An odd digit at the end is ignored, and a
// pair that std::stoi can't read throws.
std::vector<uint8_t> FromHex(const std::string& Hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Reads a little-endian number by starting at its highest byte: the bytes 0c 00 give 0 first, then
// 0 << 8 | 12 = 12. The result holds four bytes at most, and the caller must have checked that At
// + Bytes lies within B.
uint32_t LE(const std::vector<uint8_t>& B, size_t At, int Bytes) {
  uint32_t v = 0;
  for (int i = Bytes - 1; i >= 0; --i) v = v << 8 | B[At + static_cast<size_t>(i)];
  return v;
}

// A store of its own holding the defaults, a scripted interface and the window.
class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    // This has to come before LoadSettings, which would otherwise work on whatever store the
    // environment named before. The members, Form included, are already constructed at this point.
    setenv("QUILLET_REGISTRY_FILE", File().c_str(), 1);
    unsetenv("QUILLET_ACM_HIDE_DRIVERS");
    ui::SetUserInterface(&Ui);
    ui::SetLauncher(&Launched);
    TQuillet_Reg r;
    // The load is for its effect on the store, and r is thrown away. PlantFormat opens the
    // settings key with false as its second argument and asserts success, so it counts on the key
    // being there from now on.
    LoadSettings(r);
    // Drops anything recorded while loading, so that the tests count only the calls they cause
    // themselves.
    Ui.ClearCalls();
    // Client errors are gathered instead of going further; the server choice test asserts at its
    // end that none arrived.
    Client.OnError = [this](TObject*, const std::string& Msg, bool& Handled) {
      Errors.push_back(Msg);
      Handled = true;
    };
    Form.CDDBClient = &Client;
  }
  ~ConfigTest() override {
    // The body of a destructor runs before the members are destroyed, so the global pointers are
    // withdrawn while Launched and Ui still exist.
    ui::SetLauncher(nullptr);
    ui::SetUserInterface(nullptr);
    unsetenv("QUILLET_REGISTRY_FILE");
    unsetenv("QUILLET_ACM_HIDE_DRIVERS");
  }
  std::string File() const { return FDir.File("registry.reg"); }
  template <typename F>
  void Change(F Body) {
    // Load, modify, save: a field that Body doesn't touch goes back with the value it was loaded
    // with, so successive calls add up within one test.
    TQuillet_Reg r;
    LoadSettings(r);
    Body(r);
    SaveSettings(r);
  }
  TQuillet_Reg Load() {
    TQuillet_Reg r;
    LoadSettings(r);
    return r;
  }
  void PlantFormat(const std::vector<uint8_t>& Bytes) {
    // Takes raw bytes of any length, so that a test can plant a blob no valid format would give.
    // The ASSERT leaves only this helper; the calling test goes on.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    reg.WriteBinaryData("WAVEFORMAT", Bytes.data(), static_cast<int32_t>(Bytes.size()));
  }
  // Runs the window; Body runs while it is up and closes it.
  bool Run(std::function<void()> Body) {
    // Registered before Execute, because Execute returns only once the window is closed. The
    // result is true after Accept and false after Cancel or Escape. The same Form serves all runs
    // of a test, so whatever it carries over from one opening to the next would show.
    WhenShown(&Form, std::move(Body));
    return Form.Execute();
  }
  // At the button's mark: a radio's middle may lie past its text.
  void Click(QAbstractButton* B) {
    QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(8, B->height() / 2));
  }
  void Accept() { QTest::mouseClick(Form.gbAccept, Qt::LeftButton); }
  void Cancel() { QTest::mouseClick(Form.gbCancel, Qt::LeftButton); }
  std::vector<std::string> Items(QComboBox* C) {
    std::vector<std::string> out;
    for (int i = 0; i < C->count(); ++i) out.push_back(C->itemText(i).toStdString());
    return out;
  }

  // The order of the members matters: FDir is built first and destroyed last, so the store's
  // directory outlasts everything else, and Form goes first, before the Client it points to.
  testsupport::TTempDir FDir;
  ui::TScriptedUserInterface Ui;
  ui::TRecordingLauncher Launched;
  TMMCDDB Client;
  std::vector<std::string> Errors;
  TFConfig Form;
};

// The codec's list as the ACM gives it.
std::vector<std::vector<uint8_t>> CodecList() {
  std::vector<std::vector<uint8_t>> all;
  // The number of formats isn't asked for; the loop ends at the first index that gives nothing. An
  // entry's place in the result is also its argument to acmtest::Layer3, and the tests expect the
  // same index in cbACM_Mode.
  for (DWORD i = 0;; ++i) {
    std::vector<uint8_t> f = acmtest::Layer3(i);
    if (f.empty()) break;
    all.push_back(f);
  }
  return all;
}

}  // namespace

TEST_F(ConfigTest, FormatSelectionFollowsTheStoredFormatThenTheDefaultMode) {
  const auto codec = CodecList();
  // Entry 3 is used below and must exist.
  ASSERT_GT(codec.size(), 4u);
  std::vector<uint8_t> otherExtra = codec[3];
  // The fixed header takes 18 bytes and the extra bytes fill 18 to 29. Byte 20 lies past the
  // two-byte id at 18, so only the extra part differs, and entry 3 must still be found.
  otherExtra[20] ^= 0xff;  // an extra byte only
  // Ten bytes don't even reach the end of the 18-byte header.
  std::vector<uint8_t> shortBlob(codec[3].begin(), codec[3].begin() + 10);
  // 24 bytes leave 6 after the header where cbSize announces 12; a whole entry has 18 + 12 = 30.
  std::vector<uint8_t> cutExtra(codec[3].begin(), codec[3].begin() + 24);  // cbSize says 12
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;  // empty: none
    bool hidden;
    // The value -2 marks the case with the codec hidden, where the format list holds only the
    // notice and the mode list is empty.
    int expect;  // -1: the default mode's entry
  } cases[] = {
      {"nothing stored", {}, false, -1},
      {"entry 3 stored", codec[3], false, 3},
      {"entry 3 with other extra bytes", otherExtra, false, 3},
      {"a blob shorter than a header", shortBlob, false, -1},
      {"a blob shorter than its cbSize says", cutExtra, false, -1},
      {"codec hidden", codec[3], true, -2},
  };
  // The cases share one store and run in order. "Nothing stored" has to be the first, since no
  // later case removes the format an earlier one planted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hidden)
      setenv("QUILLET_ACM_HIDE_DRIVERS", "MPEG Layer-3", 1);
    else
      unsetenv("QUILLET_ACM_HIDE_DRIVERS");
    if (!c.stored.empty()) PlantFormat(c.stored);
    // Taken after planting, so the comparison below shows that opening and cancelling rewrites
    // nothing, not even a blob that was turned down.
    const std::string before = ReadAll(File());
    // Shows that the body really ran; without it, a window that returned false at once would pass
    // with none of the checks made.
    bool checked = false;
    EXPECT_FALSE(Run([&] {
      checked = true;
      if (c.expect == -2) {
        EXPECT_EQ(Items(Form.cbACM_Format), std::vector<std::string>{"MPEG3 Codec not Installed!"});
        EXPECT_EQ(Form.cbACM_Mode->count(), 0);
        EXPECT_FALSE(Form.RadioButton2->isEnabled());
      } else {
        EXPECT_EQ(Items(Form.cbACM_Format),
                  std::vector<std::string>{"MPEG Layer-3 Codec (professional)"});
        EXPECT_EQ(Form.cbACM_Mode->count(), static_cast<int>(codec.size()));
        EXPECT_TRUE(Form.RadioButton2->isEnabled());
        if (c.expect >= 0)
          EXPECT_EQ(Form.cbACM_Mode->currentIndex(), c.expect);
        else
          EXPECT_EQ(Form.cbACM_Mode->currentText().toStdString(), "160 kBit/s, 44,100 Hz, Stereo");
      }
      Cancel();
    }));
    EXPECT_TRUE(checked);
    EXPECT_EQ(ReadAll(File()), before);
  }
  // Accepting without a codec stores no format.
  setenv("QUILLET_ACM_HIDE_DRIVERS", "MPEG Layer-3", 1);
  // The last case left entry 3 in the store. It is deleted first, so that a format found
  // afterwards could only come from the Accept.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
  reg.DeleteValue("WAVEFORMAT");
  EXPECT_TRUE(Run([&] { Accept(); }));
  EXPECT_EQ(Dump(File()).count("WAVEFORMAT"), 0u);
}

TEST_F(ConfigTest, EverySettingIsShownAndStoredBack) {
  const auto codec = CodecList();
  // These values differ from those set in the window later, so a control that isn't stored shows
  // up as the old value. Ripper_Type stays 1, and the last four fields are also left alone, as the
  // window must pass them through unchanged.
  Change([](TQuillet_Reg& r) {
    r.Ripper_Type = 1;
    r.Encode_MP3 = 2;
    r.Delete_Wav = false;
    r.Verbose = false;
    r.Close_DOS_Box = false;
    r.CD_Detect = false;
    r.Output.Use_Desktop = true;
    r.Output.Alt_Path = "/music/old";
    r.MP3_Player = "/usr/bin/oldplayer";
    r.Encoder_Type = 0;
    r.CRC = true;
    r.Private = false;
    r.Copyright = true;
    r.Copy = false;
    r.Bitrate = 4;
    r.Personality = 7;
    r.BlockCount = 12;
    r.CopyMode = 2;
    r.CDDB_EMail_Address = "old@example.org";
    r.CDDB_Server = "old.example.org";
    r.CDDB_Port = 8880;
    r.CDDB_Auto_Query = true;
    r.CDDB_Show_Welcome = false;
    r.Delete = true;
    r.Mono = true;
    r.CDDB_EMail_Server = "mail.example.org";
    r.Filename_Mask = "%O/%Z.mp3";
  });
  PlantFormat(codec[2]);
  // Set inside the body and used again after the window has closed, to find the codec entry that
  // was picked.
  int target = -1;
  EXPECT_TRUE(Run([&] {
    EXPECT_EQ(Form.windowTitle().toStdString(), "Configure MP3 Quillet! Digital");
    EXPECT_EQ(Form.pcConfig->currentWidget(), Form.TabSheet1);
    EXPECT_TRUE(Form.rgDigital->isChecked());
    EXPECT_EQ(Form.rgEncode_MP3->ItemIndex(), 2);
    EXPECT_FALSE(Form.cbDelete_Wav->isChecked());
    EXPECT_FALSE(Form.cbVerbose->isChecked());
    EXPECT_FALSE(Form.cbClose_DOS_Box->isChecked());
    EXPECT_FALSE(Form.cbCD_Detect->isChecked());
    EXPECT_TRUE(Form.rbOutput_Desktop->isChecked());
    EXPECT_EQ(Form.eOutput_Path->text().toStdString(), "/music/old");
    EXPECT_EQ(Form.eMP3_Player->text().toStdString(), "/usr/bin/oldplayer");
    EXPECT_TRUE(Form.RadioButton1->isChecked());
    EXPECT_TRUE(Form.cbBladeEnc_CRC->isChecked());
    EXPECT_TRUE(Form.cbBladeEnc_Copyright->isChecked());
    EXPECT_EQ(Form.cbBladeEnc_Bitrate->currentIndex(), 4);
    // The stored number is the index in the drive list: 7 shows as "IBM", and index 23, picked
    // below, must come back as 23.
    EXPECT_EQ(Form.ComboDeviceType->currentText().toStdString(), "IBM");
    EXPECT_EQ(Form.spinBlockcount->value(), 12);
    EXPECT_EQ(Form.RadioCopyMode->ItemIndex(), 2);
    EXPECT_EQ(Form.eCDDB_EMail_Address->text().toStdString(), "old@example.org");
    // Server and port share one caption, joined by a colon. Accepting splits it again into
    // CDDB_SERVER and CDDB_PORT.
    EXPECT_EQ(Form.MMLabel1->text().toStdString(), "old.example.org:8880");
    EXPECT_TRUE(Form.cbCDDB_Auto_Query->isChecked());
    EXPECT_FALSE(Form.cbCDDB_Show_Welcome->isChecked());
    EXPECT_EQ(Form.cbACM_Mode->currentIndex(), 2);
    EXPECT_EQ(Form.edDeviceName->text().toStdString(), "<:>  ");
    testsupport::SaveGrab(&Form, "config_general");

    // Change every control, by clicks and keys where a user would.
    Form.pcConfig->setCurrentWidget(Form.TabSheet2);
    testsupport::SaveGrab(&Form, "config_encoder");
    // The encoder controls are clicked while their page is in front; the test goes back to the
    // first page before it clicks the radios there.
    Click(Form.rgEncode_MP3->Item(1));
    Click(Form.RadioButton2);
    Form.cbBladeEnc_CRC->setChecked(false);
    Form.cbBladeEnc_Private->setChecked(true);
    Form.cbBladeEnc_Copyright->setChecked(false);
    Form.cbBladeEnc_Copy->setChecked(true);
    Form.cbBladeEnc_Bitrate->setCurrentIndex(13);
    // The last entry, well away from the planted entry 2.
    target = static_cast<int>(codec.size()) - 1;
    Form.cbACM_Mode->setCurrentIndex(target);
    Form.pcConfig->setCurrentWidget(Form.TabSheet1);
    Form.cbDelete_Wav->setChecked(true);
    Form.cbVerbose->setChecked(true);
    Form.cbClose_DOS_Box->setChecked(true);
    Form.cbCD_Detect->setChecked(true);
    Click(Form.rbOutput_Other);
    Form.eOutput_Path->setText("/music/new");
    Form.eMP3_Player->setText("/usr/bin/newplayer");
    Form.ComboDeviceType->setCurrentIndex(23);
    // A typed block count counts.
    Form.edBlockCount->selectAll();
    // The old text is selected, so the keys replace it. Without the selection the digits would be
    // added to the 12 already there.
    QTest::keyClicks(Form.edBlockCount, "40");
    Click(Form.RadioCopyMode->Item(0));
    Form.eCDDB_EMail_Address->setText("new@example.net");
    Form.MMLabel1->setText("new.example.net:8881");
    Form.cbCDDB_Auto_Query->setChecked(false);
    Form.cbCDDB_Show_Welcome->setChecked(true);
    Accept();
  }));

  auto v = Dump(File());
  // With the desktop switched off, OUTPUT_PATH must equal the alternative path.
  const std::map<std::string, std::string> expect = {
      {"RIPPER_TYPE", "dword|1"},
      {"ENCODE_MP3", "dword|1"},
      {"DELETE_WAV", "dword|1"},
      {"VERBOSE", "dword|1"},
      {"CLOSE_DOS_BOX", "dword|1"},
      {"CD_DETECT", "dword|1"},
      {"OUTPUT_USE_DESKTOP", "dword|0"},
      {"OUTPUT_ALT_PATH", "sz|/music/new"},
      {"OUTPUT_PATH", "sz|/music/new"},
      {"MP3_PLAYER", "sz|/usr/bin/newplayer"},
      {"ENCODER_TYPE", "dword|1"},
      {"CRC", "dword|0"},
      {"PRIVATE", "dword|1"},
      {"COPYRIGHT", "dword|0"},
      {"COPY", "dword|1"},
      {"BITRATE", "dword|13"},
      {"PERSONALITY", "dword|23"},
      {"BLOCKCOUNT", "dword|40"},
      {"COPYMODE", "dword|0"},
      {"CDDB_EMAIL_ADDRESS", "sz|new@example.net"},
      {"CDDB_SERVER", "sz|new.example.net"},
      {"CDDB_PORT", "dword|8881"},
      {"CDDB_AUTO_QUERY", "dword|0"},
      {"CDDB_SHOW_WELCOME", "dword|1"},
      // No control: kept.
      {"DELETE", "dword|1"},
      {"MONO", "dword|1"},
      {"CDDB_EMAIL_SERVER", "sz|mail.example.org"},
      {"FILENAME_MASK", "sz|%O/%Z.mp3"},
  };
  // Indexing the map gives an empty string for a name that isn't there, so a missing value fails
  // as a mismatch with its name printed, and the loop goes on.
  for (const auto& [name, value] : expect) EXPECT_EQ(v[name], value) << name;

  // "WAVEFORMAT": the chosen entry's 30 bytes of MPEG Layer-3.
  ASSERT_EQ(v["WAVEFORMAT"].substr(0, 7), "binary|");
  // Skips the seven characters of "binary|".
  const std::vector<uint8_t> wf = FromHex(v["WAVEFORMAT"].substr(7));
  // An ASSERT, because LE reads at fixed offsets up to byte 19 without checking the length.
  ASSERT_EQ(wf.size(), 30u);
  EXPECT_EQ(LE(wf, 0, 2), 0x55u);  // tag
  EXPECT_EQ(LE(wf, 16, 2), 12u);   // cbSize
  EXPECT_EQ(LE(wf, 18, 2), 1u);    // MPEG Layer-3 id
  EXPECT_EQ(wf, codec[static_cast<size_t>(target)]);
  // Valid input must be accepted without a single message or question.
  EXPECT_TRUE(Ui.Calls().empty());
}

// A window opened for the first time in a run shows every stored radio choice, so that
// accepting it unchanged stores what was there.
TEST_F(ConfigTest, AFreshWindowAcceptedUnchangedKeepsEveryStoredChoice) {
  const auto codec = CodecList();
  struct Case {
    const char* name;
    std::function<void(TQuillet_Reg&)> set;
  };
  std::vector<Case> cases = {
      {"output: Other", [](TQuillet_Reg& r) { r.Output.Use_Desktop = false; }},
      {"output: Windows Desktop", [](TQuillet_Reg& r) { r.Output.Use_Desktop = true; }},
      {"quill type: Analog", [](TQuillet_Reg& r) { r.Ripper_Type = 0; }},
      {"quill type: Digital", [](TQuillet_Reg& r) { r.Ripper_Type = 1; }},
      {"encoder: built-in", [](TQuillet_Reg& r) { r.Encoder_Type = 0; }},
      {"encoder: ACM", [](TQuillet_Reg& r) { r.Encoder_Type = 1; }},
  };
  // The index is captured by value, since the functions run long after this loop has ended.
  for (int i = 0; i < 3; ++i)
    cases.push_back({"copy mode", [i](TQuillet_Reg& r) { r.CopyMode = i; }});
  for (int i = 0; i < 4; ++i)
    cases.push_back(
        {"encode mode", [i](TQuillet_Reg& r) { r.Encode_MP3 = static_cast<uint8_t>(i); }});
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(testing::Message() << c.name << " (case " << n << ")");
    // The others away from their first item, so that a design-time check shows.
    Change([&](TQuillet_Reg& r) {
      r.Output.Use_Desktop = false;
      r.Output.Alt_Path = FDir.File("music");
      r.Ripper_Type = 0;
      r.Encoder_Type = 1;
      r.CopyMode = 2;
      r.Encode_MP3 = 3;
      c.set(r);
    });
    PlantFormat(codec[3]);
    // The whole dump is compared, so a change to a setting other than the one under test fails as
    // well.
    const auto before = Dump(File());
    // A new window for each case: one that had been open before could show the right radio merely
    // because it was still checked. The fixture wires only Form, so the client has to be set here
    // too.
    TFConfig fresh;
    fresh.CDDBClient = &Client;
    WhenShown(&fresh, [&] { QTest::mouseClick(fresh.gbAccept, Qt::LeftButton); });
    EXPECT_TRUE(fresh.Execute());
    EXPECT_EQ(Dump(File()), before);
  }
}

TEST_F(ConfigTest, CancelLeavesTheStoreUntouchedAndTheListsWhole) {
  PlantFormat(acmtest::Layer3(1));
  const std::string before = ReadAll(File());
  // The first round cancels by the button, the second by Escape; both must return false and write
  // nothing.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(Run([&] {
      // Still one entry on the second opening: the list is filled anew, not added to.
      EXPECT_EQ(Form.cbACM_Format->count(), 1);
      Form.cbVerbose->setChecked(!Form.cbVerbose->isChecked());
      Form.cbACM_Mode->setCurrentIndex(0);
      Form.MMLabel1->setText("x:1");
      if (round == 0)
        Cancel();
      else
        QTest::keyClick(&Form, Qt::Key_Escape);
    }));
    EXPECT_EQ(ReadAll(File()), before);
  }
  // The cancelled edit does not come back.
  EXPECT_FALSE(Run([&] {
    // The rounds above flipped the box and picked mode 0. The window must show the stored state
    // again, with the planted entry 1 selected.
    EXPECT_EQ(Form.cbVerbose->isChecked(), Load().Verbose);
    EXPECT_EQ(Form.cbACM_Mode->currentIndex(), 1);
    Cancel();
  }));
}

TEST_F(ConfigTest, ServerCaptionParsing) {
  // The text splits at the first colon, and what follows must be a number as a whole: "h:1:2"
  // gives "h" and 0, because "1:2" isn't one. Without a colon the server is empty and the whole
  // text is tried as the port, so "12" gives 12 and "h" gives 0. No range is checked at this
  // stage: "h:-5" passes -5 on.
  struct Case {
    const char* caption;
    const char* server;
    int32_t port;
  } cases[] = {
      {"h:888", "h", 888},
      {"h:abc", "h", 0},
      {"h", "", 0},
      {"12", "", 12},
      {"h:1:2", "h", 0},
      {":8880", "", 8880},
      {"h:", "h", 0},
      {"h:-5", "h", -5},
      {"", "", 0},
      {"h: 88", "h", 88},
      {"gnudb.org:8880", "gnudb.org", 8880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // Start values that no case expects, so an output left unset can't pass.
    std::string server = "?";
    int32_t port = -1;
    ParseServerCaption(c.caption, server, port);
    EXPECT_EQ(server, c.server);
    EXPECT_EQ(port, c.port);
  }
}

TEST_F(ConfigTest, BadPortAndAddressAreRefusedAndTheOldOnesKept) {
  Change([](TQuillet_Reg& r) {
    r.CDDB_Port = 8880;
    r.CDDB_EMail_Address = "me@example.org";
    r.Personality = 5;
  });
  struct Case {
    const char* caption;
    const char* address;
    int32_t port;
    const char* storedAddress;
    size_t boxes;
  } cases[] = {
      {"h:70000", "me@example.org", 8880, "me@example.org", 1},
      {"h:0", "you@example.org", 8880, "you@example.org", 1},
      {"h:abc", "a b@example.org", 8880, "you@example.org", 2},
      {"h:999", "x@y\r\nquit", 999, "you@example.org", 1},
      {"h:65535", "", 65535, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Ui.ClearCalls();
    // Execute returns true even when something was refused: the window closes, and the remaining
    // fields, such as the server "h", are stored.
    EXPECT_TRUE(Run([&] {
      Form.MMLabel1->setText(c.caption);
      Form.eCDDB_EMail_Address->setText(c.address);
      // Index -1 leaves a combo box with nothing selected.
      Form.ComboDeviceType->setCurrentIndex(-1);
      Accept();
    }));
    const TQuillet_Reg r = Load();
    EXPECT_EQ(r.CDDB_Port, c.port);
    EXPECT_EQ(r.CDDB_Server, "h");
    EXPECT_EQ(r.CDDB_EMail_Address, c.storedAddress);
    EXPECT_EQ(r.Personality, 5);  // no drive type chosen keeps the stored one
    EXPECT_EQ(Ui.Calls().size(), c.boxes);
  }
}

TEST_F(ConfigTest, EnableStatesFollowTheEncoderChoice) {
  struct Case {
    const char* name;
    int encoder;
    bool hidden;
    bool blade, acm, radio2;
  } cases[] = {
      {"built-in, codec", 0, false, true, false, true},
      {"ACM, codec", 1, false, false, true, true},
      {"ACM again: no click, same states", 1, false, false, true, true},
      {"built-in, no codec", 0, true, true, false, false},
      {"ACM, no codec", 1, true, false, true, false},
  };
  // The third row repeats encoder 1 on a window that already has that radio checked. Checking it
  // again emits no signal, so the enable states can't depend on one. In the last row the ACM radio
  // is checked and disabled at the same time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hidden)
      setenv("QUILLET_ACM_HIDE_DRIVERS", "MPEG Layer-3", 1);
    else
      unsetenv("QUILLET_ACM_HIDE_DRIVERS");
    Change([&](TQuillet_Reg& r) { r.Encoder_Type = static_cast<uint8_t>(c.encoder); });
    EXPECT_FALSE(Run([&] {
      EXPECT_EQ(Form.GroupBox1->isEnabled(), c.blade);
      EXPECT_EQ(Form.cbBladeEnc_Bitrate->isEnabled(), c.blade);
      EXPECT_EQ(Form.GroupBox2->isEnabled(), c.acm);
      EXPECT_EQ(Form.cbACM_Mode->isEnabled(), c.acm);
      EXPECT_EQ(Form.RadioButton2->isEnabled(), c.radio2);
      EXPECT_EQ(Form.RadioButton2->isChecked(), c.encoder == 1);
      Cancel();
    }));
  }
  // The last case hid the codec, which disables RadioButton2, and a click on a disabled button
  // does nothing. The store still says ACM, so the click on RadioButton1 is a real change.
  unsetenv("QUILLET_ACM_HIDE_DRIVERS");
  EXPECT_FALSE(Run([&] {
    Form.pcConfig->setCurrentWidget(Form.TabSheet2);
    Click(Form.RadioButton1);
    EXPECT_TRUE(Form.GroupBox1->isEnabled());
    EXPECT_FALSE(Form.GroupBox2->isEnabled());
    Click(Form.RadioButton2);
    EXPECT_FALSE(Form.GroupBox1->isEnabled());
    EXPECT_TRUE(Form.GroupBox2->isEnabled());
    Cancel();
  }));
}

TEST_F(ConfigTest, TextsAndListsAreThoseOfTheWindow) {
  EXPECT_FALSE(Run([&] {
    EXPECT_EQ(Form.ComboDeviceType->count(), 24);
    EXPECT_EQ(Form.ComboDeviceType->itemText(0).toStdString(), "AutoDetect");
    EXPECT_EQ(Form.ComboDeviceType->itemText(23).toStdString(), "YAMAHA");
    const std::vector<std::string> rates = Items(Form.cbBladeEnc_Bitrate);
    // Must hold before the list is indexed up to 13.
    ASSERT_EQ(rates.size(), 14u);
    EXPECT_EQ(rates[0], "032 kBit/s, 44.100 Hz, Stereo");
    EXPECT_EQ(rates[9], "160 kBit/s, 44.100 Hz, Stereo (Default)");
    EXPECT_EQ(rates[13], "320 kBit/s, 44.100 Hz, Stereo");
    EXPECT_EQ(Form.cbBladeEnc_Copy->text().toStdString(), "Copy (Clear the original-bit)");
    EXPECT_EQ(Form.rgEncode_MP3->Item(3)->text().toStdString(), "Don't Encode, just give me a WAV");
    EXPECT_FALSE(Form.rgAnalog->isEnabled());
    EXPECT_EQ(Form.spinBlockcount->minimum(), 1);
    EXPECT_EQ(Form.spinBlockcount->maximum(), 50);
    // Looks the edit up by its object name, so the name itself has to be set on the widget.
    EXPECT_NE(Form.findChild<QLineEdit*>("edBlockCount"), nullptr);
    EXPECT_EQ(Form.cbDelete_Wav->toolTip().toStdString(),
              "DElete the WAV file after converting to MP3.");
    // Help that cannot be opened.
    Launched.Result = false;
    // With the launcher reporting failure, the button must show a message instead. rfind with
    // position 0 tests for a prefix only, which leaves the rest of the address open.
    QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);
    ASSERT_EQ(Ui.Calls().size(), 1u);
    EXPECT_EQ(Ui.Calls()[0].Text.rfind("Unable to launch https://", 0), 0u);
    EXPECT_EQ(Ui.Calls()[0].Text.back(), '.');
    QTest::mouseClick(Form.BitBtn2, Qt::LeftButton);
    ASSERT_EQ(Ui.Calls().size(), 2u);
    EXPECT_EQ(
        Ui.Calls()[1].Text.rfind("CDDB is an excellent example of the power of the Internet.", 0),
        0u);
    Cancel();
  }));
}

TEST_F(ConfigTest, BrowsedFolderSelectsOther) {
  const std::string folder = FDir.File("out/new");
  Ui.AnswerText(folder);
  // Answers are queued before the window opens, since the browse click asks its questions while
  // the body runs. Neither "out" nor "new" exists yet, so both levels have to be created.
  Ui.AnswerButton(ui::btYes);  // create it
  EXPECT_TRUE(Run([&] {
    // The default store selects the desktop; it is the browsing that must switch the choice to
    // Other.
    EXPECT_TRUE(Form.rbOutput_Desktop->isChecked());
    QTest::mouseClick(Form.sbOutput_Path, Qt::LeftButton);
    EXPECT_TRUE(Form.rbOutput_Other->isChecked());
    EXPECT_EQ(Form.eOutput_Path->text().toStdString(), folder);
    Accept();
  }));
  EXPECT_TRUE(DirectoryExists(folder));
  const TQuillet_Reg r = Load();
  EXPECT_FALSE(r.Output.Use_Desktop);
  EXPECT_EQ(r.Output.Alt_Path, folder);
}

TEST_F(ConfigTest, ServerIsChosenFromTheSiteList) {
  QJsonObject cfg;
  cfg["sites"] = QJsonArray({"cddb.example.org 8880 N037.21 W121.53 Random server",
                             "m.example.net 888 S0.00 E0.00 A mirror"});
  // Longer than the 200 ms of the timer below, so that the second click falls within the running
  // request.
  cfg["delay_ms"] = 300;
  cfg["chunk"] = 20;
  TCDDBServerFixture server(cfg);
  ASSERT_GT(server.Port(), 0);
  Change([&](TQuillet_Reg& r) {
    r.CDDB_Server = "127.0.0.1";
    r.CDDB_Port = server.Port();
    r.CDDB_EMail_Address.clear();
  });
  Ui.AnswerText("u@h.example");  // the address asked for
  // Counted from 0, so 1 is "m.example.net".
  Ui.AnswerIndex(1);             // the second site
  int secondClick = 0;
  EXPECT_TRUE(Run([&] {
    EXPECT_EQ(Form.eCDDB_EMail_Address->text().toStdString(), "");
    // A second click while the request runs does nothing.
    QTimer::singleShot(200, &Form, [&] {
      // The timer has to be started before the first click, because that click returns only when
      // the choice is finished; the timer fires from the events handled meanwhile. The handler is
      // called directly as well as clicked, since a disabled button would stop the mouse but not
      // the call.
      ++secondClick;
      EXPECT_FALSE(Form.MMLabel1->isEnabled());
      Form.MMLabel1Click();
      QTest::mouseClick(Form.MMLabel1, Qt::LeftButton);
    });
    QTest::mouseClick(Form.MMLabel1, Qt::LeftButton);
    EXPECT_TRUE(Form.MMLabel1->isEnabled());
    EXPECT_EQ(Form.MMLabel1->text().toStdString(), "m.example.net:888");
    EXPECT_EQ(Form.eCDDB_EMail_Address->text().toStdString(), "u@h.example");
    Accept();
  }));
  // Proves that the timer fired at all; the log counts below mean nothing otherwise.
  EXPECT_EQ(secondClick, 1);
  ASSERT_EQ(Ui.Calls().size(), 2u);
  EXPECT_EQ(Ui.Calls()[0].Kind, ui::TScriptedUserInterface::TKind::InputBox);
  EXPECT_EQ(Ui.Calls()[1].Kind, ui::TScriptedUserInterface::TKind::Choose);
  EXPECT_EQ(Ui.Calls()[1].Caption, "CDBB Server");
  EXPECT_EQ(Ui.Calls()[1].Text, "Choose a Server");
  EXPECT_EQ(Ui.Calls()[1].Items, (std::vector<std::string>{"cddb.example.org:8880 (Random server)",
                                                           "m.example.net:888 (A mirror)"}));
  const std::vector<std::string> log = server.Log();
  // One connection and one request in the log show that neither of the extra clicks reached the
  // server.
  EXPECT_EQ(std::count(log.begin(), log.end(), "sites"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "CONNECT"), 1);
  const TQuillet_Reg r = Load();
  EXPECT_EQ(r.CDDB_Server, "m.example.net");
  EXPECT_EQ(r.CDDB_Port, 888);
  EXPECT_EQ(r.CDDB_EMail_Address, "u@h.example");  // not overwritten by the empty edit
  EXPECT_TRUE(Errors.empty());
}

TEST_F(ConfigTest, FailedSiteRequestLeavesTheCaption) {
  TCDDBServerFixture none{QJsonObject()};  // no "sites": the server turns it down
  Change([&](TQuillet_Reg& r) {
    r.CDDB_Server = "127.0.0.1";
    r.CDDB_Port = none.Port();
    // An address is stored here, so no question for one adds to the call count checked at the end.
    r.CDDB_EMail_Address = "u@h.example";
  });
  EXPECT_FALSE(Run([&] {
    const QString before = Form.MMLabel1->text();
    QTest::mouseClick(Form.MMLabel1, Qt::LeftButton);
    EXPECT_EQ(Form.MMLabel1->text(), before);
    Cancel();
  }));
  // A single call without items: the failure was reported, and no empty server list was offered.
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_TRUE(Ui.Calls()[0].Items.empty());
}

// The batch is not in the tree yet: the stored choice goes through the ACM converter the
// way the batch's ACM encoder type will use it, and ffprobe judges the result.
TEST_F(ConfigTest, StoredFormatDrivesTheConverterAtItsBitRate) {
  EXPECT_TRUE(Run([&] {
    Form.pcConfig->setCurrentWidget(Form.TabSheet2);
    Click(Form.RadioButton2);
    // findText matches the whole text here and gives -1 if there is no such entry.
    const int i = Form.cbACM_Mode->findText("128 kBit/s, 44,100 Hz, Stereo");
    ASSERT_GE(i, 0);
    Form.cbACM_Mode->setCurrentIndex(i);
    Accept();
  }));
  EXPECT_EQ(Load().Encoder_Type, 1);
  // Read back from the store, not taken from the combo box, so the conversion depends on what
  // Accept really wrote.
  PWaveFormatEx stored = LoadWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT");
  ASSERT_TRUE(stored);
  ASSERT_EQ(SizeOfWaveFormat(stored.get()), 30);

  const std::string in = FDir.File("in.wav"), out = FDir.File("out.wav");
  // Three seconds of 16-bit stereo: 44100 frames of 4 bytes, times 3, is 529,200 bytes.
  WriteWav(in, 44100, 16, 2, CountingPCM(44100 * 4 * 3));
  TMMWaveFile source, sink;
  TMMTrigger trigger;
  TMMACMConverter converter;
  int closes = 0;
  // 35,280 bytes are 8,820 frames or 0.2 seconds, so the input makes exactly 15 buffers.
  trigger.SetBufferSize(35280);
  // Stopping leads to closing, and closing ends the wait below. ffprobe must not read the output
  // before that.
  trigger.OnStop = [&](TObject*) { trigger.Close(); };
  trigger.OnClose = [&](TObject*) { ++closes; };
  source.Wave()->SetFileName(in);
  // out.wav doesn't exist yet, so this is set before the name is given.
  sink.Wave()->SetFileMustExist(false);
  sink.Wave()->SetFileName(out);
  converter.SetWaveFormat(stored.get());
  // The chain runs from source through trigger and converter to sink. It is complete, and the
  // converter has its format, before CanConvert is asked.
  source.SetOutput(&trigger);
  trigger.SetOutput(&converter);
  converter.SetOutput(&sink);
  ASSERT_TRUE(converter.CanConvert());
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return closes > 0; }, 60000));

  QProcess probe;
  probe.start("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                   "stream=codec_name,bit_rate,sample_rate", "-of", "default=nw=1",
                                   QString::fromStdString(out)});
  ASSERT_TRUE(probe.waitForFinished(30000));
  const std::string text = probe.readAllStandardOutput().toStdString();
  EXPECT_NE(text.find("codec_name=mp3"), std::string::npos) << text;
  EXPECT_NE(text.find("sample_rate=44100"), std::string::npos) << text;
  // 128000 matches the mode picked by its text, so the choice has survived the list, the store and
  // the converter.
  EXPECT_NE(text.find("bit_rate=128000"), std::string::npos) << text;
}

TEST_F(ConfigTest, OptionsButtonOfTheMainWindowOpensTheWindow) {
  testsupport::TTempDir noDiscs;
  // An empty directory, set before the main window is made, so that it finds no disc images there.
  setenv("CDDA_IMAGE_PATH", noDiscs.Path().c_str(), 1);
  // CD_Detect starts as true so that clearing the box is a visible change.
  Change([](TQuillet_Reg& r) {
    r.Show_Tips = false;
    r.CD_Detect = true;
  });
  Ui.ClearCalls();
  {
    TFMain main;
    // The inner scope destroys the main window before the last check, which expects the global
    // FConfig to be null again.
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_EQ(FConfig, nullptr);
    bool shown = false;
    // The window is made on the first click; the store changes on Accept, and the main
    // window takes them on.
    QTimer::singleShot(0, &main, [&] {
      // The click on tbOptions doesn't return until the window closes, so this timer is queued
      // first and runs from within that click, when FConfig already exists. Only then can
      // WhenShown be given the window.
      ASSERT_NE(FConfig, nullptr);
      WhenShown(FConfig, [&] {
        shown = true;
        EXPECT_EQ(FConfig->windowTitle().toStdString(), "Configure MP3 Quillet! Digital");
        EXPECT_EQ(FConfig->edDeviceName->text().left(1).toStdString(), "<");
        FConfig->cbCD_Detect->setChecked(false);
        QTest::mouseClick(FConfig->gbAccept, Qt::LeftButton);
      });
    });
    QTest::mouseClick(main.tbOptions, Qt::LeftButton);
    EXPECT_TRUE(shown);
    // Both places must follow the Accept: the main window's own copy and the store.
    EXPECT_FALSE(main.FCDDetect);
    EXPECT_FALSE(Load().CD_Detect);
  }
  EXPECT_EQ(FConfig, nullptr);
  // The fixture's destructor doesn't clear this variable, so it is done here to keep it from
  // reaching later tests.
  unsetenv("CDDA_IMAGE_PATH");
}

// The two flags are opposites: Copy is false in a fresh TQuillet_Reg, so the original bit starts
// out set. No store is needed, hence a plain TEST.
TEST(OriginalBitTest, CopyClearsTheOriginalBit) {
  TQuillet_Reg r;
  EXPECT_TRUE(OriginalBit(r));
  r.Copy = true;
  EXPECT_FALSE(OriginalBit(r));
}
