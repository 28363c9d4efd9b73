// The disc page of the main window with real widgets on the offscreen platform: the track
// list of disc images against cd-info, the cdplayer.ini names and what a CDDB lookup on
// the loopback server writes there (judged by configparser, the section name and the
// query line computed in Python with libdiscid), the watcher's door events, the progress
// ticks with a fake clock, the CD panel and the launchers with a recording launcher.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/mm/mmio.h"
#include "platform/ui/userinterface.h"
#include "platform/win/profile.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/audio/hitimer.h"
#include "ripper/cd/cddb.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/cdreader.h"
#include "tests/fixtures/cddb_fixture.h"
#include "tests/fixtures/disc_image.h"
#include "tests/support/grabs.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Runs a whole TFMain against generated disc images, with its settings, cdplayer.ini and output
// kept in the test's own folder. The fixture sets the environment, installs a scripted user
// interface and a recording launcher, and only then stores the settings. A test usually makes an
// image, changes settings and opens the window, then calls the click or timer handlers directly
// and reads back the widgets, the message log, the scripted calls, the server's log or the ini
// file. Several expected values come from cd-info, libdiscid and configparser, so that the program
// does not judge itself.
void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Bytes;
}

// Runs a Python snippet with Args; its output as JSON.
QJsonObject Python(const char* Code, const QStringList& Args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{"-c", Code} + Args);
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // Output that is no JSON gives an empty object, so a caller sees missing values, not a crash.
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The disc's ids computed apart from the program: libdiscid's CDDB id and offsets, and
// the CD player's section name from the sum of the start positions.
const char* kDiscIds = R"(
import json, sys, libdiscid
m = json.load(open(sys.argv[1]))
tracks = m["tracks"]
starts = [t["start"] + 150 for t in tracks]
lead = m["leadout"] + 150
d = libdiscid.put(1, len(tracks), lead, starts)
pos = lambda f: (f // 4500) * 65536 + (f // 75 % 60) * 256 + f % 75
ident = sum(pos(s) for s in starts)
if len(tracks) <= 3:
    ident += starts[-1] + tracks[-1]["length"] + 1
print(json.dumps({"id": d.freedb_id, "offsets": starts, "seconds": lead // 75,
                  "section": "%02X" % (ident & 0xFFFFFFFF)}))
)";

// A repeated section or key is an error in strict mode and ends the snippet with a failing exit
// code. A file that does not exist is skipped and gives no sections, which is how a lookup that
// wrote nothing shows up.
const char* kConfigParser = R"(
import configparser, json, sys
c = configparser.RawConfigParser(strict=True, interpolation=None)
c.read(sys.argv[1], encoding="cp1252")
print(json.dumps({s: dict(c.items(s)) for s in c.sections()}))
)";

// Each test gets fresh folders below Folder and a window that it opens itself, so that it can
// prepare the image and the settings first.
class DiscWindowTest : public fixtures::DiscImageTest {
 protected:
  void SetUp() override {
    DiscImageTest::SetUp();
    // A fatal failure in the base class only returns from its own SetUp, so it has to be asked for
    // here before Folder is used.
    if (HasFatalFailure()) return;
    Config = Folder + "/config";
    Windows = Folder + "/windows";
    Out = Folder + "/out";
    fs::create_directories(Config);
    fs::create_directories(Windows);
    // Names the test's folder as the desktop, so that nothing is written to the real one.
    WriteAll(Config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + Folder + "\"\n");
    // A value inherited from the shell must not reach the code under test.
    unsetenv("QUILLET_REGISTRY_FILE");
    setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    setenv("QUILLET_WINDOWS_DIR", Windows.c_str(), 1);
    ui::SetUserInterface(&Ui);
    ui::SetLauncher(&Launch);
    // Comes after the environment variables, so that the settings are loaded and saved with them
    // in force.
    Change([&](TQuillet_Reg& R) {
      R.Show_Tips = false;
      R.Output.Use_Desktop = false;
      R.Output.Alt_Path = Out;
      R.CDDB_Server = "127.0.0.1";
      R.CDDB_EMail_Address = "tester@example.com";
      // Opening a window starts no lookup unless a test turns this on.
      R.CDDB_Auto_Query = false;
    });
    // Tests count the calls, so they start from an empty record.
    Ui.ClearCalls();
  }
  void TearDown() override {
    // The window goes first, while the interface and the launcher it may call are still installed.
    W.reset();
    ui::SetUserInterface(nullptr);
    ui::SetLauncher(nullptr);
    // Several tests install a fake for the free space; an empty function removes it for the tests
    // that follow.
    SetDiskFreeSpaceFunc({});
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QUILLET_WINDOWS_DIR");
    DiscImageTest::TearDown();
  }
  // Loads, edits and saves the stored settings, so what Body does not touch keeps its value. The
  // launcher test calls it while the window is open, so the player's path has to be read at the
  // click.
  template <typename F>
  void Change(F Body) {
    TQuillet_Reg r;
    LoadSettings(r);
    Body(r);
    SaveSettings(r);
  }
  TFMain* Open() {
    // The new window is built before the assignment destroys an old one, so a test that opens more
    // than one resets W in between.
    W = std::make_unique<TFMain>();
    W->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    return W.get();
  }
  std::string Ini() const { return Windows + "/cdplayer.ini"; }
  QString Caption(int Row) const { return W->xlvTracks->topLevelItem(Row)->text(0); }
  QString Log() const { return W->mMessages->toPlainText(); }
  // The texts of message boxes alone; input prompts and choice lists have to be looked up in
  // Ui.Calls().
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& c : Ui.Calls())
      if (c.Kind == ui::TScriptedUserInterface::TKind::MessageBox) texts.push_back(c.Text);
    return texts;
  }

  // Declared before W, so both the interface and the launcher are destroyed after the window.
  ui::TScriptedUserInterface Ui;
  ui::TRecordingLauncher Launch;
  std::unique_ptr<TFMain> W;
  std::string Config, Windows, Out;
};

