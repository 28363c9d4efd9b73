// A needle meter: the loudness (root mean square) of the last frame, on a decibel scale
// from MinDB to 0 dB of full scale; the louder channel moves the needle.
#pragma once

#include <QWidget>

#include "platform/ui/mmdisplay.h"

class TMMMeter : public QWidget, public TMMDisplay {
 public:
  explicit TMMMeter(QWidget* Parent = nullptr);

  void RefreshPCMData(const void* Data) override;
  void ResetData() override;

  // The needle's value in decibels of full scale (MinDB when silent).
  double Value() const { return FValue; }
  // The needle's angle in degrees: -45 at MinDB, +45 at 0 dB.
  double NeedleAngle() const;

  static constexpr double MinDB = -40.0;

  QSize sizeHint() const override { return QSize(120, 80); }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  double FValue = MinDB;
};
