// The main window with real widgets on the offscreen platform: start-up on a disc image and
// with no drive, the settings it takes and stores, the busy switch, the status log, the
// track-list popup, and the naming and tagging of finished files, judged on real files and
// by outside tag readers.
#include "ripper/app/main.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/userinterface.h"
#include "ripper/app/dddest.h"
#include "ripper/app/legend.h"
#include "ripper/app/settings.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/mpegaudio.h"
#include "tests/fixtures/disc_image.h"
#include "tests/support/grabs.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, just like an empty one, so callers that
// need real content check the size themselves.
std::string ReadAll(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces whatever the file held. The stream creates the file but no folders, so the parent
// folder has to exist before the call.
void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Bytes;
}

// Every path under Root, made relative, except those under Skip.
std::set<std::string> Listing(const std::string& Root, const std::string& Skip) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(Root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string p = it->path().string();
    // Matches Skip itself and what lies beneath it. The added slash keeps a neighbour that merely
    // shares the prefix: with Skip "/t/out", "/t/out/a" is left out but "/t/outer" stays in.
    if (p == Skip || p.rfind(Skip + "/", 0) == 0) {
      // Without this the walk would still go down into the skipped folder and visit every entry
      // there only to drop it.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // Entries keep their leading slash: with Root "/t", the path "/t/config/x" is stored as
    // "/config/x".
    out.insert(p.substr(Root.size()));
  }
  return out;
}

// Gives each test a private set of folders under Folder, a settings store inside them and a
// scripted user interface in place of real message boxes. The environment has to be set before the
// first Change or Open, because both work on the settings store. A typical test adjusts the store
// with Change, starts the window with Open, and then reads the widgets, the recorded boxes and the
// store again.
class MainWindowTest : public fixtures::DiscImageTest {
 protected:
  void SetUp() override {
    DiscImageTest::SetUp();
    if (HasFatalFailure()) return;
    Config = Folder + "/config";
    Desktop = Folder + "/Desktop";
    Out = Folder + "/out";
    fs::create_directories(Config);
    fs::create_directories(Desktop);
    fs::create_directories(Folder + "/windows");
    // Written in the format of the XDG user directories file, so that the desktop folder is the
    // test's own one. The tests on the output rule expect Desktop + "/mp3" from it.
    WriteAll(Config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + Desktop + "\"\n");
    // StoreValue reads the store under the config folder set on the next line, so a value
    // inherited from the surrounding shell must not take part.
    unsetenv("QUILLET_REGISTRY_FILE");
    setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    setenv("QUILLET_WINDOWS_DIR", (Folder + "/windows").c_str(), 1);
    ui::SetUserInterface(&Ui);
    // The baseline for all tests here: no tips, so their timer stays off, and a fixed output
    // folder that is not the desktop one. Tests that need something else call Change again before
    // Open.
    Change([&](TQuillet_Reg& R) {
      R.Show_Tips = false;
      R.Output.Use_Desktop = false;
      R.Output.Alt_Path = Out;
    });
    // Tests count boxes from zero, so anything recorded during the preparation is dropped.
    Ui.ClearCalls();
  }
  void TearDown() override {
    // The window goes first, while the user interface and the environment it was running with are
    // still in place.
    W.reset();
    ui::SetUserInterface(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("QUILLET_WINDOWS_DIR");
    DiscImageTest::TearDown();
  }

  // Loads, edits and saves the whole record, so settings that Body does not touch keep their
  // stored values. A change meant for start-up has to be made before Open.
  template <typename F>
  void Change(F Body) {
    TQuillet_Reg r;
    LoadSettings(r);
    Body(r);
    SaveSettings(r);
  }
  // Reads the store afresh on each call, so a check on the result shows what was really saved and
  // not what the window holds in memory.
  TQuillet_Reg Load() {
    TQuillet_Reg r;
    LoadSettings(r);
    return r;
  }

  // The store's file, read as text: the value of a dword or the text of a string.
  std::string StoreValue(const std::string& Name) {
    const std::string text = ReadAll(Config + "/quillet/registry.reg");
    const std::string key = "\"" + Name + "\"=";
    // The key includes the quotes and the equals sign, so a longer name that contains Name does
    // not match. For the line "OUTPUT_USE_DESKTOP"=dword:00000001 the result is dword:00000001; a
    // string value comes back with its own quotes.
    const size_t at = text.find(key);
    if (at == std::string::npos) return "<missing>";
    // On a last line without a newline, end is npos and the computed length is huge; substr then
    // cuts it to what is left of the text.
    const size_t end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
  }
  int StoreLaunched() {
    const std::string v = StoreValue("STATS_LAUNCHED");
    // The digits are hexadecimal: "dword:0000000a" gives 10. A missing value or one of another
    // type gives -1.
    return v.rfind("dword:", 0) == 0 ? std::stoi(v.substr(6), nullptr, 16) : -1;
  }

  // Returns once the window is exposed, so that tests look at it after it has come up. The new
  // window is built before an old one in W is destroyed, which is why tests that open several call
  // W.reset() between them.
  TFMain* Open() {
    W = std::make_unique<TFMain>();
    W->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    return W.get();
  }

  // The newest entry is at the top of the log, so first() is the latest line and last() the
  // oldest.
  QStringList LogLines() const { return W->mMessages->toPlainText().split('\n'); }

  // Records the boxes the window asks for and plays back answers queued by a test. It is declared
  // before W, so it also outlives the window when the members are destroyed.
  ui::TScriptedUserInterface Ui;
  std::unique_ptr<TFMain> W;
  std::string Config, Desktop, Out;
};

TEST_F(MainWindowTest, StartsWithAnImageDriveAndTheStoredSettings) {
  // The image has to exist before Open, because the drive list is filled during start-up.
  fixtures::MakeDiscImage(Folder, "demo", {"--tracks", "300,400,500"});
  // Taken before the start, because start-up adds one to the stored count. Comparing with this
  // value keeps the test free of any fixed starting number.
  const int before = StoreLaunched();
  Open();

  ASSERT_EQ(W->cbCD_Drive->count(), 1);
  EXPECT_EQ(W->cbCD_Drive->itemText(0), "D: Image demo.cue");
  const QStringList log = LogLines();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log.last(), "MP3 Quillet! Digital Ready");
  EXPECT_TRUE(
      QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\tLoading Track Data for Drive:D:\\.\\.\\.Done$")
          .match(log.first())
          .hasMatch())
      << log.first().toStdString();
  ASSERT_EQ(W->xlvTracks->topLevelItemCount(), 3);
  EXPECT_EQ(W->xlvTracks->topLevelItem(0)->text(0), "Song 01");
  EXPECT_EQ(W->xlvTracks->topLevelItem(2)->text(1), "03");