TEST_F(DiscWindowTest, AMixedDiscFillsOneRowAnEntryAsCdInfoListsIt) {
  const fixtures::DiscImage image =
      fixtures::MakeDiscImage(Folder, "mixed", {"--tracks", "242,190,303", "--data"});
  const std::vector<fixtures::ListedTrack> listed = fixtures::CdInfoTracks(image.CuePath);
  // The leadout is needed as a fifth entry because the length of a track is the distance to the
  // start of the next one.
  ASSERT_EQ(listed.size(), 5u) << "four tracks and the leadout";
  Open();
  ASSERT_EQ(W->xlvTracks->topLevelItemCount(), 4);
  // Turns "mm:ss:ff" into frames: "00:05:20" is 5 * 75 + 20 = 395.
  auto frames = [](const std::string& Msf) {
    return std::stoi(Msf.substr(0, 2)) * 4500 + std::stoi(Msf.substr(3, 2)) * 75 +
           std::stoi(Msf.substr(6, 2));
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    QTreeWidgetItem* row = W->xlvTracks->topLevelItem(i);
    // Both positions count from the same origin, so any offset in them cancels out.
    const int length = frames(listed[i + 1].Msf) - frames(listed[i].Msf);
    char size[32], time[16];
    std::snprintf(size, sizeof size, "%5.2f MB", length * 2352.0 / 1048576.0);
    std::snprintf(time, sizeof time, "%02d:%02d", length / 75 / 60, length / 75 % 60);
    EXPECT_EQ(row->text(0), QString("Song %1").arg(i + 1, 2, 10, QChar('0')));
    EXPECT_EQ(row->text(1), QString("%1").arg(i + 1, 2, 10, QChar('0')));
    EXPECT_EQ(row->text(2).toStdString(), time);
    EXPECT_EQ(row->text(3).toStdString(), size);
    // The data track has a row like the others and differs in this value, 14 instead of 13.
    EXPECT_EQ(row->data(0, Qt::UserRole).toInt(), listed[i].Audio ? 13 : 14);
    EXPECT_EQ(row->checkState(0), Qt::Unchecked);
  }
  EXPECT_FALSE(listed[3].Audio);
  testsupport::SaveGrab(W.get(), "disc-mixed");
}

TEST_F(DiscWindowTest, NinetyNineTracksFillNinetyNineRowsAndSelectAllChecksThem) {
  std::string lengths;
  // The lengths run from 76 to 174 frames, so no two tracks are alike and a row filled from the
  // wrong track would have the wrong length.
  for (int i = 0; i < 99; ++i) lengths += (i ? "," : "") + std::to_string(76 + i);
  const fixtures::DiscImage image = fixtures::MakeDiscImage(Folder, "many", {"--tracks", lengths});
  const std::vector<fixtures::ListedTrack> listed = fixtures::CdInfoTracks(image.CuePath);
  ASSERT_EQ(listed.size(), 100u);
  SetDiskFreeSpaceFunc([](const std::string&, uint64_t& Free) {
    // 2 MB in bytes: enough while no row is checked, too little for all 99.
    Free = 2ull << 20;
    return true;
  });
  Open();
  ASSERT_EQ(W->xlvTracks->topLevelItemCount(), 99);
  EXPECT_EQ(W->xlvTracks->topLevelItem(98)->text(1), "99");
  // The last track has 174 frames, 409248 bytes, which is 0.39 MB.
  EXPECT_EQ(W->xlvTracks->topLevelItem(98)->text(3), " 0.39 MB");
  // Nothing is checked yet, so the estimate is 0 and fits.
  EXPECT_FALSE(W->StatusPanels[1]->font().bold());
  W->SelectAll1Click();
  for (int i = 0; i < 99; ++i)
    EXPECT_EQ(W->xlvTracks->topLevelItem(i)->checkState(0), Qt::Checked) << i;
  // 99 rows of 0.14 .. 0.39 MB, a ninth of it compressed, do not fit in 2 MB.
  EXPECT_GT(W->StatusBarTag, 2000);
  // The tracks add up to 12375 frames or 27.76 MB. At 0.511 MB for every 4.50 MB that is about
  // 3.15 MB compressed, more than the 2 MB free.
  EXPECT_TRUE(W->StatusPanels[1]->text().endsWith(" *NOT ENOUGH FREE*"))
      << W->StatusPanels[1]->text().toStdString();
  EXPECT_TRUE(W->StatusPanels[1]->font().bold());
  // Only the fixed start of the text is compared; the version behind it may change.
  EXPECT_EQ(W->StatusPanels[0]->text().left(22), "MP3 Quillet! Digital v");
}

