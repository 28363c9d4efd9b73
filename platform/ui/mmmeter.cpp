#include "platform/ui/mmmeter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/rtl/dispatcher.h"
#include "platform/ui/mmlevel.h"

namespace {

// The angle in degrees of a point of the scale: -45 at MinDB, +45 at 0 dB.
double AngleOfDB(double DB) { return -45.0 + 90.0 * (DB - TMMMeter::MinDB) / -TMMMeter::MinDB; }

}  // namespace

TMMMeter::TMMMeter(QWidget* Parent) : QWidget(Parent) {
  setObjectName("MMMeter");
  setMinimumSize(40, 30);
}

void TMMMeter::RefreshPCMData(const void* Data) {
  ASSERT_UI_THREAD();
  double l = 0, r = 0;
  PCMRMSLevels(FFormat, Data, FrameSize(), l, r);
  FValue = LevelToDB(std::max(l, r), MinDB);
  update();
}

void TMMMeter::ResetData() {
  ASSERT_UI_THREAD();
  FValue = MinDB;
  update();
}

double TMMMeter::NeedleAngle() const { return AngleOfDB(FValue); }

void TMMMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(250, 240, 200));
  const QPointF pivot(width() / 2.0, height() - 4.0);
  const double radius = std::min(width() / 2.0, height() - 8.0);
  // The scale: dark up to -6 dB, red above.
  for (int db = static_cast<int>(MinDB); db <= 0; db += 5) {
    const double a = AngleOfDB(db) * M_PI / 180.0;
    const QPointF dir(std::sin(a), -std::cos(a));
    p.setPen(QPen(db > -6 ? Qt::red : Qt::black, 1));
    p.drawLine(pivot + dir * radius * 0.85, pivot + dir * radius);
  }
  const double a = NeedleAngle() * M_PI / 180.0;
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(pivot, pivot + QPointF(std::sin(a), -std::cos(a)) * radius * 0.95);
}
