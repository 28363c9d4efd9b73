// TFAbout: the version of the program and its usage counters, read afresh at each showing;
// the web-site button opens the maker's page.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QStatusBar;

class TFAbout : public QDialog {
 public:
  explicit TFAbout(QWidget* Parent = nullptr);

  QLabel* Image1;
  QLabel* Label1;
  QLabel* lVersion;
  QLabel* lCopyright;
  QPushButton* Button1;
  QPushButton* Button3;
  QStatusBar* StatusBar1;
  QLabel* Panels[3];  // the status bar's panels, 150, 150 and 50 wide

  // The year that ends the copyright notice; the calendar's by default.
  std::function<int()> CurrentYear;

  void FormShow();

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void FormKeyDown(QKeyEvent* Event);
  void Button1Click();
  void Button3Click();
};
