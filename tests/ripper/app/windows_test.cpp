// The small windows, built with real widgets on the offscreen platform: their texts and
// names, their keys and buttons, and a picture of each under the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "platform/ui/userinterface.h"
#include "ripper/app/about2.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/choice.h"
#include "ripper/app/legend.h"
#include "ripper/app/settings.h"
#include "ripper/app/splash.h"
#include "ripper/app/totd.h"
#include "ripper/app/versinfo.h"
#include "tests/support/grabs.h"
#include "tests/support/modal.h"
#include "tests/support/tempdir.h"

namespace {

// A settings store of its own, already holding the defaults, and a scripted interface.
class TSettingsHome {
 public:
  TSettingsHome() {
    setenv("QUILLET_REGISTRY_FILE", (FDir / "registry.reg").c_str(), 1);
    ui::SetUserInterface(&Ui);
    TQuillet_Reg r;
    LoadSettings(r);
    Ui.ClearCalls();
  }
  ~TSettingsHome() {
    ui::SetUserInterface(nullptr);
    unsetenv("QUILLET_REGISTRY_FILE");
  }
  template <typename F>
  void Change(F Body) {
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

  ui::TScriptedUserInterface Ui;

 private:
  testsupport::TTempDir FDir;
};

template <typename T>
T* Named(QWidget* W, const char* Name) {
  T* child = W->findChild<T*>(Name);
  EXPECT_NE(child, nullptr) << Name;
  return child;
}

// ---------------------------------------------------------------------------------------
// TFChoice

TEST(ChoiceWindowTest, ShowsTheLinesWithTheFirstSelected) {
  TFChoice w;
  EXPECT_EQ(w.objectName(), "FChoice");
  EXPECT_EQ(w.windowTitle(), "FChoice");
  EXPECT_EQ(w.size(), QSize(348, 260));
  for (const char* n : {"Panel1", "Panel2", "Panel3", "Panel4"}) Named<QFrame>(&w, n);
  EXPECT_EQ(Named<QLabel>(&w, "lPrompt"), w.lPrompt);
  EXPECT_EQ(Named<QListWidget>(&w, "lbChoices"), w.lbChoices);
  EXPECT_EQ(Named<QPushButton>(&w, "gbAccept")->text(), "&Accept");
  EXPECT_EQ(Named<QPushButton>(&w, "gbCancel")->text(), "&Cancel");

  WhenShown(&w, [&] {
    EXPECT_EQ(w.windowTitle(), "CDDB Fuzzy Match");
    EXPECT_EQ(w.lPrompt->text(), "Choose <b>one</b>");
    EXPECT_EQ(w.lPrompt->textFormat(), Qt::PlainText);
    ASSERT_EQ(w.lbChoices->count(), 3);
    EXPECT_EQ(w.lbChoices->item(1)->text(), "rock 2 / Two");
    EXPECT_EQ(w.lbChoices->currentRow(), 0);
    testsupport::SaveGrab(&w, "choice");
    w.gbAccept->click();
  });
  std::string chosen = "stale";
  EXPECT_EQ(w.Choose("CDDB Fuzzy Match", "Choose <b>one</b>",
                     {"rock 1 / One", "rock 2 / Two", "rock 3 / Three"}, 0, chosen),
            0);
  EXPECT_EQ(chosen, "rock 1 / One");
}

TEST(ChoiceWindowTest, AcceptAndCancelByButtonKeyAndDoubleClick) {
  enum TWay { Accept, Cancel, Enter, Escape, DoubleClick };
  const struct {
    const char* Name;
    TWay Way;
    int Row;
    int Index;
    const char* Chosen;
  } cases[] = {
      {"accept the selected line", Accept, 2, 2, "c"},
      {"cancel with a line selected", Cancel, 1, -1, ""},
      {"enter accepts", Enter, 1, 1, "b"},
      {"escape cancels", Escape, 2, -1, ""},
      {"double click on a line", DoubleClick, 2, 2, "c"},
  };
  TFChoice w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WhenShown(&w, [&] {
      w.lbChoices->setCurrentRow(c.Row);
      switch (c.Way) {
        case Accept:
          w.gbAccept->click();
          break;
        case Cancel:
          w.gbCancel->click();
          break;
        case Enter:
          QTest::keyClick(w.lbChoices, Qt::Key_Return);
          break;
        case Escape:
          QTest::keyClick(w.lbChoices, Qt::Key_Escape);
          break;
        case DoubleClick: {
          const QRect r = w.lbChoices->visualItemRect(w.lbChoices->item(c.Row));
          QTest::mouseClick(w.lbChoices->viewport(), Qt::LeftButton, {}, r.center());
          QTest::mouseDClick(w.lbChoices->viewport(), Qt::LeftButton, {}, r.center());
          break;
        }
      }
    });
    std::string chosen = "stale";
    EXPECT_EQ(w.Choose("C", "P", {"a", "b", "c"}, 0, chosen), c.Index);
    EXPECT_EQ(chosen, c.Chosen);
  }
}

TEST(ChoiceWindowTest, EmptyListGivesNothing) {
  TFChoice w;
  WhenShown(&w, [&] { w.gbAccept->click(); });
  std::string chosen = "stale";
  EXPECT_EQ(w.Choose("C", "P", {}, 0, chosen), -1);
  EXPECT_EQ(chosen, "");
}

TEST(ChoiceWindowTest, TopZeroCentresAnyOtherTopPlacesTheTopEdge) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  TFChoice w;
  for (int top : {0, 100}) {
    SCOPED_TRACE(top);
    QRect placed;
    WhenShown(&w, [&] {
      placed = w.frameGeometry();
      w.gbCancel->click();
    });
    std::string chosen;
    w.Choose("C", "P", {"a"}, top, chosen);
    EXPECT_EQ(placed.left(), screen.left() + (screen.width() - placed.width()) / 2);
    EXPECT_EQ(placed.top(),
              top == 0 ? screen.top() + (screen.height() - placed.height()) / 2 : 100);
  }
}