TEST_F(DiscWindowTest, CheckingARowAddsItsEstimate) {
  // 2006 frames hold 4.50 MB.
  fixtures::MakeDiscImage(Folder, "one", {"--tracks", "2006,300"});
  SetDiskFreeSpaceFunc([](const std::string&, uint64_t& Free) {
    Free = 100ull << 20;
    return true;
  });
  Open();
  ASSERT_EQ(W->xlvTracks->topLevelItem(0)->text(3), " 4.50 MB");
  // Changing the state in code makes the tree emit itemChanged just as a mouse click would, so the
  // estimate has to follow without another call.
  W->xlvTracks->topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(W->StatusBarTag, 511);
  EXPECT_EQ(W->StatusPanels[1]->text(),
            "Diskspace Free:  100.00MB (estimated compressed size: 0.51MB)");
}

// Makes de_DE.UTF-8 in Dir when the machine has its sources; false when it cannot be made.
bool UseGermanNumbers(const testsupport::TTempDir& Dir) {
  // Only the number format is switched. A successful call already takes effect, so the caller has
  // to set it back.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  QProcess p;
  p.start("/usr/bin/localedef",
          {"-i", "de_DE", "-f", "UTF-8", QString::fromStdString(Dir / "de_DE.UTF-8")});
  // Exit code 1 from localedef means warnings with the output written, so it is accepted.
  if (!p.waitForFinished(60000) || p.exitCode() > 1) return false;
  // Has to be set before the second setlocale, which finds the new locale through it.
  setenv("LOCPATH", Dir.Path().c_str(), 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_F(DiscWindowTest, UnderAGermanLocaleTheSizesStillReadBack) {
  fixtures::MakeDiscImage(Folder, "one", {"--tracks", "2006,300"});
  testsupport::TTempDir locale;
  // The locale is in force before the window opens, so the row texts are written and parsed under
  // it. A comma in a size, or a parser that expects one, would spoil the estimate of 511.
  if (!UseGermanNumbers(locale)) GTEST_SKIP() << "de_DE.UTF-8 cannot be made here";
  SetDiskFreeSpaceFunc([](const std::string&, uint64_t& Free) {
    Free = 100ull << 20;
    return true;
  });
  Open();
  EXPECT_EQ(W->xlvTracks->topLevelItem(0)->text(3), " 4.50 MB");
  W->xlvTracks->topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(W->StatusBarTag, 511);
  EXPECT_EQ(W->StatusPanels[1]->text(),
            "Diskspace Free:  100.00MB (estimated compressed size: 0.51MB)");
  // The locale belongs to the whole process, and its files disappear with the temporary folder.
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

TEST_F(DiscWindowTest, StoredNamesComeFromCDPlayerIniWithinTheRows) {
  const fixtures::DiscImage image =
      fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400,500"});
  // The section name is the sum of the packed start positions: a start of 150 frames is 2 seconds
  // and counts 2 * 256 = 512. Up to three tracks, the last start, its length and 1 are added, and
  // this disc with three tracks takes that branch.
  const QJsonObject ids = Python(kDiscIds, {QString::fromStdString(Folder + "/d.json")});
  const std::string section = ids["section"].toString().toStdString();
  // Key 1 is left out on purpose, so the middle row has to keep its default caption.
  WriteAll(Ini(), "[" + section + "]\r\nartist=Stored Band\r\ntitle=Stored Album\r\n" +
                      "numtracks=3\r\n0=Opening\r\n2=Closing\r\ngenre=newage\r\n");
  // With the automatic lookup on, a silent log at the end proves that the stored entry prevented
  // the query.
  Change([](TQuillet_Reg& R) { R.CDDB_Auto_Query = true; });
  Open();
  EXPECT_EQ(W->eArtist->text(), "Stored Band");
  EXPECT_EQ(W->eAlbum->text(), "Stored Album");
  EXPECT_EQ(Caption(0), "Opening");
  EXPECT_EQ(Caption(1), "Song 02");
  EXPECT_EQ(Caption(2), "Closing");
  EXPECT_EQ(W->cbTag_Genre->currentText(), "New Age");
  EXPECT_FALSE(Log().contains("CDDB>")) << "a stored entry asks no server";
}

// One lookup: what the server holds or does wrong, how the scripted user answers, and what the
// window shows afterwards.
struct TFlow {
  const char* Name;
  QJsonObject Server;  // with "@" standing for the disc's id in entries
  int Choice;          // the scripted choice; -2: none asked
  bool Record;         // names come from the server
  const char* Artist;  // eArtist after the lookup
  const char* Album;
  const char* Genre;  // the genre box after the lookup
  // One caption for each of the three rows; a null pointer leaves that row unchecked.
  std::vector<const char*> Captions;
  const char* LogHas;
};

QJsonObject Entry(const char* Category, const QString& Id, const QJsonValue& DTitle,
                  const QJsonArray& Titles, bool Fuzzy = false) {
  QJsonObject e{{"category", Category}, {"discid", Id}, {"dtitle", DTitle}, {"ttitles", Titles}};
  // The key is left out altogether for an exact entry.
  if (Fuzzy) e["fuzzy"] = true;
  return e;
}

TEST_F(DiscWindowTest, LookupFlowsNameTheDiscOrLeaveTheNamesAlone) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400,500"});
  // The disc stays the same through all flows, so its ids are computed once.
  const QJsonObject ids = Python(kDiscIds, {QString::fromStdString(Folder + "/d.json")});
  const QString id = ids["id"].toString();
  const std::string section = ids["section"].toString().toStdString();
  // In lower case on purpose: the window shows them capitalized, while the ini file has to keep
  // them as the server sent them.
  const QJsonArray titles{"first song", "second song", "third song"};
  const std::string longTitle(1000, 'q');
  const TFlow flows[] = {
      {"exact",
       {{"entries", QJsonArray{Entry("newage", id, "the band / the album", titles)}}},
       -2,
       true,
       "The Band",
       "The Album",
       "New Age",
       {"First Song", "Second Song", "Third Song"},
       "CDDB> "},
      {"several",
       {{"entries",
         QJsonArray{Entry("rock", "11111111", "one / wrong", titles, true),
                    Entry("blues", "22222222", "two / right", QJsonArray{"a", "b"}, true)}}},
       1,
       true,
       "Two",
       "Right",
       "Blues",
       {"A", "B", "Song 03"},
       "CDDB> "},
      {"several, none chosen",
       {{"entries", QJsonArray{Entry("rock", "11111111", "one / x", titles, true),
                               Entry("rock", "22222222", "two / y", titles, true)}}},
       -1,
       false,
       "Typed Artist",
       "Typed Album",
       "Hard Rock",
       {"Song 01", "Song 02", "Song 03"},
       "CDDB> "},
      {"no match",
       {},
       -2,
       false,
       "Typed Artist",
       "Typed Album",
       "Hard Rock",
       {"Song 01", "Song 02", "Song 03"},
       "CDDB> "},
      {"no greeting",
       {{"silent", QJsonArray{"greeting"}}},
       -2,
       false,
       "Typed Artist",
       "Typed Album",
       "Hard Rock",
       {"Song 01", "Song 02", "Song 03"},
       "CDDB> "},
      {"silent after the query",
       {{"entries", QJsonArray{Entry("rock", id, "a / b", titles)}},
        {"silent", QJsonArray{"read"}}},
       -2,
       false,
       "Typed Artist",
       "Typed Album",
       "Hard Rock",
       {"Song 01", "Song 02", "Song 03"},
       "CDDB> "},
      {"closed mid-record",
       {{"entries", QJsonArray{Entry("rock", id, "a / b", titles)}},
        {"cut", QJsonObject{{"read", 120}}}},
       -2,
       false,
       "Typed Artist",
       "Typed Album",
       "Hard Rock",
       {"Song 01", "Song 02", "Song 03"},
       "CDDB> "},
      {"hostile titles",
       {{"entries", QJsonArray{Entry("data", id, "evil\\n[FFFF] / al\\nbum",
                                     QJsonArray{"one\\nnumtracks=99", QString("two\x01\x07\x1b"),
                                                QString::fromStdString(longTitle)})}}},
       -2,
       true,
       "Evil [ffff]",
       "Al_Bum",
       "",
       {"One_Numtracks_99", "Two", nullptr},
       "CDDB> "},
  };
  for (const TFlow& f : flows) {
    SCOPED_TRACE(f.Name);
    // An entry left by the flow before would name the disc as soon as the window opens.
    fs::remove(Ini());
    // Each flow gets its own server and with it a port, which has to be stored before the window
    // opens.
    TCDDBServerFixture server(f.Server);
    ASSERT_GT(server.Port(), 0);
    Change([&](TQuillet_Reg& R) { R.CDDB_Port = server.Port(); });
    Ui.ClearCalls();
    Open();
    // Bounds the flows in which the server falls silent.
    W->MMCDDB1->SetConnectTimeOut(5000);
    // Stands in for the user's input. A lookup that fails or is turned down has to leave these
    // three values as they are, and a successful one has to replace them.
    W->eArtist->setText("Typed Artist");
    W->eAlbum->setText("Typed Album");
    W->cbTag_Genre->setCurrentIndex(W->cbTag_Genre->findText("Hard Rock"));
    // With -1 the list is shown and nothing chosen; with -2 no answer is scripted, because no
    // question may come.
    if (f.Choice >= -1) Ui.AnswerIndex(f.Choice);
    // The checks follow at once, so the handler may return only when the lookup is over.
    W->tbCDDBClick();

    EXPECT_EQ(W->eArtist->text(), f.Artist);
    EXPECT_EQ(W->eAlbum->text(), f.Album);
    // The genre comes from the server's category: newage selects "New Age". For data the box ends
    // up empty, and "Hard Rock" may not stay.
    EXPECT_EQ(W->cbTag_Genre->currentText(), f.Genre);
    // A record with fewer titles than the disc has rows leaves the rest alone: two titles keep
    // "Song 03" in the third row.
    for (int i = 0; i < 3; ++i)
      if (f.Captions[i]) {
        EXPECT_EQ(Caption(i), f.Captions[i]) << i;
      }
    EXPECT_TRUE(Log().contains(f.LogHas)) << Log().toStdString();
    // The title of 1000 characters must not make a line of the log grow without limit.
    for (const QString& line : Log().split('\n')) EXPECT_LE(line.size(), 4200);

    const std::vector<ui::TScriptedUserInterface::TCall>& calls = Ui.Calls();
    if (f.Choice >= -1) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].Caption, "CDDB Fuzzy Match");
      EXPECT_EQ(calls[0].Text, "No exact match was found. Please select one of the following.");
      ASSERT_EQ(calls[0].Items.size(), 2u);
      // Every choice starts with its category in brackets. The second one is tested because it is
      // the one picked in the flow that succeeds.
      EXPECT_EQ(calls[0].Items[1].rfind("[", 0), 0u);
      EXPECT_NE(calls[0].Items[1].find("two"), std::string::npos) << calls[0].Items[1];
    } else {
      // The streamed text is evaluated only when the check fails, and then there is a first call
      // to read.
      EXPECT_TRUE(calls.empty()) << calls[0].Text;
    }

    const QJsonObject sections = Python(kConfigParser, {QString::fromStdString(Ini())});
    if (!f.Record) {
      EXPECT_TRUE(sections.isEmpty()) << "a failed lookup writes nothing";
      // The window goes before the server of this round, which is destroyed at the end of the loop
      // body.
      W.reset();
      continue;
    }
    ASSERT_EQ(sections.keys(), QStringList{QString::fromStdString(section)});
    const QJsonObject s = sections[QString::fromStdString(section)].toObject();
    const int n = s["numtracks"].toString().toInt();
    // Artist, title, genre, order, numtracks and numplay, plus one key a track: three tracks make
    // nine keys. A key forged by a title would raise the count.
    EXPECT_EQ(s.keys().size(), 6 + n) << QJsonDocument(s).toJson().toStdString();
    EXPECT_EQ(s["numplay"].toString().toInt(), n);
    if (std::string(f.Name) == "exact") {
      // Stored as received; the capitals in "The Band" exist only in the window.
      EXPECT_EQ(s["artist"].toString(), "the band");
      EXPECT_EQ(s["title"].toString(), "the album");
      EXPECT_EQ(s["genre"].toString(), "newage");
      EXPECT_EQ(s["order"].toString(), "0 1 2");
      EXPECT_EQ(s["1"].toString(), "second song");
      // The query line against libdiscid.
      std::string query;
      // Keeps the last query line in the server's log.
      for (const std::string& line : server.Log())
        if (line.rfind("cddb query", 0) == 0) query = line;
      // The command carries the disc id, the number of tracks, every start in frames with the 150
      // frames of lead-in, and the disc's length in whole seconds.
      QString want = "cddb query " + id + " 3";
      for (const auto& o : ids["offsets"].toArray()) want += " " + QString::number(o.toInt());
      want += " " + QString::number(ids["seconds"].toInt());
      // The id is hexadecimal, so both sides are lowered before they are compared.
      EXPECT_EQ(QString::fromStdString(query).toLower(), want.toLower());
      testsupport::SaveGrab(W.get(), "disc-cddb");
    }
    if (std::string(f.Name) == "hostile titles") {
      // The "\n" in the first title is decoded to a line break, yet the "numtracks=99" behind it
      // stays part of the title and the count remains 3.
      EXPECT_EQ(n, 3);
      EXPECT_EQ(s["0"].toString(), "one numtracks=99");
      // Stored in full: the limit on log lines does not shorten the name in the file.
      EXPECT_EQ(s["2"].toString().size(), 1000);
    }
    W.reset();
  }
}