  EXPECT_EQ(W->eFilename_Mask->text(), "%O\\[%A] %Z %s.mp3");
  EXPECT_EQ(W->eTag_Title->text(), "%S");
  EXPECT_EQ(W->eTag_Year->text(), "????");
  EXPECT_EQ(W->eTag_Comment->text(), "MP3 Quillet! Digital");
  EXPECT_EQ(W->eOutput_Path->text().toStdString(), Out);
  EXPECT_TRUE(fs::is_directory(Out));
  // The stored mask "%O\[%A] %Z %s.mp3" worked through: %O is the output folder, the backslash
  // becomes a slash, the artist shows as Unknown, %Z is the two-digit track number and %s gives
  // the title.
  EXPECT_EQ(W->eFilename_Ex->text().toStdString(), Out + "/[Unknown] 01 Song 01.mp3");
  EXPECT_EQ(W->PageControl1->currentWidget(), W->TabSheet1);
  EXPECT_FALSE(W->sbStop->isEnabled());
  EXPECT_FALSE(W->Timer2->isActive()) << "tips are off";

  // ID3v1 defines 80 genres, codes 0 to 79, and the list offers just those, without the entry for
  // an unknown one.
  ASSERT_EQ(W->cbTag_Genre->count(), 80);
  QStringList genres;
  for (int i = 0; i < W->cbTag_Genre->count(); ++i) genres << W->cbTag_Genre->itemText(i);
  EXPECT_FALSE(genres.contains("* Unknown *"));
  EXPECT_TRUE(genres.contains("Blues") && genres.contains("Hard Rock"));
  // Checks each neighbouring pair. Since the list is sorted by name, a row's index is not its
  // genre code; the code has to be looked up by name.
  for (int i = 1; i < genres.size(); ++i)
    EXPECT_LE(QString::compare(genres[i - 1], genres[i], Qt::CaseInsensitive), 0) << i;
  EXPECT_EQ(W->cbTag_Genre->currentIndex(), 0);

  EXPECT_EQ(StoreLaunched(), before + 1);
  // A minimise and a restore do not set the window up again.
  W->showMinimized();
  W->showNormal();
  // Lets the pending window state events arrive before the count is read, or a second set-up could
  // slip past the check.
  QApplication::processEvents();
  EXPECT_EQ(StoreLaunched(), before + 1);
  EXPECT_EQ(W->xlvTracks->topLevelItemCount(), 3);

  EXPECT_TRUE(W->windowTitle().contains("MP3 Quillet! Digital"));
  testsupport::SaveGrab(W.get(), "main");
  W->PageControl1->setCurrentWidget(W->TabSheet2);
  testsupport::SaveGrab(W.get(), "main-progress");
  W->PageControl1->setCurrentWidget(W->TabSheet1);
}

TEST_F(MainWindowTest, StartsWithNoDriveAtAll) {
  const std::string empty = Folder + "/none";
  fs::create_directories(empty);
  // An existing but empty folder offers no image, which leaves only real hardware to be found.
  setenv("CDDA_IMAGE_PATH", empty.c_str(), 1);
  const int before = StoreLaunched();
  Open();
  // A real drive in the machine would be listed too, and then the case without drives cannot be
  // tried.
  if (W->cbCD_Drive->count() > 0) GTEST_SKIP() << "this machine has a CD drive";
  EXPECT_EQ(W->xlvTracks->topLevelItemCount(), 0);
  EXPECT_TRUE(W->mMessages->toPlainText().contains("No CD drive found."));
  EXPECT_EQ(LogLines().last(), "MP3 Quillet! Digital Ready");
  EXPECT_EQ(StoreLaunched(), before + 1) << "start-up went on after the drive list";
  // The absence of a drive is reported in the log alone, so any recorded box is a failure.
  for (const auto& c : Ui.Calls()) ADD_FAILURE() << "unexpected box: " << c.Text;
}

TEST_F(MainWindowTest, AnEmptyOutputPathFallsBackToTheDesktopFolder) {
  // SetUp has already turned the desktop rule off, so clearing the alternative path leaves
  // start-up with no folder at all.
  Change([](TQuillet_Reg& R) { R.Output.Alt_Path.clear(); });
  const int before = StoreLaunched();
  Open();
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_NE(Ui.Calls()[0].Text.find("The output folder is not set"), std::string::npos);
  EXPECT_EQ(W->eOutput_Path->text().toStdString(), Desktop + "/mp3");
  // SetUp makes the desktop folder but not "mp3" inside it, so its presence shows that start-up
  // created it.
  EXPECT_TRUE(fs::is_directory(Desktop + "/mp3"));
  EXPECT_EQ(StoreLaunched(), before + 1);
}

TEST_F(MainWindowTest, APlaceOnNoScreenIsCentred) {
  Change([](TQuillet_Reg& R) {
    R.Main_XPos = -20000;
    R.Main_YPos = -20000;
  });
  Open();
  // Any overlap with the primary screen will do, as the exact position depends on the screen size.
  // The frame is used because it is the part the user can take hold of.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(W->frameGeometry()));
  EXPECT_GE(W->width(), 625);
  EXPECT_GE(W->height(), 480);
}

