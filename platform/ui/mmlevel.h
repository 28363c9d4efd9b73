// A level bar: the peak of each channel of the last frame, on a decibel scale. A bar
// shows both channels, one above the other, or only the left or the right one.
#pragma once

#include <QWidget>

#include "platform/ui/mmdisplay.h"

enum TMMChannel { chBoth, chLeft, chRight };

class TMMLevel : public QWidget, public TMMDisplay {
 public:
  explicit TMMLevel(QWidget* Parent = nullptr);

  TMMChannel Channel() const { return FChannel; }
  void SetChannel(TMMChannel Value);

  void RefreshPCMData(const void* Data) override;
  void ResetData() override;

  // The peak of the last frame, as a fraction of full scale (Channel 0 left, 1 right).
  double Level(int Channel) const { return FLevel[Channel == 1 ? 1 : 0]; }
  // The same in decibels of full scale, at least MinDB.
  double LevelDB(int Channel) const;
  // What the bar shows: the level of its channel (with both, the louder one).
  double Shown() const;

  // The lowest level the bar shows.
  static constexpr double MinDB = -60.0;

  QSize sizeHint() const override { return QSize(200, 24); }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  double FLevel[2] = {0, 0};
  TMMChannel FChannel = chBoth;
};

// Decibels of full scale of a fraction, at least Floor.
double LevelToDB(double Fraction, double Floor);
