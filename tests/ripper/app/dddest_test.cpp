// Drops sent as the drag-and-drop events a desktop delivers, to the window and to a child
// that would take dropped files as text (the main window's log is such a child).
#include "ripper/app/dddest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/support/grabs.h"
#include "tests/support/pump.h"

namespace {

// Drives a TDnDForm with synthetic Qt drag events and checks what its three callbacks report. The
// fixture builds a window with a text field, hooks the callbacks so that they append to one shared
// log, and Drag sends enter, move and drop to a chosen widget. Callbacks arrive after the drop, so
// a test pumps until the log has the expected length, or waits a short while when nothing should
// come, before it reads the log.
struct TLog {
  std::vector<std::string> Events;
  int Count = -1, X = -1, Y = -1;
};

// A window with an edit field, the drop target on it, and every event logged.
class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FForm.setObjectName("FMain");
    FForm.resize(300, 200);
    FEdit = new QPlainTextEdit(&FForm);
    FEdit->setGeometry(10, 100, 200, 24);
    FDrop = new TDnDForm(&FForm);
    FDrop->OnDnDStart = [this](TObject* Sender, int32_t Count, int32_t X, int32_t Y) {
      EXPECT_EQ(Sender, FDrop);
      FLog.Events.push_back("start");
      FLog.Count = Count;
      FLog.X = X;
      FLog.Y = Y;
    };
    // Item names go into the same list as "start" and "finish", so one comparison checks both
    // their order and their text.
    FDrop->OnDnDItem = [this](TObject*, const std::string& Item) { FLog.Events.push_back(Item); };
    FDrop->OnDnDFinish = [this](TObject*) { FLog.Events.push_back("finish"); };
    FDrop->SetActive(true);
    FForm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm));
  }
  void TearDown() override {
    // A test that frees the target itself sets FDrop to null, so that it is not freed twice here.
    if (FDrop) FDrop->Free();
  }

  static QMimeData* Files(const std::vector<std::string>& Paths,
                          const std::vector<QString>& Others = {}) {
    // The data has no parent, so the caller owns it, and it must live through Drag because the
    // events carry only the pointer.
    auto* m = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : Paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    // Parsed as written, not made from a path, so an https entry stays a URL that is no local
    // file.
    for (const auto& o : Others) urls << QUrl(o);
    m->setUrls(urls);
    return m;
  }

  // The desktop's side of a drag: enter, move, then drop when the window accepted. Gives
  // whether the drop was accepted; the log is looked at before the events are served.
  bool Drag(QWidget* Target, QPoint At, QMimeData* Data, bool* LoggedDuringDrop = nullptr) {
    QDragEnterEvent enter(At, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(At, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(At), Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
    // Written only when the drop was really sent; a drag refused earlier leaves the caller's
    // value.
    if (LoggedDuringDrop) *LoggedDuringDrop = !FLog.Events.empty();
    return drop.isAccepted();
  }

  QWidget FForm;
  QPlainTextEdit* FEdit = nullptr;
  TDnDForm* FDrop = nullptr;
  TLog FLog;
};

TEST_F(DropTargetTest, ThreeFilesGiveStartThreeItemsAndFinishAfterTheDrop) {
  std::unique_ptr<QMimeData> data(
      Files({"/music/TRACK01.WAV", "/music/b c.wav", "/x/Track 03.mp3"}));
  // Starts true, so the check below fails if the drag ends before the drop is sent.
  bool during = true;
  EXPECT_TRUE(Drag(&FForm, QPoint(40, 30), data.get(), &during));
  EXPECT_FALSE(during);  // nothing runs inside the drag
  ASSERT_TRUE(PumpUntil([&] { return FLog.Events.size() == 5; }, 5000));
  EXPECT_EQ(FLog.Events, (std::vector<std::string>{"start", "/music/TRACK01.WAV", "/music/b c.wav",
                                                   "/x/Track 03.mp3", "finish"}));
  EXPECT_EQ(FLog.Count, 3);
  EXPECT_EQ(FLog.X, 40);
  EXPECT_EQ(FLog.Y, 30);
  testsupport::SaveGrab(&FForm, "dddest");
}

TEST_F(DropTargetTest, StartAndFinishComeWithoutAnItemHandlerAndOnlyLocalFilesCount) {
  FDrop->OnDnDItem = nullptr;
  std::unique_ptr<QMimeData> data(Files({"/a.wav", "/b.wav"}, {"https://example.invalid/c.wav"}));
  EXPECT_TRUE(Drag(&FForm, QPoint(5, 5), data.get()));
  ASSERT_TRUE(PumpUntil([&] { return FLog.Events.size() == 2; }, 5000));
  EXPECT_EQ(FLog.Events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(FLog.Count, 2);
  EXPECT_EQ(GetDroppedFileCount(data.get()), 2);
  // The index is 0-based, and an index equal to the count gives an empty name. The https entry
  // stands third, yet index 2 does not reach it.
  EXPECT_EQ(GetDroppedFileName(data.get(), 1), "/b.wav");
  EXPECT_EQ(GetDroppedFileName(data.get(), 2), "");
}

TEST_F(DropTargetTest, DropsWithoutFilesAreLeftAlone) {
  for (auto* data : {Files({}, {"https://example.invalid/page"}), new QMimeData}) {
    std::unique_ptr<QMimeData> owned(data);
    // Only the plain QMimeData has no URLs, so the second round offers text while the first offers
    // a web address.
    if (!data->hasUrls()) data->setText("just text");
    EXPECT_FALSE(Drag(&FForm, QPoint(5, 5), data));
  }
  // Gives a callback posted by mistake the time to reach the log.
  QTest::qWait(20);
  EXPECT_TRUE(FLog.Events.empty());
}

TEST_F(DropTargetTest, InactiveTakesNoFilesAnywhereOnTheWindow) {
  FDrop->SetActive(false);
  EXPECT_FALSE(FForm.acceptDrops());
  std::unique_ptr<QMimeData> data(Files({"/a.wav"}));
  EXPECT_FALSE(Drag(&FForm, QPoint(5, 5), data.get()));
  // In a QPlainTextEdit the viewport gets the drag events. The edit could take URLs as text by
  // itself, so the inactive target has to refuse for children too.
  EXPECT_FALSE(Drag(FEdit->viewport(), QPoint(5, 5), data.get()));  // not even the log
  QTest::qWait(20);
  EXPECT_TRUE(FLog.Events.empty());
  EXPECT_EQ(FEdit->toPlainText(), "");

  FDrop->SetActive(true);
  EXPECT_TRUE(FForm.acceptDrops());
  EXPECT_TRUE(Drag(&FForm, QPoint(5, 5), data.get()));
  ASSERT_TRUE(PumpUntil([&] { return FLog.Events.size() == 3; }, 5000));
}

TEST_F(DropTargetTest, SettingActiveToItsValueDoesNothing) {
  // The window's own flag is left as it is when the value does not change.
  FForm.setAcceptDrops(false);
  // Already active since SetUp, so this is no change and the flag cleared by hand stays false.
  FDrop->SetActive(true);
  EXPECT_FALSE(FForm.acceptDrops());
  FDrop->SetActive(false);
  EXPECT_FALSE(FForm.acceptDrops());
  FForm.setAcceptDrops(true);
  // The second false in a row: the flag just set by hand has to survive it.
  FDrop->SetActive(false);
  EXPECT_TRUE(FForm.acceptDrops());
}

TEST_F(DropTargetTest, AFileDroppedOnAChildReachesTheTargetWhole) {
  const std::string longName = "/music/" + std::string(300, 'x') + ".wav";
  std::unique_ptr<QMimeData> data(Files({longName}));
  EXPECT_TRUE(Drag(FEdit->viewport(), QPoint(3, 4), data.get()));
  ASSERT_TRUE(PumpUntil([&] { return FLog.Events.size() == 3; }, 5000));
  EXPECT_EQ(FLog.Events[1], longName);
  // Positions are reported relative to the owner window, not to the widget that got the event.
  // Mapping from the viewport also takes in the edit's frame, which adding 10 and 100 would miss.
  const QPoint inWindow =
      FEdit->viewport()->mapTo(&FForm, QPoint(3, 4));  // the window's coordinates
  EXPECT_EQ(FLog.X, inWindow.x());
  EXPECT_EQ(FLog.Y, inWindow.y());
  EXPECT_EQ(FEdit->toPlainText(), "");
}

TEST_F(DropTargetTest, NoEventAfterTheTargetIsFreed) {
  std::unique_ptr<QMimeData> data(Files({"/a.wav"}));
  EXPECT_TRUE(Drag(&FForm, QPoint(5, 5), data.get()));
  // The drop is accepted but its callbacks are still pending, so freeing the target here must
  // cancel them.
  FDrop->Free();
  FDrop = nullptr;
  QTest::qWait(20);
  EXPECT_TRUE(FLog.Events.empty());
}

TEST(DropTargetOwnerTest, OnlyAWindowCanOwnIt) {
  QWidget window;
  QWidget child(&window);
  EXPECT_THROW({ TDnDForm d(&child); }, EInvalidCast);
  EXPECT_THROW({ TDnDForm d(nullptr); }, EInvalidCast);
  // A target outliving its window does not touch it.
  auto* w = new QWidget;
  TDnDForm* d = new TDnDForm(w);
  d->SetActive(true);
  delete w;
  EXPECT_FALSE(d->Active());
  // The window is gone, so this call may not reach for it; the target itself is still alive and is
  // released by hand.
  d->SetActive(true);
  d->Free();
}

}  // namespace