// The stored place is the client area's both ways: a start puts the client area there,
// and an exit with nothing moved stores it unchanged, start after start. The offscreen
// platform frames its windows, so a frame corner set or stored in its place shows.
TEST_F(MainWindowTest, StartAndExitLeaveTheStoredPlaceAsItWas) {
  // The odd offsets keep the position from matching a default by chance, and the last entry uses
  // the smallest size the centring test accepts, 625 by 480.
  const QRect places[] = {{100, 120, 640, 480}, {257, 33, 700, 520}, {31, 47, 625, 480}};
  for (const QRect& place : places) {
    SCOPED_TRACE(testing::Message()
                 << place.x() << "," << place.y() << " " << place.width() << "x" << place.height());
    Change([&](TQuillet_Reg& R) {
      R.Main_XPos = place.x();
      R.Main_YPos = place.y();
      R.Main_Width = place.width();
      R.Main_Height = place.height();
    });
    // Repeated because an error by the frame's width would add up: each start would read the
    // shifted place stored by the exit before it.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << "start " << round + 1);
      Open();
      EXPECT_EQ(W->geometry(), place);
      // The two corners have to differ, otherwise mixing up the client area and the frame would go
      // unnoticed.
      EXPECT_NE(W->frameGeometry().topLeft(), W->geometry().topLeft())
          << "no frame: the test cannot tell the two corners apart";
      // Closing is what writes the place to the store, so it has to come before Load.
      EXPECT_TRUE(W->close());
      const TQuillet_Reg r = Load();
      EXPECT_EQ(QRect(r.Main_XPos, r.Main_YPos, r.Main_Width, r.Main_Height), place);
      W.reset();
    }
  }
}

TEST_F(MainWindowTest, FormCloseStoresPlaceMasksAndTheOutputRule) {
  fixtures::MakeDiscImage(Folder, "demo", {"--tracks", "100"});
  // The rule under test: text that names the desktop's mp3 folder, in any letter case, keeps the
  // desktop rule and leaves the alternative path as stored. Other text becomes the alternative
  // path and turns the desktop rule off. The masks and the place are the same in each case.
  const struct {
    const char* Name;
    bool StoredUseDesktop;
    std::string Typed;  // the text left in the output edit
    bool WantUseDesktop;
    std::string WantAlt;
  } cases[] = {
      {"typed, not left", false, Folder + "/typed", false, Folder + "/typed"},
      {"desktop folder in another case", true, "", true, Out},
      {"desktop folder from the desktop rule", true, Desktop + "/mp3", true, Out},
      {"another folder while the desktop rule holds", true, Folder + "/other", false,
       Folder + "/other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Change([&](TQuillet_Reg& R) {
      R.Output.Use_Desktop = c.StoredUseDesktop;
      R.Output.Alt_Path = Out;
    });
    Open();
    std::string typed = c.Typed;
    // An empty Typed stands for the desktop path in capitals, for example "/t/Desktop/MP3" as
    // "/T/DESKTOP/MP3". It is built here because the path is known only at run time.
    if (typed.empty()) typed = QString::fromStdString(Desktop + "/MP3").toUpper().toStdString();
    // Setting the text does not move the focus, so no leave event has stored it; closing has to
    // pick up the text by itself.
    W->eOutput_Path->setText(QString::fromStdString(typed));
    W->eFilename_Mask->setText("%S.mp3");
    W->eTag_Title->setText("t");
    W->eTag_Artist->setText("a");
    W->eTag_Album->setText("l");
    W->eTag_Year->setText("1999");
    W->eTag_Comment->setText("c");
    W->move(40, 50);
    W->resize(700, 520);
    // move() places the frame's corner, while the store keeps the client area's corner, so the
    // expected position is read back instead of being taken as 40, 50.
    const QPoint at = W->geometry().topLeft();
    EXPECT_TRUE(W->close());
    const TQuillet_Reg r = Load();
    EXPECT_EQ(r.Output.Use_Desktop, c.WantUseDesktop);
    EXPECT_EQ(r.Output.Alt_Path, c.WantAlt);
    // The raw store text is checked as well as the loaded record, so a change in how the value is
    // written shows even if loading would still understand it.
    EXPECT_EQ(StoreValue("OUTPUT_USE_DESKTOP"),
              c.WantUseDesktop ? "dword:00000001" : "dword:00000000");
    EXPECT_EQ(r.Main_XPos, at.x());
    EXPECT_EQ(r.Main_YPos, at.y());
    EXPECT_EQ(r.Main_Width, 700);
    EXPECT_EQ(r.Main_Height, 520);
    EXPECT_EQ(r.CD_Drive, 0);
    EXPECT_EQ(StoreValue("FILENAME_MASK"), "\"%S.mp3\"");
    EXPECT_EQ(r.Tag_Title_Mask, "t");
    EXPECT_EQ(r.Tag_Artist_Mask, "a");
    EXPECT_EQ(r.Tag_Album_Mask, "l");
    EXPECT_EQ(r.Tag_Year_Mask, "1999");
    EXPECT_EQ(r.Tag_Comment_Mask, "c");
    EXPECT_FALSE(W->MMCDInfo1->Enabled());
    W.reset();
  }
}

TEST_F(MainWindowTest, LeavingTheOutputEditStoresItAsTheChosenFolder) {
  Change([](TQuillet_Reg& R) { R.Output.Use_Desktop = true; });
  Open();
  // The answer has to be queued before the click, since the click asks for the folder and goes on
  // with the reply at once.
  Ui.Answer({ui::btNone, true, Folder + "/browsed", {}, -1});
  W->SpeedButton1->click();
  // Read while the window is still open: the choice is stored when it is made, not only at exit.
  // It also turns off the desktop rule that was set before the start.
  const TQuillet_Reg r = Load();
  EXPECT_FALSE(r.Output.Use_Desktop);
  EXPECT_EQ(r.Output.Alt_Path, Folder + "/browsed");
  EXPECT_EQ(W->eOutput_Path->text().toStdString(), Folder + "/browsed");
}

