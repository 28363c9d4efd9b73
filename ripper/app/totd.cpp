/*
 * Shows one tip at a time in a modal dialog and keeps its place in the settings between runs.
 * Execute loads the last index and the check box state, steps to the next tip and blocks in exec,
 * during which the button handlers run. Close stores the index, and once exec returns Execute
 * stores the check box. Both saves load a fresh record first, because SaveSettings writes the
 * whole record and an older copy would undo the other's change.
 */
#include "ripper/app/totd.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/settings.h"

namespace {

// A light bulb, drawn rather than stored.
QPixmap BulbPicture() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(Qt::darkGray, 1.5));
  g.setBrush(QColor(255, 230, 90));
  g.drawEllipse(QRectF(7, 2, 18, 18));
  g.setBrush(Qt::lightGray);
  g.drawRect(QRectF(12, 20, 8, 8));
  g.drawLine(QPointF(12, 24), QPointF(20, 24));
  return p;
}

// Reports a settings failure the way an event handler's exception reaches the user.
template <typename F>
void Guarded(F Body) {
  // Catching here lets the caller go on: Execute still shows a tip after a settings failure, and
  // gbCloseClick still reaches accept.
  try {
    Body();
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

}  // namespace

TFTotd::TFTotd(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FTotd");
  setWindowTitle("Tip of the Day");
  // CustomizeWindowHint drops the default title-bar buttons and just the title is asked back, so
  // no close button is requested beside gbClose, whose handler stores the index.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setFixedSize(344, 266);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setGeometry(8, 8, 328, 210);
  // Qt stacks siblings in creation order: made after Image1, Label1 or Memo1, this white sheet
  // would cover them.
  Shape1 = new QFrame(Panel1);
  Shape1->setObjectName("Shape1");
  Shape1->setAutoFillBackground(true);
  QPalette white = Shape1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Shape1->setPalette(white);
  Shape1->setGeometry(2, 2, 324, 206);
  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setPixmap(BulbPicture());
  Image1->setGeometry(12, 12, 32, 32);
  Label1 = new QLabel("Did you know...", Panel1);
  Label1->setObjectName("Label1");
  QFont big = Label1->font();
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  Label1->setFont(big);
  Label1->setGeometry(56, 14, 260, 28);

  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setEnabled(false);
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setGeometry(56, 52, 260, 148);
  QPalette memo = Memo1->palette();
  memo.setColor(QPalette::Base, Qt::white);
  // Memo1 is disabled, so without this its text would take the usual gray of the Disabled group.
  memo.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
  Memo1->setPalette(memo);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->hide();
  // The hidden list is the store of the tips. Last_Tip is a row number in it, so inserting or
  // reordering tips shifts where a user resumes, while appending does not.
  ListBox1->addItems({
      QString("Check out MP3 Quillet! Digital's homepage for updates and new versions. ") +
          kHomePage,
      "You can drop and drop WAV files from Windows Explorer on to the main window. MP3 "
      "Quillet! Digital will then \"Finish-Up\", by encoding, tagging and rename them, all in "
      "one easy step.",
      "After highlighting a track, you can press F2 to rename it.",
      "You can right-click a track and get a popup menu.",
      "You can press the spacebar to select and deselect a track.",
      "MP3 Quillet! Digital demands a lot of time from your computer, it's best just to let it "
      "be until the quilling is done.",
      "Make sure your screen-saver is disabled when running MP3 Quillet! Digital",
  });

  cbShow_Tips = new QCheckBox("&Show Tips on StartUp", this);
  cbShow_Tips->setObjectName("cbShow_Tips");
  cbShow_Tips->setChecked(true);
  cbShow_Tips->setGeometry(8, 230, 150, 24);
  gbNext_Tip = new QPushButton("&Next Tip", this);
  gbNext_Tip->setObjectName("gbNext_Tip");
  gbNext_Tip->setGeometry(168, 228, 80, 28);
  gbClose = new QPushButton("&Close", this);
  gbClose->setObjectName("gbClose");
  gbClose->setGeometry(256, 228, 80, 28);
  gbClose->setDefault(true);

  connect(gbNext_Tip, &QPushButton::clicked, this, [this] { gbNext_TipClick(); });
  connect(gbClose, &QPushButton::clicked, this, [this] { gbCloseClick(); });
}

// QDialog would turn Escape into reject, ending exec without gbCloseClick and so without storing
// the index. Other keys go on to it, so Enter still presses the default button.
void TFTotd::keyPressEvent(QKeyEvent* Event) {
  // The window has no cancel: Escape does not close it.
  if (Event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(Event);
}

void TFTotd::ShowNextTip() {
  // The step comes before the range test, so the start value -1 gives tip 0. With 7 tips, a stored
  // 6 becomes 7 and wraps to 0.
  ++FTipIndex;
  if (FTipIndex >= ListBox1->count() || FTipIndex < 0) FTipIndex = 0;
  Memo1->setPlainText(ListBox1->item(FTipIndex)->text());
}

void TFTotd::Execute() {
  ASSERT_UI_THREAD();
  Guarded([this] {
    TQuillet_Reg reg;
    LoadSettings(reg);
    FTipIndex = reg.Last_Tip;
    // The box shows the stored choice, so that looking at the tips does not turn them on.
    cbShow_Tips->setChecked(reg.Show_Tips);
  });
  ShowNextTip();
  exec();
  Guarded([this] {
    TQuillet_Reg reg;
    LoadSettings(reg);
    reg.Show_Tips = cbShow_Tips->isChecked();
    SaveSettings(reg);
  });
}

void TFTotd::gbNext_TipClick() { ShowNextTip(); }

void TFTotd::gbCloseClick() {
  Guarded([this] {
    TQuillet_Reg reg;
    LoadSettings(reg);
    reg.Last_Tip = FTipIndex;
    SaveSettings(reg);
  });
  accept();
}