// Auto Lookup with a server that accepts and never greets: the window is on screen and
// live while the lookup waits, and the log says the server did not answer in time.
TEST_F(DiscWindowTest, AnAutoLookupWaitsWithTheWindowUpForAServerThatNeverGreets) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400,500"});
  TCDDBServerFixture server({{"silent", QJsonArray{"greeting"}}});
  ASSERT_GT(server.Port(), 0);
  Change([&](TQuillet_Reg& R) {
    R.CDDB_Port = server.Port();
    R.CDDB_Auto_Query = true;
  });
  // Open is not used here, because the timeout has to be set before the window is shown and the
  // time show takes is measured.
  W = std::make_unique<TFMain>();
  W->MMCDDB1->SetConnectTimeOut(5000);  // the shortest the client allows
  int ticks = 0, onScreen = 0;
  // The timer fires only while the event loop runs, so ticks counted during the lookup prove that
  // the window could still react.
  QTimer probe;
  probe.setInterval(50);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Ticks before and after the lookup are ignored, so both counters describe only the wait.
    if (!W->MMCDDB1->Busy()) return;
    ++ticks;
    if (W->windowHandle() && W->windowHandle()->isVisible()) ++onScreen;
  });
  probe.start();
  QElapsedTimer clock;
  clock.start();
  W->show();
  // show may only arrange for the lookup; the wait for the server has to come later, from the
  // event loop.
  EXPECT_LT(clock.elapsed(), 2000) << "showing the window waited for the server";
  // Four times the timeout, so a lookup that never ends fails the test and does not hang it.
  const QDeadlineTimer deadline(20000);
  while (!Log().contains("CDDB> Error!") && !deadline.hasExpired()) QTest::qWait(20);
  probe.stop();
  // Slightly below the 5000 ms timeout, to allow for coarse timers.
  EXPECT_GE(clock.elapsed(), 4900);
  // At 50 ms a wait of 5 seconds has room for about 100 ticks, so 20 leaves a slow machine a wide
  // margin.
  EXPECT_GT(ticks, 20) << "the window was not live during the lookup";
  EXPECT_EQ(onScreen, ticks) << "the lookup ran before the window was on screen";
  EXPECT_TRUE(Log().contains("CDDB> Error! 000 The server did not answer in time"))
      << Log().toStdString();
  // The connection itself succeeded, as the server's own log shows below, so only the missing
  // greeting may be reported.
  EXPECT_FALSE(Log().contains("Failure to Connect"));
  EXPECT_FALSE(W->MMCDDB1->Busy());
  EXPECT_EQ(W->xlvTracks->topLevelItemCount(), 3);
  const std::vector<std::string> log = server.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "CONNECT"), log.end());
}