TEST_F(MainWindowTest, EnableControlsSwitchesEveryNamedControlDropsAndTheWatcher) {
  Open();
  // These are Qt object names looked up with findChild, so renaming a control without its object
  // name, or the other way round, stops the test at the null check.
  const char* controls[] = {
      "eArtist",      "eAlbum",      "eTag_Title",   "eTag_Artist",    "eTag_Album",   "eTag_Year",
      "eTag_Comment", "cbTag_Genre", "eOutput_Path", "eFilename_Mask", "SpeedButton1", "tbQuillet",
      "tbCDDB",       "tbOptions",   "tbLaunch",     "tbHelp",         "tbExit",       "xlvTracks"};
  // Taken before the first switch, while the list still has its normal colour, so that going idle
  // can be compared with the original.
  const QColor window = QApplication::palette(W->xlvTracks).color(QPalette::Base);
  // Each state comes round twice, to show that going busy again after idle works and that the grey
  // is not kept as the normal colour.
  for (bool busy : {true, false, true, false}) {
    SCOPED_TRACE(busy ? "busy" : "idle");
    W->EnableControls(busy);
    for (const char* name : controls) {
      QWidget* c = W->findChild<QWidget*>(name);
      ASSERT_NE(c, nullptr) << name;
      EXPECT_EQ(c->isEnabled(), !busy) << name;
    }
    EXPECT_EQ(W->DnDForm1->Active(), !busy);
    EXPECT_EQ(W->MMCDInfo1->Enabled(), !busy);
    EXPECT_EQ(W->xlvTracks->palette().color(QPalette::Base),
              busy ? QColor(0xC0, 0xC0, 0xC0) : window);
    // Controls the busy switch leaves alone.
    EXPECT_TRUE(W->cbCD_Drive->isEnabled());
    EXPECT_TRUE(W->mmbAbort->isEnabled());
  }
}

TEST_F(MainWindowTest, TheStatusLogKeepsTheNewestLineOnTop) {
  Open();
  // AddStatus puts a new line on top and AppendStatus extends the top line. After "Step...",
  // "Next..." and an append of "Done", the log reads "Next...Done" above "Step...". With no line
  // to extend, an append leaves the log empty.
  const struct {
    const char* Name;
    std::vector<std::pair<char, std::string>> Steps;  // 'A' AddStatus, 'P' AppendStatus
    QStringList Want;                                 // without the stamps
  } cases[] = {
      {"two lines", {{'A', "one"}, {'A', "two"}}, {"two", "one"}},
      {"done on the newest",
       {{'A', "Step..."}, {'A', "Next..."}, {'P', "Done"}},
       {"Next...Done", "Step..."}},
      {"append on an empty log", {{'P', "Done"}}, {}},
      {"append then add", {{'A', "x..."}, {'P', "Done"}, {'A', "y"}}, {"y", "x...Done"}},
  };
  const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\t");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    W->mMessages->clear();
    for (const auto& [kind, text] : c.Steps)
      kind == 'A' ? W->AddStatus(text) : W->AppendStatus(text);
    const QString all = W->mMessages->toPlainText();
    // Splitting an empty text gives one empty string, not an empty list, and that would fail the
    // stamp check below.
    QStringList lines = all.isEmpty() ? QStringList() : all.split('\n');
    for (QString& l : lines) {
      EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
      l.remove(stamp);
    }
    EXPECT_EQ(lines, c.Want);
  }
}

TEST_F(MainWindowTest, AStuckBatchStillLetsTheWindowClose) {
  Open();
  // Nothing in this test ever ends the busy state, so closing waits its full time; the short limit
  // keeps the test quick.
  W->CloseWaitMs = 300;
  W->PageControl1->setCurrentWidget(W->TabSheet2);
  W->EnableControls(true);
  EXPECT_TRUE(W->close());
  EXPECT_FALSE(W->isVisible());
  // Closing also puts the window back to idle: the first page is shown again and the controls are
  // enabled, though no batch reported its end.
  EXPECT_EQ(W->PageControl1->currentWidget(), W->TabSheet1);
  EXPECT_TRUE(W->tbQuillet->isEnabled());
}

TEST_F(MainWindowTest, LegendsOptionsTipsAndTheWatcherBox) {
  Change([](TQuillet_Reg& R) { R.Show_Tips = true; });
  Open();
  EXPECT_TRUE(W->Timer2->isActive()) << "tips are on";
  EXPECT_EQ(W->Timer2->interval(), 1000);
  // Stopped before its one-second interval runs out, so that no tip turns up during the rest of
  // the test.
  W->Timer2->stop();

  W->MMBitmapButton3->click();
  ASSERT_NE(FLegend, nullptr);
  EXPECT_EQ(FLegend->windowTitle(), "Filemask Legend");
  EXPECT_TRUE(FLegend->lDesc->text().startsWith("This features gives you the ability"));
  EXPECT_TRUE(FLegend->isVisible());
  // Both legend buttons use the one FLegend window, so a second click changes its title and text
  // while it is still open.
  W->MMBitmapButton5->click();
  EXPECT_EQ(FLegend->windowTitle(), "ID3v1 Tagging Legend");
  EXPECT_TRUE(FLegend->lDesc->text().endsWith("* I would just leave the defaults."));
  FLegend->close();

  // The options window's changes are taken on when it closes.
  W->ExecuteConfig = [&] {
    // Stands in for the options window: it only changes the store, as if the user had confirmed
    // new settings. The window has to load them again after this returns.
    Change([&](TQuillet_Reg& R) {
      R.Filename_Mask = "%Z.mp3";
      R.Output.Alt_Path = Folder + "/elsewhere";
      R.CD_Detect = false;
      R.CDDB_Auto_Query = true;
    });
  };
  W->tbOptions->click();
  EXPECT_EQ(W->eFilename_Mask->text(), "%Z.mp3");
  EXPECT_EQ(W->eOutput_Path->text().toStdString(), Folder + "/elsewhere");
  EXPECT_FALSE(W->FCDDetect);
  EXPECT_TRUE(W->FAutoQuery);

  Ui.ClearCalls();
  // The double click shows whether the disc watcher is on. Idle gives TRUE and busy gives FALSE,
  // matching the order of the two recorded boxes.
  W->EnableControls(false);
  W->MMPanel3DblClick();
  W->EnableControls(true);
  W->MMPanel3DblClick();
  W->EnableControls(false);
  ASSERT_EQ(Ui.Calls().size(), 2u);
  EXPECT_EQ(Ui.Calls()[0].Text, "TRUE");
  EXPECT_EQ(Ui.Calls()[1].Text, "FALSE");
}

