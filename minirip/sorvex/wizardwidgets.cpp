/*
 * Draws the wizard's pictures in code and builds its common labels, headings and buttons at fixed
 * pixel places. Every widget made here gets a parent, which then owns and deletes it, so callers
 * keep plain pointers. The pictures start from a transparent canvas and leave as pixmaps or icons.
 */
#include "minirip/sorvex/wizardwidgets.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWidget>

#include "minirip/sorvex/steuer.h"

namespace sorvex {

namespace {

// A new pixmap has undefined content, so it is cleared before anything is painted.
QPixmap Canvas(int Size) {
  QPixmap pm(Size, Size);
  pm.fill(Qt::transparent);
  return pm;
}

}  // namespace

void SetUpWizardWindow(QWidget* Form, const char* Name) {
  Form->setObjectName(QString::fromLatin1(Name));
  Form->setWindowTitle(QString::fromLatin1(kCaption));
  Form->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The twips include title and border, which are taken off for the client area: 322 - 6 = 316 by
  // 251 - 30 = 221 pixels.
  Form->setFixedSize(Tw(4830) - 6, Tw(3765) - 30);
}

QLabel* TextLabel(QWidget* Parent, const QString& Text, int X, int Y, int W, int H) {
  auto* l = new QLabel(Text, Parent);
  // Text that looks like markup is shown as it stands.
  l->setTextFormat(Qt::PlainText);
  l->setGeometry(X, Y, W, H);
  return l;
}

void StepHeading(QWidget* Parent, const char* Number, const char* Title) {
  QLabel* number = TextLabel(Parent, QString::fromLatin1(Number), 52, 6, 40, 40);
  QFont big = number->font();
  big.setPointSizeF(24);
  big.setBold(true);
  number->setFont(big);
  QLabel* title = TextLabel(Parent, QString::fromLatin1(Title), 96, 14, 216, 28);
  QFont f = title->font();
  f.setPointSizeF(13.5);
  title->setFont(f);
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, kGreen);
  title->setPalette(pal);
}

QLabel* StepPicture(QWidget* Parent) {
  QPixmap pm = Canvas(40);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(200, 200, 215));
  p.setPen(QColor(90, 90, 110));
  p.drawEllipse(2, 2, 36, 36);
  p.setBrush(Qt::white);
  p.drawEllipse(15, 15, 10, 10);
  p.setPen(QPen(kGreen, 3));
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one starts at
  // 30 degrees and spans 120.
  p.drawArc(7, 7, 26, 26, 30 * 16, 120 * 16);
  // Painting ends before the label takes the pixmap.
  p.end();
  auto* l = new QLabel(Parent);
  l->setPixmap(pm);
  l->setGeometry(8, 6, 40, 40);
  return l;
}

QToolButton* PictureButton(QWidget* Parent, const char* Name, const QIcon& Picture,
                           const char* ToolTip, int X, int Y) {
  auto* b = Named(new QToolButton(Parent), Name);
  b->setIcon(Picture);
  b->setIconSize(QSize(24, 24));
  b->setToolTip(QString::fromLatin1(ToolTip));
  b->setGeometry(X, Y, 36, 36);
  return b;
}

// True gives a filled arrow to the right, false the refresh sign. Each branch leaves its outline
// in path, which the shared lines at the end close and fill.
QIcon ArrowPicture(bool Right) {
  QPixmap pm = Canvas(24);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  QPainterPath path;
  if (Right) {
    path.moveTo(4, 8);
    path.lineTo(12, 8);
    path.lineTo(12, 3);
    path.lineTo(21, 12);
    path.lineTo(12, 21);
    path.lineTo(12, 16);
    path.lineTo(4, 16);
  } else {
    // Two arrows in a circle: refresh.
    p.setPen(QPen(kGreen, 3));
    p.setBrush(Qt::NoBrush);
    // From 60 degrees over 270, leaving a gap of 90. The arrowhead below sits at the arc's start,
    // near (16, 5).
    p.drawArc(4, 4, 16, 16, 60 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    path.moveTo(13, 1);
    path.lineTo(20, 5);
    path.lineTo(13, 9);
  }
  path.closeSubpath();
  p.drawPath(path);
  return QIcon(pm);
}

QIcon TickPicture(bool Ticked) {
  QPixmap pm = Canvas(24);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 2));
  p.setBrush(Qt::white);
  p.drawRect(4, 4, 16, 16);
  if (Ticked) {
    p.setPen(QPen(kGreen, 3));
    // The tick is two strokes that meet at (11, 16); the second one runs past the top right of the
    // inner box.
    p.drawLine(7, 12, 11, 16);
    p.drawLine(11, 16, 18, 7);
  }
  return QIcon(pm);
}

QIcon DiscPicture() {
  QPixmap pm = Canvas(24);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(200, 200, 215));
  p.setPen(QColor(90, 90, 110));
  p.drawEllipse(2, 2, 20, 20);
  p.setBrush(Qt::white);
  p.drawEllipse(9, 9, 6, 6);
  return QIcon(pm);
}

}  // namespace sorvex