TEST_F(DiscWindowTest, AFailedLookupKeepsTheStoredEntry) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400,500"});
  const QJsonObject ids = Python(kDiscIds, {QString::fromStdString(Folder + "/d.json")});
  const std::string section = ids["section"].toString().toStdString();
  const std::string stored =
      "[" + section + "]\r\nartist=Stored\r\ntitle=Kept\r\nnumtracks=1\r\n0=Mine\r\n";
  WriteAll(Ini(), stored);
  // The server knows no discs, so the lookup cannot find a match.
  TCDDBServerFixture server(QJsonObject{});
  Change([&](TQuillet_Reg& R) { R.CDDB_Port = server.Port(); });
  Open();
  EXPECT_EQ(Caption(0), "Mine");
  W->tbCDDBClick();
  EXPECT_TRUE(Log().contains("CDDB> Error! ")) << Log().toStdString();
  EXPECT_EQ(W->eArtist->text(), "Stored");
  EXPECT_EQ(Caption(0), "Mine");
  // Read as raw bytes: the file has to stay exactly as it was, line ends included.
  std::ifstream in(Ini(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), stored);
}

TEST_F(DiscWindowTest, CancelInTheEMailPromptAbandonsTheLookup) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400"});
  TCDDBServerFixture server(QJsonObject{});
  Change([&](TQuillet_Reg& R) {
    R.CDDB_Port = server.Port();
    // Without a stored address the lookup has to ask for one first.
    R.CDDB_EMail_Address = "";
  });
  Open();
  Ui.ClearCalls();
  Ui.AnswerCancel();
  W->tbCDDBClick();
  // Cancel ends the questions; no second prompt and no error box may follow.
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Kind, ui::TScriptedUserInterface::TKind::InputBox);
  EXPECT_TRUE(server.Log().empty()) << "no connection was made";
  EXPECT_TRUE(Log().contains("CDDB> Lookup cancelled")) << Log().toStdString();
  // A lookup given up early still has to leave the button usable for the next try.
  EXPECT_TRUE(W->tbCDDB->isEnabled());
}

