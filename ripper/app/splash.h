// TFSplash: the program's picture at start. It agrees to close only once its timer has
// fired, DurationMs after the window was made; a click on the picture does not shorten it.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

class TFSplash : public QWidget {
 public:
  explicit TFSplash(int DurationMs = 5000, QWidget* Parent = nullptr);

  // Whether the window may close now (the close query of the program's start).
  void FormCloseQuery(bool& CanClose);

  QFrame* Panel1;
  QLabel* Image1;
  QTimer* Timer1;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Timer1Timer();
  void Image1Click();
};

// The second, auto-created splash, which stays hidden; a click on the picture hides it.
extern TFSplash* FSplash;