TEST(ChoiceWindowTest, ServesTheSeamsChoose) {
  TFChoice w;
  ui::TQtUserInterface qt;
  qt.SetChooser(ChoiceWindowChooser(w));
  ui::SetUserInterface(&qt);
  WhenShown(&w, [&] {
    EXPECT_EQ(w.windowTitle(), "CDBB Server");
    EXPECT_EQ(w.lPrompt->text(), "Choose a Server");
    w.lbChoices->setCurrentRow(1);
    w.gbAccept->click();
  });
  EXPECT_EQ(ui::UserInterface().Choose("CDBB Server", "Choose a Server", {"x:888", "y:8880"}), 1);
  ui::SetUserInterface(nullptr);
}

// ---------------------------------------------------------------------------------------
// TFSplash

TEST(SplashWindowTest, ClosesOnlyAfterItsTimeEvenWhenThePictureIsClicked) {
  TFSplash w(100);
  EXPECT_EQ(w.objectName(), "FSplash");
  EXPECT_EQ(w.size(), QSize(330, 241));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(Named<QLabel>(&w, "Image1")->pixmap().size(), QSize(320, 231));
  Named<QFrame>(&w, "Panel1");
  EXPECT_EQ(w.Timer1->interval(), 100);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  testsupport::SaveGrab(&w, "splash");

  bool canClose = true;
  w.FormCloseQuery(canClose);
  EXPECT_FALSE(canClose);
  QTest::mouseClick(w.Image1, Qt::LeftButton);
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(!w.Timer1->isActive(), 5000);
  w.FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(w.close());
}

TEST(SplashWindowTest, AClickHidesTheAutoCreatedInstance) {
  TFSplash shown(10000), hidden(10000);
  FSplash = &hidden;
  hidden.show();
  QTest::mouseClick(shown.Image1, Qt::LeftButton);
  EXPECT_FALSE(hidden.isVisible());
  EXPECT_TRUE(shown.Timer1->isActive());
  FSplash = nullptr;
}

// ---------------------------------------------------------------------------------------
// TFLegend

TEST(LegendWindowTest, ListsTheMaskCodes) {
  TFLegend w;
  EXPECT_EQ(w.objectName(), "FLegend");
  EXPECT_EQ(w.windowTitle(), "Filename Mask");
  EXPECT_EQ(w.size(), QSize(246, 306));
  EXPECT_EQ(Named<QLabel>(&w, "Label5")->text(), "Legend");
  Named<QFrame>(&w, "Panel1");
  Named<QFrame>(&w, "Panel7");
  EXPECT_EQ(Named<QGroupBox>(&w, "gbSaving_Descr")->title(), "Description");
  QTreeWidget* list = Named<QTreeWidget>(&w, "ListView2");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->headerItem()->text(0), "Key");
  EXPECT_EQ(list->headerItem()->text(1), "Value");
  EXPECT_EQ(list->columnWidth(0), 40);
  EXPECT_EQ(list->columnWidth(1), 100);
  EXPECT_FALSE(list->header()->sectionsClickable());
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  const char* const rows[][2] = {{"%O", "Output Dir"}, {"%Z", "Zero Filled Track"},
                                 {"%T", "Track #"},    {"%A", "Artist"},
                                 {"%S", "Song Title"}, {"%L", "Album Title"}};
  ASSERT_EQ(list->topLevelItemCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list->topLevelItem(i)->text(0), rows[i][0]);
    EXPECT_EQ(list->topLevelItem(i)->text(1), rows[i][1]);
  }
  QLabel* desc = Named<QLabel>(&w, "lDesc");
  EXPECT_TRUE(desc->wordWrap());
  EXPECT_EQ(desc->textFormat(), Qt::PlainText);

  // The main window sets the caption and the description, then shows it without waiting.
  w.setWindowTitle("Filemask Legend");
  w.lDesc->setText("Use the codes below to build the name of each finished track.");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_FALSE(w.isModal());
  testsupport::SaveGrab(&w, "legend");
}