TEST_F(DiscWindowTest, TheAddressAskedForIsStoredAndNamesTheUserToTheServer) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400"});
  TCDDBServerFixture server(QJsonObject{});
  Change([&](TQuillet_Reg& R) {
    R.CDDB_Port = server.Port();
    R.CDDB_EMail_Address = "";
  });
  Open();
  Ui.ClearCalls();
  // Two answers are queued: the first is refused for its missing @, the second accepted.
  Ui.AnswerText("no-at-sign");
  Ui.AnswerText("me@my.host");
  W->tbCDDBClick();
  ASSERT_EQ(Ui.Calls().size(), 2u) << "asked again while the address has no @";
  TQuillet_Reg r;
  // Read back from the store, not from the window, so the address is known to last.
  LoadSettings(r);
  EXPECT_EQ(r.CDDB_EMail_Address, "me@my.host");
  std::string hello;
  for (const std::string& line : server.Log())
    if (line.rfind("cddb hello", 0) == 0) hello = line;
  // The greeting holds the full address, then the part after its @ as the host, then the program
  // name. rfind at position 0 tests a prefix, so the rest of the line is not compared.
  EXPECT_EQ(hello.rfind("cddb hello me@my.host my.host MP3_Quillet(Digital) ", 0), 0u) << hello;
}

TEST_F(DiscWindowTest, TheMessageOfTheDayIsShownAsItCame) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400"});
  // Looks like markup, so a box that interpreted it would lose the tags.
  TCDDBServerFixture server(QJsonObject{{"motd", QJsonArray{"<b>Hello</b>", "line two"}}});
  Change([&](TQuillet_Reg& R) {
    R.CDDB_Port = server.Port();
    R.CDDB_Show_Welcome = true;
  });
  Open();
  Ui.ClearCalls();
  W->tbCDDBClick();
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u) << Log().toStdString();
  EXPECT_NE(boxes[0].find("<b>Hello</b>"), std::string::npos) << boxes[0];
}