TEST_F(MainWindowTest, ExitAsksFirst) {
  Open();
  // Answering no has to leave the window open. The same button is then tried with yes, which
  // closes it, so both branches run on one window.
  Ui.AnswerButton(ui::btNo);
  W->tbExit->click();
  EXPECT_TRUE(W->isVisible());
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text, "Are you sure you want to exit?");
  EXPECT_EQ(Ui.Calls()[0].Buttons, uint32_t(ui::btYes | ui::btNo));
  Ui.AnswerButton(ui::btYes);
  W->tbExit->click();
  EXPECT_FALSE(W->isVisible());
}

TEST_F(MainWindowTest, TrackListPopupProperCaseAndRenameInPlace) {
  fixtures::MakeDiscImage(Folder, "demo", {"--tracks", "100,100"});
  Open();
  EXPECT_EQ(W->ProperCase1->text(), "&Proper Case ");
  EXPECT_EQ(W->ProperCase1->shortcut(), QKeySequence("Ctrl+P"));
  EXPECT_EQ(W->ProperCaseAll1->shortcut(), QKeySequence("Ctrl+Alt+P"));
  EXPECT_EQ(W->Rename1->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(W->SelectAll1->shortcut(), QKeySequence("Ctrl+A"));
  ASSERT_EQ(W->xlvTracks->topLevelItemCount(), 2);
  W->xlvTracks->topLevelItem(0)->setText(0, "hello WORLD");
  W->xlvTracks->topLevelItem(1)->setText(0, "SECOND one");

  W->ProperCase1->trigger();  // nothing selected: nothing changes
  EXPECT_EQ(W->xlvTracks->topLevelItem(0)->text(0), "hello WORLD");
  W->xlvTracks->setCurrentItem(W->xlvTracks->topLevelItem(0));
  W->ProperCase1->trigger();
  // The rest of each word is put in lower case as well, so "WORLD" becomes "World". The second row
  // stays as it was because only the first is selected.
  EXPECT_EQ(W->xlvTracks->topLevelItem(0)->text(0), "Hello World");
  EXPECT_EQ(W->xlvTracks->topLevelItem(1)->text(0), "SECOND one");
  W->ProperCaseAll1->trigger();
  EXPECT_EQ(W->xlvTracks->topLevelItem(1)->text(0), "Second One");

  W->Rename1->trigger();
  // The in-place editor is an unnamed child of the list, so it is reached through the focus it
  // takes when the rename starts.
  QWidget* editor = QApplication::focusWidget();
  auto* line = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(line, nullptr) << "no editor in the list";
  EXPECT_TRUE(W->xlvTracks->isAncestorOf(line));
  // The markup has to come back letter for letter, which shows that the title is kept as plain
  // text.
  line->setText("Renamed <b>x</b>");
  // What the delegate does on Return (the offscreen window need not be active for keys).
  emit W->xlvTracks->itemDelegate()->commitData(line);
  emit W->xlvTracks->itemDelegate()->closeEditor(line);
  EXPECT_EQ(W->xlvTracks->topLevelItem(0)->text(0), "Renamed <b>x</b>");
  // The example follows the rows and their check marks.
  W->eArtist->setText("Band");
  W->xlvTracks->topLevelItem(1)->setCheckState(0, Qt::Checked);
  // The example uses the checked second row, although the first is still the current one: hence
  // "02" and "Second One", with the artist just typed.
  EXPECT_EQ(W->eFilename_Ex->text().toStdString(), Out + "/[Band] 02 Second One.mp3");
  W->SelectAll1->trigger();
  EXPECT_EQ(W->xlvTracks->topLevelItem(0)->checkState(0), Qt::Checked);
}

// The desktop's side of a drag onto Target; whether the drop was taken.
bool DropFiles(QWidget* Target, const QStringList& Files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& f : Files) urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  const QPoint at(10, 10);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &enter);
  // Qt offers a drop only after the drag has been accepted, so a refusal at the enter or move step
  // ends the sequence just as it would on a desktop.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &drop);
  return drop.isAccepted();
}

TEST_F(MainWindowTest, DroppedFilesAreCollectedOnlyWhileIdle) {
  Open();
  // The space in the second name checks that a path survives the way through a URL and back.
  const QStringList files = {QString::fromStdString(Folder + "/a.wav"),
                             QString::fromStdString(Folder + "/b c.wav")};
  EXPECT_TRUE(DropFiles(W->xlvTracks->viewport(), files));
  // The files may reach the list only after the event loop has run, so the check is repeated for
  // up to five seconds.
  QTRY_COMPARE_WITH_TIMEOUT(W->FDroppedFiles, files, 5000);
  W->EnableControls(true);
  EXPECT_FALSE(DropFiles(W->mMessages->viewport(), {QString::fromStdString(Folder + "/x.wav")}));
  // Gives a wrongly accepted drop the chance to arrive before the list is compared.
  QApplication::processEvents();
  EXPECT_EQ(W->FDroppedFiles, files);
  W->EnableControls(false);
}

// ---------------------------------------------------------------------------------------
// Renames by the mask

class RenameByMaskTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (HasFatalFailure()) return;
    fixtures::MakeDiscImage(Folder, "demo", {"--tracks", "100,100,100"});
    Open();
    ASSERT_EQ(W->xlvTracks->topLevelItemCount(), 3);
    // Loaded after Open so that it holds the settings the window started with. The output path is
    // derived from the alternative path here, and the tests below rely on it being Out.
    Reg = Load();
    ASSERT_EQ(Reg.Output.Path, Out);
    // Lies beside the output folder, not in it, so a name that climbs out one level could
    // overwrite it. Its bytes are checked after each hostile case.
    Sentinel = Folder + "/sentinel.mp3";
    WriteAll(Sentinel, "sentinel bytes");
  }
  // Stands for a freshly ripped file. The name has a fixed zero before the number, so it suits
  // tracks 1 to 9.
  std::string Source(int Track, const std::string& Bytes) {
    const std::string p = Out + "/Track0" + std::to_string(Track) + ".mp3";
    WriteAll(p, Bytes);
    return p;
  }
  // The files under the output folder whose bytes are Bytes.
  std::vector<std::string> Holding(const std::string& Bytes) {
    std::vector<std::string> out;
    // Searches by content, because the hostile cases do not fix what the cleaned name should be.
    // This needs bytes that no other file in the folder has.
    for (const auto& e : fs::recursive_directory_iterator(Out))
      if (e.is_regular_file() && ReadAll(e.path()) == Bytes) out.push_back(e.path().string());
    return out;
  }
  TQuillet_Reg Reg;
  std::string Sentinel;
};

