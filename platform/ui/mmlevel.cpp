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

void TMMLevel::SetChannel(TMMChannel Value) {
  FChannel = Value;
  update();
}

double TMMLevel::Shown() const {
  // A mono frame gives its one level to both channels.
  if (FChannel == chLeft) return FLevel[0];
  if (FChannel == chRight) return FLevel[1];
  return std::max(FLevel[0], FLevel[1]);
}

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
  const bool stereo = FFormat.nChannels == 2;
  // One row per channel drawn; a mono frame has its one channel in both.
  const int rows = FChannel == chBoth && stereo ? 2 : 1;
  const int h = height() / rows;
  for (int row = 0; row < rows; ++row) {
    const int ch = FChannel == chBoth ? row : FChannel == chRight && stereo ? 1 : 0;
    const double frac = (LevelDB(ch) - MinDB) / -MinDB;  // 0 at the floor, 1 at full
    const int w = static_cast<int>(frac * width() + 0.5);
    const QRect bar(0, row * h + 1, w, h - 2);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0.0, QColor(0, 160, 0));
    g.setColorAt(0.75, QColor(220, 220, 0));
    g.setColorAt(1.0, QColor(230, 0, 0));
    p.fillRect(bar, g);
  }
}
