#include "platform/ui/mmlevel.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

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
  // The channels drawn, one row each; a mono frame has its one channel in both.
  std::vector<int> rows;
  if (FChannel == chBoth) {
    rows = stereo ? std::vector<int>{0, 1} : std::vector<int>{0};
  } else {
    rows = {FChannel == chRight && stereo ? 1 : 0};
  }
  const int h = height() / static_cast<int>(rows.size());
  for (size_t row = 0; row < rows.size(); ++row) {
    const double frac = (LevelDB(rows[row]) - MinDB) / -MinDB;  // 0 at the floor, 1 at full
    const int w = static_cast<int>(frac * width() + 0.5);
    const QRect bar(0, static_cast<int>(row) * h + 1, w, h - 2);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0.0, QColor(0, 160, 0));
    g.setColorAt(0.75, QColor(220, 220, 0));
    g.setColorAt(1.0, QColor(230, 0, 0));
    p.fillRect(bar, g);
  }
}