// ---------------------------------------------------------------------------------------
// TFTotd

const char* const kTips[] = {
    "Check out MP3 Quillet! Digital's homepage for updates and new versions. ",
    "You can drop and drop WAV files from Windows Explorer on to the main window. MP3 Quillet! "
    "Digital will then \"Finish-Up\", by encoding, tagging and rename them, all in one easy step.",
    "After highlighting a track, you can press F2 to rename it.",
    "You can right-click a track and get a popup menu.",
    "You can press the spacebar to select and deselect a track.",
    "MP3 Quillet! Digital demands a lot of time from your computer, it's best just to let it be "
    "until the quilling is done.",
    "Make sure your screen-saver is disabled when running MP3 Quillet! Digital",
};

TEST(TipsWindowTest, HoldsTheTipsAndItsControls) {
  TSettingsHome home;
  TFTotd w;
  EXPECT_EQ(w.objectName(), "FTotd");
  EXPECT_EQ(w.windowTitle(), "Tip of the Day");
  EXPECT_EQ(w.size(), QSize(344, 266));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  for (const char* n : {"Panel1", "Shape1"}) Named<QFrame>(&w, n);
  Named<QLabel>(&w, "Image1");
  EXPECT_EQ(Named<QLabel>(&w, "Label1")->text(), "Did you know...");
  QPlainTextEdit* memo = Named<QPlainTextEdit>(&w, "Memo1");
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_FALSE(memo->isEnabled());
  QListWidget* tips = Named<QListWidget>(&w, "ListBox1");
  EXPECT_TRUE(tips->isHidden());
  ASSERT_EQ(tips->count(), 7);
  EXPECT_EQ(tips->item(0)->text().toStdString(), std::string(kTips[0]) + kHomePage);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(tips->item(i)->text().toStdString(), kTips[i]);
  QCheckBox* show = Named<QCheckBox>(&w, "cbShow_Tips");
  EXPECT_EQ(show->text(), "&Show Tips on StartUp");
  EXPECT_TRUE(show->isChecked());
  EXPECT_EQ(Named<QPushButton>(&w, "gbNext_Tip")->text(), "&Next Tip");
  EXPECT_EQ(Named<QPushButton>(&w, "gbClose")->text(), "&Close");

  WhenShown(&w, [&] {
    EXPECT_EQ(w.Memo1->toPlainText(), tips->item(0)->text());
    testsupport::SaveGrab(&w, "totd");
    QTest::keyClick(&w, Qt::Key_Escape);  // no cancel: the window stays
    EXPECT_TRUE(w.isVisible());
    w.gbClose->click();
  });
  w.Execute();
}

TEST(TipsWindowTest, StartsAfterTheTipShownLast) {
  TSettingsHome home;
  const struct {
    int32_t LastTip;
    int32_t First;
  } cases[] = {{-1, 0}, {0, 1}, {6, 0}, {3, 4}, {99, 0}, {-5, 0}};
  TFTotd w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.LastTip);
    home.Change([&](TQuillet_Reg& r) { r.Last_Tip = c.LastTip; });
    int32_t shown = -2;
    QString text;
    WhenShown(&w, [&] {
      shown = w.TipIndex();
      text = w.Memo1->toPlainText();
      w.gbClose->click();
    });
    w.Execute();
    EXPECT_EQ(shown, c.First);
    EXPECT_EQ(text, w.ListBox1->item(c.First)->text());
    EXPECT_EQ(home.Load().Last_Tip, c.First);
  }
  EXPECT_TRUE(home.Ui.Calls().empty());
}

TEST(TipsWindowTest, NextWrapsAndCloseStoresTheTipReached) {
  TSettingsHome home;
  TFTotd w;
  std::vector<int32_t> seen;
  WhenShown(&w, [&] {
    for (int i = 0; i < 8; ++i) {
      seen.push_back(w.TipIndex());
      w.gbNext_Tip->click();
    }
    // at tip 1 after wrapping; two more reach tip 3
    w.gbNext_Tip->click();
    w.gbNext_Tip->click();
    seen.push_back(w.TipIndex());
    w.gbClose->click();
  });
  w.Execute();
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 0, 3}));
  EXPECT_EQ(home.Load().Last_Tip, 3);

  int32_t first = -2;
  WhenShown(&w, [&] {
    first = w.TipIndex();
    w.gbClose->click();
  });
  w.Execute();
  EXPECT_EQ(first, 4);
}