TEST_F(RenameByMaskTest, HostileNamesStayInsideTheOutputFolder) {
  // 150 characters of two bytes each make 300 bytes. Counted in characters the title would fit a
  // limit of 255, so this shows that the length is measured in bytes.
  const std::string mb300 = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "\xC3\xA9";
    return s;
  }();
  const struct {
    const char* Name;
    std::string Mask, Title, Artist, Album;
  } cases[] = {
      {"title climbs out", "%O\\[%A] %Z %s.mp3", "../../sentinel", "Band", "Live"},
      {"title with a separator", "%O\\%S.mp3", "a/b", "", ""},
      {"title with a backslash", "%O\\%S.mp3", "a\\b", "", ""},
      {"absolute title", "%S.mp3", "/tmp/evil", "", ""},
      {"dot-dot title", "%O\\%S\\x.mp3", "..", "", ""},
      {"dot title", "%O\\%S\\x.mp3", ".", "", ""},
      {"artist climbs out", "%O\\%A\\%L\\%S.mp3", "t", "../../..", "x"},
      {"artist absolute at the start", "%A.mp3", "", "/tmp/x", ""},
      {"album with backslashes", "%O\\%L\\%S.mp3", "t", "", "x\\..\\..\\..\\y"},
      {"NUL in the title", "%O\\%S.mp3", std::string("a\0b", 3), "", ""},
      {"control bytes", "%O\\%S.mp3", "a\nb\r\x1b", "", ""},
      {"reserved characters", "%O\\%A %S.mp3", ":?*<>|\"", "AC:DC", ""},
      {"300-byte title", "%O\\%S.mp3", mb300, "", ""},
      {"300-byte artist folder", "%O\\%A\\%S.mp3", "t", std::string(300, 'a'), ""},
  };
  // Leaves out the output folder, where changes are expected. Anything else that appears or
  // vanishes under Folder then shows as a difference.
  const std::set<std::string> before = Listing(Folder, Out);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    W->Renamer().Reset();
    W->eFilename_Mask->setText(QString::fromStdString(c.Mask));
    // Lifts the edit's own length limit, so that the 300-byte artist reaches the renaming code
    // uncut.
    W->eArtist->setMaxLength(32767);
    W->eAlbum->setMaxLength(32767);
    W->eArtist->setText(QString::fromStdString(c.Artist));
    W->eAlbum->setText(QString::fromStdString(c.Album));
    // The length is passed explicitly so that the title with a NUL keeps the part after it.
    W->xlvTracks->topLevelItem(0)->setText(0,
                                           QString::fromUtf8(c.Title.data(), int(c.Title.size())));
    // Names the case in the bytes, so Holding finds the file of this case and no other.
    const std::string bytes = std::string("audio of ") + c.Name;
    const std::string src = Source(1, bytes);
    EXPECT_TRUE(W->RenameByMask(src, 1, Reg));
    for (const auto& call : Ui.Calls()) ADD_FAILURE() << call.Text;
    Ui.ClearCalls();
    const auto found = Holding(bytes);
    ASSERT_EQ(found.size(), 1u);
    const std::string canon = fs::weakly_canonical(found[0]).string();
    // A prefix test on the resolved path: dot-dot parts and links are followed first, so a name
    // that only looks as if it were inside is caught. It relies on Out itself being free of links.
    EXPECT_EQ(canon.rfind(Out + "/", 0), 0u) << canon;
    EXPECT_NE(canon, src) << "the file was not renamed";
    for (const std::string& part : {std::string("/../"), std::string("/./")})
      EXPECT_EQ(found[0].find(part), std::string::npos);
    // Common Linux file systems allow 255 bytes for one path component, and the limit applies to
    // folders as well as to the file name.
    for (const auto& comp : fs::path(found[0])) EXPECT_LE(comp.string().size(), 255u);
    EXPECT_EQ(ReadAll(Sentinel), "sentinel bytes");
    EXPECT_EQ(Listing(Folder, Out), before) << "something was made outside the output folder";
    // Other programs may own a file of that name in the shared folder, so only one holding this
    // case's bytes counts as a failure.
    EXPECT_FALSE(fs::exists("/tmp/evil.mp3") && ReadAll("/tmp/evil.mp3") == bytes);
    // Clears the way for the next case, which might produce the same name and would then be
    // refused.
    fs::remove(found[0]);
  }
}

TEST_F(RenameByMaskTest, TwoTracksWithOneNameKeepTheFirst) {
  W->eFilename_Mask->setText("%O\\%S.mp3");
  W->xlvTracks->topLevelItem(0)->setText(0, "Same");
  W->xlvTracks->topLevelItem(1)->setText(0, "Same");
  const std::string one = Source(1, "first track");
  const std::string two = Source(2, "second track");
  EXPECT_TRUE(W->RenameByMask(one, 1, Reg));
  // The second rename is refused instead of replacing the first file. Both contents survive, and
  // the second track stays under its old name.
  EXPECT_FALSE(W->RenameByMask(two, 2, Reg));
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text, "Unable to rename '" + two + "' to '" + Out + "/Same.mp3'.");
  EXPECT_EQ(Ui.Calls()[0].Icon, ui::TIcon::Error);
  EXPECT_EQ(ReadAll(Out + "/Same.mp3"), "first track");
  EXPECT_EQ(ReadAll(two), "second track");
}

