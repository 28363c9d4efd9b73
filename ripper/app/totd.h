// TFTotd: the tips of the day. Execute shows the tip after the one shown last and keeps,
// in the settings, the tip reached and whether tips come at start. UI thread.
#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TFTotd : public QDialog {
 public:
  explicit TFTotd(QWidget* Parent = nullptr);

  // Shows the tips modally, starting after the stored "LAST_TIP", and stores the choice of
  // the check box as "SHOW_TIPS" when the window has closed.
  void Execute();
  // The next tip, back to the first after the last (or from an index out of range).
  void ShowNextTip();

  int32_t TipIndex() const { return FTipIndex; }

  QFrame* Panel1;
  QFrame* Shape1;
  QLabel* Image1;
  QLabel* Label1;
  QPlainTextEdit* Memo1;
  QListWidget* ListBox1;
  QCheckBox* cbShow_Tips;
  QPushButton* gbNext_Tip;
  QPushButton* gbClose;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void gbNext_TipClick();
  void gbCloseClick();

  int32_t FTipIndex = -1;
};