// A drive whose door the test opens and closes; the rest is the image's.
class TFakeDoor : public TMMCDInfoPlayer {
 public:
  // Keeps only a reference, so the real player has to outlive this object.
  explicit TFakeDoor(TMMCDInfoPlayer& Real) : FReal(Real) {}
  bool Door = false;
  bool DeviceOpen() override { return true; }
  bool DoorOpen() override { return Door; }
  bool MediaPresent() override { return !Door; }
  bool FirstTrackIsAudio() override { return !Door && FReal.FirstTrackIsAudio(); }
  // With the door open the real player is not asked at all, although its image stays readable
  // throughout.
  bool ReadTOC(TCDToc& Toc) override { return !Door && FReal.ReadTOC(Toc); }

 private:
  TMMCDInfoPlayer& FReal;
};

TEST_F(DiscWindowTest, TheDoorEmptiesTheListAndClosingItReadsTheDiscAgain) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400,500"});
  Open();
  ASSERT_EQ(W->xlvTracks->topLevelItemCount(), 3);
  TFakeDoor door(*W->MediaPlayer1);
  // The fake takes over the polling, while the disc's data still come from the player the window
  // opened.
  W->MMCDInfo1->SetPlayer(&door);
  W->MMCDInfo1->SetEnabled(true);
  // A name that differs from the default, so the reset to "Unknown" can be seen.
  W->eArtist->setText("Someone");
  door.Door = true;
  // The polling step is called by hand, so the test need not wait for the timer. The new door
  // state is noticed only here.
  W->MMCDInfo1->TimerTick();
  EXPECT_EQ(W->xlvTracks->topLevelItemCount(), 0);
  EXPECT_EQ(W->eArtist->text(), "Unknown");
  EXPECT_EQ(W->eAlbum->text(), "Unknown");
  EXPECT_TRUE(W->lblOpen->property("lit").toBool());
  EXPECT_FALSE(W->lblTrack->property("lit").toBool());
  EXPECT_TRUE(W->lblOpen->styleSheet().contains("#00ffff"));
  door.Door = false;
  W->MMCDInfo1->TimerTick();
  EXPECT_FALSE(W->lblOpen->property("lit").toBool());
  EXPECT_TRUE(W->lblTrack->property("lit").toBool());
  EXPECT_EQ(W->xlvTracks->topLevelItemCount(), 3) << "the disc is read again";
  // The fake is a local variable while the window lives until TearDown, so the real player goes
  // back before the pointer goes stale.
  W->MMCDInfo1->SetPlayer(W->MediaPlayer1);
}

TEST_F(DiscWindowTest, ProgressTicksFollowTheReaderAndTheClock) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400"});
  Open();
  W->ResetProgress();
  EXPECT_EQ(W->lFrames->text(), "0/0 Frames");
  EXPECT_EQ(W->lSpeed->text(), "Speed: 0.0x");
  EXPECT_EQ(W->lElapsed_Track_Time->text(), "Elapsed Track Time: 00:00:00");
  EXPECT_EQ(W->lElapsed_Batch_Time->text(), "Elapsed Batch Time: 00:00:00");
  EXPECT_EQ(W->mgExtract->value(), 0);
  double now = 46000.25;
  // The clock returns a fixed moment, so the elapsed times below come out exact, however long the
  // test takes.
  W->Clock = [&] { return now; };
  // Times are in days: 3723 seconds are 1 hour, 2 minutes and 3 seconds, shown as 01:02:03.
  W->FBatchStartTime = now - 3723.0 / 86400;
  W->FTrackStartTime = now - 2.0 / 86400;
  W->FBatchMode = 0;
  // The gauge's maximum is also the total in the frames text.
  W->mgExtract->setRange(0, 400);
  // No copy runs: the reader stands at its copy start, 0 frames.
  W->MMHiTimer1->SetEnabled(true);
  W->MMHiTimer1Timer();
  W->MMHiTimer1->SetEnabled(false);
  EXPECT_EQ(W->lFrames->text(), "0/400 Frames");
  EXPECT_EQ(W->lSpeed->text(), "Speed: 0.0x");
  EXPECT_EQ(W->lElapsed_Batch_Time->text(), "Elapsed Batch Time: 01:02:03");
  EXPECT_EQ(W->lElapsed_Track_Time->text(), "Elapsed Track Time: 00:00:02");
  EXPECT_EQ(W->mgEncode->maximum(), 100);
  EXPECT_EQ(W->mgEncode->value(), 0);
  // A zero maximum divides nothing.
  W->mgExtract->setRange(0, 0);
  W->MMHiTimer1->SetEnabled(true);
  W->MMHiTimer1Timer();
  // The second handler also runs with the empty range, and neither may divide by it.
  W->MMHiTimer2Timer();
  W->MMHiTimer1->SetEnabled(false);
  EXPECT_EQ(W->lFrames->text(), "0/0 Frames");
}