TEST_F(RenameByMaskTest, WithoutAnOutputFolderARelativeNameStaysBesideTheFile) {
  W->eFilename_Mask->setText("%S.mp3");
  W->xlvTracks->topLevelItem(0)->setText(0, "Beside");
  TQuillet_Reg none = Reg;
  // The mask has no %O, so the name is relative and there is no folder to put it under. The file
  // then stays in its own folder, which here is Out.
  none.Output.Path.clear();
  const std::string src = Source(1, "one");
  EXPECT_TRUE(W->RenameByMask(src, 1, none));
  EXPECT_EQ(ReadAll(Out + "/Beside.mp3"), "one");
}

TEST_F(RenameByMaskTest, FoldersOfTheMaskAreMadeAndTheSameFileIsLeftAlone) {
  W->eFilename_Mask->setText("%O\\%A\\%L\\%Z.mp3");
  W->eArtist->setText("Band");
  W->eAlbum->setText("Live");
  const std::string src = Source(3, "three");
  EXPECT_TRUE(W->RenameByMask(src, 3, Reg));
  EXPECT_EQ(ReadAll(Out + "/Band/Live/03.mp3"), "three");
  // Source and target are now the same path. That counts as success, without a box, and must not
  // be taken for a name already in use.
  EXPECT_TRUE(W->RenameByMask(Out + "/Band/Live/03.mp3", 3, Reg));
  EXPECT_EQ(ReadAll(Out + "/Band/Live/03.mp3"), "three");
  EXPECT_TRUE(Ui.Calls().empty());
  // A folder in the way: the box, and the file keeps its name.
  fs::create_directories(Out + "/Band/Live/02.mp3");
  const std::string two = Source(2, "two");
  EXPECT_FALSE(W->RenameByMask(two, 2, Reg));
  EXPECT_EQ(ReadAll(two), "two");
  EXPECT_EQ(Ui.Calls().size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Tags

class WriteTagTest : public RenameByMaskTest {
 protected:
  void SetUp() override {
    RenameByMaskTest::SetUp();
    if (HasFatalFailure()) return;
    Mp3 = Folder + "/tone.mp3";
    // Half a second of stereo tone is enough: the tests need real MP3 bytes to put a tag behind,
    // not music.
    ASSERT_TRUE(fixtures::RunTool(
        "/usr/bin/sox", {"-n", "-r", "44100", "-c", "2", "tone.wav", "synth", "0.5", "sine", "440"},
        Folder));
    ASSERT_TRUE(fixtures::RunTool("/usr/bin/lame",
                                  {"--silent", "-b", "128", "tone.wav", "tone.mp3"}, Folder));
    Audio = ReadAll(Mp3);
    // ReadAll gives an empty string for a missing file, so this guards the comparisons that use
    // Audio as their baseline.
    ASSERT_GT(Audio.size(), 1000u);
  }
  // An ID3v1 tag is the last 128 bytes of a file. Checking the total size as well shows that a
  // repeated write replaced the old tag and did not add another behind it.
  std::string Tag() {
    const std::string all = ReadAll(Mp3);
    EXPECT_EQ(all.size(), Audio.size() + 128) << "one tag at the end";
    EXPECT_EQ(all.substr(0, Audio.size()), Audio) << "the audio bytes changed";
    return all.size() >= 128 ? all.substr(all.size() - 128) : std::string();
  }
  // Text ends at the first zero byte. A field filled to its full width has none, and then the
  // whole width is returned.
  static std::string Field(const std::string& Tag, size_t At, size_t Width) {
    std::string f = Tag.substr(At, Width);
    return f.substr(0, f.find('\0'));
  }
  std::string Mp3, Audio;
};

TEST_F(WriteTagTest, FieldsFromTheMasksReadBackByOutsideReaders) {
  W->xlvTracks->topLevelItem(2)->setText(
      0, QString::fromUtf8("Café Öl and a title longer than thirty"));
  W->eArtist->setText("Band");
  W->eAlbum->setText("Live");
  W->eTag_Year->setText("1999");
  W->eTag_Comment->setText("%A on %L, track %Z");
  // A first genre that differs from the final one makes the second write visible: a tag left over
  // from the first would carry Pop-Folk.
  W->cbTag_Genre->setCurrentText("Pop-Folk");
  ASSERT_TRUE(W->WriteID3Tag(3, Reg, Mp3));
  W->cbTag_Genre->setCurrentText("Rock");
  ASSERT_TRUE(W->WriteID3Tag(3, Reg, Mp3));  // a second write replaces the first tag

  const std::string tag = Tag();
  ASSERT_EQ(tag.size(), 128u);
  EXPECT_EQ(tag.substr(0, 3), "TAG");
  // The title field holds 30 bytes. In Windows-1252 each accented letter takes one byte, so the
  // cut falls after "tha"; in UTF-8 the two letters would take two bytes more and the cut would
  // come earlier.
  EXPECT_EQ(tag.substr(3, 30), "Caf\xE9 \xD6l and a title longer tha");  // Windows-1252
  EXPECT_EQ(Field(tag, 33, 30), "Band");
  EXPECT_EQ(Field(tag, 63, 30), "Live");
  EXPECT_EQ(tag.substr(93, 4), "1999");
  EXPECT_EQ(Field(tag, 97, 28), "Band on Live, track 03");
  // ID3v1.1 shortens the comment to 28 bytes, sets byte 125 to zero and keeps the track number in
  // byte 126. Without the zero a reader would take the number for comment text.
  EXPECT_EQ(tag[125], '\0');
  EXPECT_EQ(static_cast<uint8_t>(tag[126]), 3);
  EXPECT_EQ(static_cast<uint8_t>(tag[127]), 17);  // Rock
  EXPECT_TRUE(Ui.Calls().empty());

  std::string out;
  // The offsets above are this test's own reading of the format, so a separate library decodes the
  // same file. It reports the track as 3, from the binary byte, while the comment's %Z gave "03".
  ASSERT_TRUE(fixtures::RunTool(
      "/usr/bin/python3",
      {"-c",
       "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
       "for k in ('TIT2','TPE1','TALB','TDRC','TRCK','TCON'): print(k, t[k].text[0])\n",
       Mp3},
      Folder, &out));
  EXPECT_NE(out.find("TIT2 Café Öl and a title longer tha\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TPE1 Band\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TALB Live\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TDRC 1999\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TRCK 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TCON Rock\n"), std::string::npos) << out;

  out.clear();
  // Limited to the version 1 tag. The output layout belongs to the tool, so only the values are
  // searched for.
  ASSERT_TRUE(fixtures::RunTool("/usr/bin/eyeD3", {"--v1", "--no-color", Mp3}, Folder, &out));
  EXPECT_NE(out.find("Band"), std::string::npos) << out;
  EXPECT_NE(out.find("Live"), std::string::npos) << out;
  EXPECT_NE(out.find("track: 3"), std::string::npos) << out;
  EXPECT_NE(out.find("Rock"), std::string::npos) << out;
}

TEST_F(WriteTagTest, EveryGenreOfTheListWritesItsOwnCode) {
  for (int i = 0; i < W->cbTag_Genre->count(); ++i) {
    const QString name = W->cbTag_Genre->itemText(i);
    SCOPED_TRACE(name.toStdString());
    W->cbTag_Genre->setCurrentIndex(i);
    ASSERT_TRUE(W->WriteID3Tag(1, Reg, Mp3));
    const std::string tag = Tag();
    ASSERT_EQ(tag.size(), 128u);
    const uint8_t code = static_cast<uint8_t>(tag[127]);
    // Has to hold before the lookup below, which uses the code as a table index.
    ASSERT_LT(code, 80);
    // The table runs one ahead of the tag codes: Rock has code 17 and sits at index 18.
    EXPECT_EQ(QString::fromUtf8(GenreTable[code + 1].data(), int(GenreTable[code + 1].size())),
              name);
  }
  // The loop above reads names back through the same table, so it could not tell if the table
  // itself were out of step. These fixed codes pin it to the ID3v1 numbering at both ends and in
  // between.
  const std::map<std::string, int> known = {
      {"Blues", 0}, {"Other", 12}, {"Rock", 17}, {"Pop-Folk", 53}, {"Hard Rock", 79}};
  for (const auto& [name, code] : known) {
    W->cbTag_Genre->setCurrentText(QString::fromStdString(name));
    ASSERT_TRUE(W->WriteID3Tag(1, Reg, Mp3));
    EXPECT_EQ(static_cast<uint8_t>(Tag()[127]), code) << name;
  }
}

// Quillet! cleans the captions: a character beyond ASCII, whatever its low byte, is one "_"
// in the caption and in the tag, never a sign or a zero byte that ends the field.
TEST_F(WriteTagTest, TitlesBeyondAsciiBecomeUnderscoresInTheCaptionAndTheTag) {
  // Most of these would turn into a harmless sign or a zero if cut to their low byte: U+4E2D ends
  // in 2D, the hyphen, and U+4E00 in 00. Two, three and four byte forms are there to show that one
  // character gives one underscore, not one for each byte.
  const struct {
    const char* Name;
    std::string Middle;
  } cases[] = {
      {"U+00E9, two bytes", "\xC3\xA9"},
      {"U+0120, low byte blank", "\xC4\xA0"},
      {"U+017E, low byte tilde", "\xC5\xBE"},
      {"U+0100, low byte zero", "\xC4\x80"},
      {"U+4E00, three bytes, low byte zero", "\xE4\xB8\x80"},
      {"U+4E2D, low byte hyphen", "\xE4\xB8\xAD"},
      {"U+2027, low byte apostrophe", "\xE2\x80\xA7"},
      {"U+FF3F, low byte underscore", "\xEF\xBC\xBF"},
      {"U+1F600, four bytes, low byte zero", "\xF0\x9F\x98\x80"},
      {"U+10029, low byte parenthesis", "\xF0\x90\x80\xA9"},
      {"a byte that is no UTF-8", "\xFF"},
      {"a control character", "\x07"},
  };
  W->eTag_Title->setText("%S");
  std::vector<std::string> args = {"-c",
                                   "import sys\nfrom mutagen.id3 import ID3\n"
                                   "for f in sys.argv[1:]: print(ascii(ID3(f)['TIT2'].text[0]))\n"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Name);
    const std::string title = "Ichi" + c.Middle + "ban";
    // The lone byte FF is not valid UTF-8, so Qt turns it into a single replacement character,
    // which is then treated like the others.
    W->xlvTracks->topLevelItem(0)->setText(0, QString::fromUtf8(title.data(), int(title.size())));
    // The click is what cleans the captions, so it has to come before the tag is written. Boxes it
    // may raise are not the subject here and are cleared.
    QTest::mouseClick(W->tbQuillet, Qt::LeftButton);
    EXPECT_FALSE(W->Busy());
    Ui.ClearCalls();
    EXPECT_EQ(W->xlvTracks->topLevelItem(0)->text(0).toStdString(), "Ichi_ban");
    const std::string file = Folder + "/case" + std::to_string(i) + ".mp3";
    WriteAll(file, Audio);
    ASSERT_TRUE(W->WriteID3Tag(1, Reg, file));
    const std::string all = ReadAll(file);
    ASSERT_EQ(all.size(), Audio.size() + 128);
    // "Ichi_ban" takes 8 bytes and 22 zeros fill the field to 30. Comparing the whole field also
    // shows that nothing follows the text.
    EXPECT_EQ(all.substr(Audio.size() + 3, 30), std::string("Ichi_ban") + std::string(22, '\0'));
    args.push_back(file);
  }
  std::string out;
  ASSERT_TRUE(fixtures::RunTool("/usr/bin/python3", args, Folder, &out));
  std::string want;
  // The reader prints each title with ascii(), which adds the quotes and would show any character
  // beyond ASCII as an escape.
  for (size_t i = 0; i < std::size(cases); ++i) want += "'Ichi_ban'\n";
  EXPECT_EQ(out, want);
}

TEST_F(WriteTagTest, AFileThatCannotBeWrittenGivesTheBox) {
  // The folders do not exist, so the file cannot be opened. The last check makes sure that the
  // attempt did not create it.
  const std::string missing = Folder + "/no/such/file.mp3";
  EXPECT_FALSE(W->WriteID3Tag(1, Reg, missing));
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Text, "Unable to Append ID3 Tag to '" + missing + "'.");
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
