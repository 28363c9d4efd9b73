#include "platform/ui/mmlevel.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/rtl/dispatcher.h"

double LevelToDB(double Fraction, double Floor) {
  if (Fraction <= 0) return Floor;
  return std::max(20.0 * std::log10(Fraction), Floor);
}

TMMLevel::TMMLevel(QWidget* Parent) : QWidget(Parent) {
  setObjectName("MMLevel");
  setMinimumSize(40, 8);
}

double TMMLevel::LevelDB(int Channel) const { return LevelToDB(Level(Channel), MinDB); }

void TMMLevel::RefreshPCMData(const void* Data) {
  ASSERT_UI_THREAD();
  PCMPeakLevels(FFormat, Data, FrameSize(), FLevel[0], FLevel[1]);
  update();
}

void TMMLevel::ResetData() {
  ASSERT_UI_THREAD();
  FLevel[0] = FLevel[1] = 0;
  update();
}

void TMMLevel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const int channels = FFormat.nChannels == 2 ? 2 : 1;
  const int h = height() / channels;
  for (int ch = 0; ch < channels; ++ch) {
    const double frac = (LevelDB(ch) - MinDB) / -MinDB;  // 0 at the floor, 1 at full scale
    const int w = static_cast<int>(frac * width() + 0.5);
    const QRect bar(0, ch * h + 1, w, h - 2);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0.0, QColor(0, 160, 0));
    g.setColorAt(0.75, QColor(220, 220, 0));
    g.setColorAt(1.0, QColor(230, 0, 0));
    p.fillRect(bar, g);
  }
}