TEST(TipsWindowTest, TheShowTipsChoiceIsKeptAcrossRuns) {
  TSettingsHome home;
  {
    TFTotd w;
    WhenShown(&w, [&] {
      EXPECT_TRUE(w.cbShow_Tips->isChecked());
      w.cbShow_Tips->click();
      w.gbClose->click();
    });
    w.Execute();
  }
  EXPECT_FALSE(home.Load().Show_Tips);
  // A later run opens the tips from its menu: the box shows the stored choice, and closing
  // keeps it.
  TFTotd later;
  bool checked = true;
  WhenShown(&later, [&] {
    checked = later.cbShow_Tips->isChecked();
    later.gbClose->click();
  });
  later.Execute();
  EXPECT_FALSE(checked);
  EXPECT_FALSE(home.Load().Show_Tips);
}

// ---------------------------------------------------------------------------------------
// TFAbout

TEST(AboutWindowTest, ShowsTheVersionTheNoticeAndTheCounters) {
  TSettingsHome home;
  home.Change([](TQuillet_Reg& r) {
    r.Stats_Launched = 17;
    r.Stats_Tracks = 120;
    r.Stats_Time = 90061;
  });
  TFAbout w;
  w.CurrentYear = [] { return 2031; };
  EXPECT_EQ(w.objectName(), "FAbout");
  EXPECT_EQ(w.windowTitle(), "About MP3 Quillet!");
  EXPECT_EQ(w.size(), QSize(481, 272));
  EXPECT_EQ(Named<QLabel>(&w, "Image1")->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(Named<QLabel>(&w, "Label1")->text(), "MP3 Quillet! Digital");
  Named<QLabel>(&w, "lVersion");
  Named<QLabel>(&w, "lCopyright");
  QPushButton* accept = Named<QPushButton>(&w, "Button1");
  EXPECT_EQ(accept->text(), "&Accept");
  EXPECT_TRUE(accept->isDefault());
  EXPECT_EQ(Named<QPushButton>(&w, "Button3")->text(), "&Web Site...");
  Named<QStatusBar>(&w, "StatusBar1");

  WhenShown(&w, [&] {
    ASSERT_FALSE(GetOwnFileVersion().empty());
    EXPECT_EQ(w.lVersion->text().toStdString(), "Version: " + GetOwnFileVersion());
    EXPECT_EQ(w.lCopyright->text(), "Copyright © 1999-2031 Morvane Software");
    EXPECT_EQ(w.Panels[0]->text(), "# Times Launched: 17");
    EXPECT_EQ(w.Panels[1]->text(), "# Tracks Quilled: 120");
    EXPECT_EQ(w.Panels[2]->text(), "Total Tracks: 1 days, 1 hrs, 1 min");
    EXPECT_EQ(w.Panels[0]->minimumWidth(), 150);
    EXPECT_EQ(w.Panels[1]->minimumWidth(), 150);
    EXPECT_EQ(w.Panels[2]->minimumWidth(), 50);
    testsupport::SaveGrab(&w, "about");
    w.Button1->click();
  });
  w.exec();
  EXPECT_FALSE(w.isVisible());
}

TEST(AboutWindowTest, TimeSplitsIntoDaysHoursAndMinutes) {
  TSettingsHome home;
  const struct {
    int32_t Seconds;
    const char* Text;
  } cases[] = {{90061, "Total Tracks: 1 days, 1 hrs, 1 min"},
               {0, "Total Tracks: 0 days, 0 hrs, 0 min"},
               {86399, "Total Tracks: 0 days, 23 hrs, 59 min"},
               {-61, "Total Tracks: 0 days, 0 hrs, -1 min"}};
  TFAbout w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Seconds);
    home.Change([&](TQuillet_Reg& r) { r.Stats_Time = c.Seconds; });
    QString text;
    WhenShown(&w, [&] {
      text = w.Panels[2]->text();
      QTest::keyClick(&w, Qt::Key_Escape);
    });
    w.exec();
    EXPECT_EQ(text, c.Text);
  }
}

TEST(AboutWindowTest, WebSiteOpensThroughTheLauncher) {
  TSettingsHome home;
  ui::TRecordingLauncher launcher;
  ui::SetLauncher(&launcher);
  TFAbout w;
  w.Button3->click();
  launcher.Result = false;
  w.Button3->click();
  ASSERT_EQ(launcher.Launches().size(), 2u);
  EXPECT_TRUE(launcher.Launches()[0].Document);
  EXPECT_EQ(launcher.Launches()[0].Target, kHomePage);
  ASSERT_EQ(home.Ui.Calls().size(), 1u);
  EXPECT_EQ(home.Ui.Calls()[0].Text, std::string("Unable to launch: '") + kHomePage + "'");
  ui::SetLauncher(nullptr);
}

}  // namespace
