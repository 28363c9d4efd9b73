/*
 * Draws a splash picture in memory and shows it in a frameless window that refuses to close while
 * its timer runs. The constructor starts Timer1, Timer1Timer stops it, and closeEvent asks
 * FormCloseQuery, which takes the timer's active state as its one flag. A caller that is refused
 * has to ask again later, since nothing here closes the window when the time is up.
 */
#include "ripper/app/splash.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ripper/app/appinfo.h"

TFSplash* FSplash = nullptr;

namespace {

// The picture: the title on a dark blue ground, drawn rather than stored.
QPixmap SplashPicture() {
  QPixmap p(320, 231);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, 0, 231);
  ground.setColorAt(0, QColor(16, 32, 96));
  ground.setColorAt(1, QColor(4, 8, 32));
  g.fillRect(p.rect(), ground);
  g.setPen(QPen(QColor(240, 200, 60), 3));
  // Five steps: each stroke is 14 wide and starts where the last one ended but 8 higher, from
  // (24,190) up to (94,158).
  for (int i = 0; i < 5; ++i) g.drawLine(24 + i * 14, 190 - i * 8, 38 + i * 14, 190 - i * 8);
  QFont title = g.font();
  title.setPointSize(20);
  title.setBold(true);
  g.setFont(title);
  g.setPen(Qt::white);
  g.drawText(QRect(0, 60, 320, 40), Qt::AlignCenter, "MP3 Quillet!");
  title.setPointSize(12);
  g.setFont(title);
  g.drawText(QRect(0, 100, 320, 30), Qt::AlignCenter, "Digital");
  title.setPointSize(8);
  title.setBold(false);
  g.setFont(title);
  g.setPen(QColor(180, 190, 220));
  g.drawText(QRect(0, 200, 320, 20), Qt::AlignCenter, kMakerName);
  return p;
}

}  // namespace

TFSplash::TFSplash(int DurationMs, QWidget* Parent) : QWidget(Parent) {
  setObjectName("FSplash");
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  // The 320 x 231 picture plus 2 of frame line and 3 of inner margin on each side: 320 + 10 by 231
  // + 10. These sizes must change together.
  setFixedSize(330, 241);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);
  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setPixmap(SplashPicture());
  Image1->setAlignment(Qt::AlignCenter);
  // QLabel has no clicked signal, so eventFilter watches for the mouse release.
  Image1->installEventFilter(this);
  auto* inner = new QVBoxLayout(Panel1);
  inner->setContentsMargins(3, 3, 3, 3);
  inner->addWidget(Image1, 0, Qt::AlignCenter);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(Panel1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(DurationMs);
  Timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may end up to 5 % early
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
}

// Timer1 repeats, so without this stop it would stay active and FormCloseQuery would go on
// refusing.
void TFSplash::Timer1Timer() { Timer1->stop(); }

void TFSplash::FormCloseQuery(bool& CanClose) { CanClose = !Timer1->isActive(); }

void TFSplash::Image1Click() {
  if (FSplash) FSplash->hide();
}

void TFSplash::closeEvent(QCloseEvent* Event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose)
    Event->accept();
  else
    Event->ignore();
}

bool TFSplash::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Image1 && Event->type() == QEvent::MouseButtonRelease) Image1Click();
  return QWidget::eventFilter(Watched, Event);
}