TEST_F(DiscWindowTest, TheCDPanelPlaysTheShownTrackOnAnImage) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300,400"});
  Open();
  // An image has a player that makes no sound: every button succeeds.
  W->MMBitmapButton2Click();
  W->MMBitmapButton6Click();
  W->MMBitmapButton1Click();
  W->MMBitmapButton4Click();
  W->UpdatePlayDisplay();
  EXPECT_EQ(W->mm->intValue(), 0);
  // A button that failed would report it in a message box.
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0];
}

TEST_F(DiscWindowTest, LaunchersStartProgramsWithoutAShellOrSayWhy) {
  fixtures::MakeDiscImage(Folder, "d", {"--tracks", "300"});
  testsupport::TTempDir bin;
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // An empty folder becomes the whole path before the window opens, so no program installed on the
  // machine can be found.
  setenv("PATH", bin.Path().c_str(), 1);
  Open();
  // The blank and the semicolon would split this name in a shell. It has to reach the launcher as
  // one target.
  const std::string player = Folder + "/my player; rm -rf ~";
  struct {
    const char* Name;
    // Prepare builds on the cases before: the files and the settings it makes stay, so the order
    // of the table matters. The player is first missing, then created, then launched.
    std::function<void()> Prepare;
    std::function<void(TFMain&)> Click;
    // What the recording launcher reports back. With false the start is still recorded, so such a
    // case expects both a launch and a box.
    bool Result;
    std::string Box;      // empty: none
    std::string Started;  // program or page; empty: none
  } cases[] = {
      {"no cd player", [] {}, [](TFMain& M) { M.CDPlayer2Click(); }, true,
       "Unable to launch cdplayer.exe. You'll have to manually launch 'CD Player'.", ""},
      {"cd player",
       [&] {
         WriteAll(bin / "kscd", "#!/bin/sh\n");
         // The first case found nothing in the empty folder; the file counts as a program only
         // with its execute permission.
         chmod((bin / "kscd").c_str(), 0755);
       },
       [](TFMain& M) { M.CDPlayer2Click(); }, true, "", bin / "kscd"},
      {"no mixer", [] {}, [](TFMain& M) { M.VolumeControl1Click(); }, true,
       "Unable to launch sndvol32.exe. You'll have to manually launch 'Volume Controller'.", ""},
      {"mixer fails",
       [&] {
         WriteAll(bin / "pavucontrol", "#!/bin/sh\n");
         chmod((bin / "pavucontrol").c_str(), 0755);
       },
       [](TFMain& M) { M.VolumeControl1Click(); }, false,
       "Unable to launch sndvol32.exe. You'll have to manually launch 'Volume Controller'.",
       bin / "pavucontrol"},
      {"no mp3 player", [&] { Change([](TQuillet_Reg& R) { R.MP3_Player = ""; }); },
       [](TFMain& M) { M.tbLaunchClick(); }, true,
       "You're MP3 Player has not been defined. Click on View|Options to tell Quillet! where "
       "to find it.",
       ""},
      {"missing mp3 player", [&] { Change([&](TQuillet_Reg& R) { R.MP3_Player = player; }); },
       [](TFMain& M) { M.MP3Player1Click(); }, true, player + " does not exist.", ""},
      {"mp3 player fails", [&] { WriteAll(player, "#!/bin/sh\n"); },
       [](TFMain& M) { M.MP3Player1Click(); }, false, "Unable to launch " + player, player},
      {"mp3 player", [] {}, [](TFMain& M) { M.tbLaunchClick(); }, true, "", player},
      {"help", [] {}, [](TFMain& M) { M.GettingStarted2Click(); }, true, "",
       std::string(kHomePage) + "help/"},
      {"troubleshooting fails", [] {}, [](TFMain& M) { M.Troubleshooting2Click(); }, false,
       "Unable to launch '" + std::string(kHomePage) + "help/'.", std::string(kHomePage) + "help/"},
      {"forum", [] {}, [](TFMain& M) { M.OnlineSupportForum2Click(); }, true, "",
       std::string(kHomePage) + "forum/"},
      {"bug report", [] {}, [](TFMain& M) { M.BugReport1Click(); }, true,
       std::string("Please send any report of bugs to ") + kSupportEMail +
           " - Be sure to detail the problem as much as possible.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Prepare();
    Ui.ClearCalls();
    // The launcher keeps its record across the cases, so only the growth since this point belongs
    // to the current one.
    const size_t before = Launch.Launches().size();
    Launch.Result = c.Result;
    c.Click(*W);
    const std::vector<std::string> boxes = Boxes();
    if (c.Box.empty()) {
      EXPECT_TRUE(boxes.empty()) << boxes[0];
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.Box);
    }
    if (c.Started.empty()) {
      // When the program is unknown or missing, the box comes without any attempt to start
      // something.
      EXPECT_EQ(Launch.Launches().size(), before);
    } else {
      ASSERT_EQ(Launch.Launches().size(), before + 1);
      const auto& l = Launch.Launches().back();
      EXPECT_EQ(l.Target, c.Started);
      EXPECT_TRUE(l.Args.empty()) << "no arguments, no shell";
    }
  }
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
