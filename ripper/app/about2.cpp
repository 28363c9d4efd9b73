#include "ripper/app/about2.h"

#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/settings.h"
#include "ripper/app/utils.h"
#include "ripper/app/versinfo.h"

namespace {

// The program's icon, drawn rather than stored: a disc with a quill.
QPixmap AboutPicture() {
  QPixmap p(32, 32);
  // A new pixmap's contents are undefined, so without this fill the corners outside the disc could
  // show stray pixels.
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(Qt::darkGray, 1));
  g.setBrush(QColor(200, 210, 230));
  // The one-pixel inset leaves room for the pen, which straddles the outline: the stroke covers
  // 0.5 to 31.5 of the 32 pixels.
  g.drawEllipse(QRectF(1, 1, 30, 30));
  g.setBrush(Qt::white);
  g.drawEllipse(QRectF(12, 12, 8, 8));
  g.setPen(QPen(QColor(120, 60, 20), 2.5));
  g.drawLine(QPointF(8, 26), QPointF(28, 4));
  return p;
}

}  // namespace

TFAbout::TFAbout(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FAbout");
  setWindowTitle("About MP3 Quillet!");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The fixed size is what allows absolute positions below; the status bar at 248, 24 high, ends
  // exactly at 272.
  setFixedSize(481, 272);
  CurrentYear = [] { return QDate::currentDate().year(); };

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(AboutPicture());
  Image1->setGeometry(16, 16, 32, 32);
  Label1 = new QLabel(kAppTitle, this);
  Label1->setObjectName("Label1");
  QFont title = Label1->font();
  title.setPointSize(title.pointSize() + 6);
  title.setBold(true);
  Label1->setFont(title);
  Label1->setGeometry(64, 14, 400, 34);
  lVersion = new QLabel(this);
  lVersion->setObjectName("lVersion");
  lVersion->setTextFormat(Qt::PlainText);
  lVersion->setGeometry(64, 60, 400, 20);
  lCopyright = new QLabel(this);
  lCopyright->setObjectName("lCopyright");
  lCopyright->setTextFormat(Qt::PlainText);
  lCopyright->setGeometry(64, 84, 400, 20);

  Button1 = new QPushButton("&Accept", this);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  Button1->setGeometry(280, 200, 90, 28);
  Button3 = new QPushButton("&Web Site...", this);
  Button3->setObjectName("Button3");
  Button3->setGeometry(376, 200, 90, 28);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, 248, 481, 24);
  const int widths[3] = {150, 150, 50};
  for (int i = 0; i < 3; ++i) {
    Panels[i] = new QLabel(StatusBar1);
    Panels[i]->setTextFormat(Qt::PlainText);
    Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panels[i]->setMinimumWidth(widths[i]);
    // Only the last panel stretches, so it takes the width the first two leave.
    StatusBar1->addWidget(Panels[i], i == 2 ? 1 : 0);
  }

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TFAbout::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, such as a restore after minimising; they do
  // not reread the settings.
  if (!Event->spontaneous()) FormShow();
}

void TFAbout::FormShow() {
  ASSERT_UI_THREAD();
  lVersion->setText(QString::fromStdString("Version: " + GetOwnFileVersion()));
  lCopyright->setText(QString("Copyright © 1999-%1 %2").arg(CurrentYear()).arg(kMakerName));
  // Declared outside the try block: if loading throws, the error is reported and the panels are
  // still filled from what reg holds.
  TQuillet_Reg reg;
  try {
    LoadSettings(reg);
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
  Panels[0]->setText(QString::fromStdString(Format("# Times Launched: %d", reg.Stats_Launched)));
  Panels[1]->setText(QString::fromStdString(Format("# Tracks Quilled: %d", reg.Stats_Tracks)));
  // The counter is in seconds and the remainder under a minute is dropped: 93784 gives 1 day, 2
  // hours and 3 minutes, leaving 4 seconds.
  const int32_t days = reg.Stats_Time / 86400;
  const int32_t hours = reg.Stats_Time % 86400 / 3600;
  const int32_t minutes = reg.Stats_Time % 86400 % 3600 / 60;
  Panels[2]->setText(QString::fromStdString(
      Format("Total Tracks: %d days, %d hrs, %d min", days, hours, minutes)));
  // The panel is narrower than its text at the window's fixed width.
  Panels[2]->setToolTip(Panels[2]->text());
}

void TFAbout::keyPressEvent(QKeyEvent* Event) { FormKeyDown(Event); }

void TFAbout::FormKeyDown(QKeyEvent* Event) {
  // Other keys must reach QDialog, which lets Enter press the default button.
  if (Event->key() == Qt::Key_Escape)
    close();
  else
    QDialog::keyPressEvent(Event);
}

// Closing a QDialog rejects it, so a caller of exec() gets no Accepted result from this button.
void TFAbout::Button1Click() { close(); }

void TFAbout::Button3Click() { LaunchFile(kHomePage); }
