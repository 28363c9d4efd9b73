// TFLegend: the codes of the file-name and tag masks. The main window sets the caption and
// the description (lDesc) before it shows the window without waiting.
#pragma once

#include <QDialog>

class QFrame;
class QGroupBox;
class QLabel;
class QTreeWidget;

class TFLegend : public QDialog {
 public:
  explicit TFLegend(QWidget* Parent = nullptr);

  QLabel* Label5;
  QFrame* Panel1;
  QTreeWidget* ListView2;
  QGroupBox* gbSaving_Descr;
  QFrame* Panel7;
  QLabel* lDesc;
};
