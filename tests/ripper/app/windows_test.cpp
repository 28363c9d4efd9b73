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
#include "ripper/app/choice.h"
#include "ripper/app/legend.h"
#include "ripper/app/splash.h"
#include "tests/support/grabs.h"

namespace {

// Runs Body once the modal window W is up (from its own event loop).
void WhenShown(QWidget* W, std::function<void()> Body) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [W, timer, Body] {
    if (!W->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    Body();
  });
  timer->start();
}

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

}  // namespace
