// The host's progress dialog on Qt widgets: a progress bar, the title, percentage and time
// texts of one variant, each reached by its control id (also its objectName), and a Cancel
// button. Cancel, Esc and the close button set the abort flag; the dialog stays open until
// the host closes it after the call. Boxes of the plug-in are owned by it.
#pragma once

#include <QDialog>
#include <map>

#include "platform/host/progressdialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace host {

class TQtProgressDialog : public QDialog, public TProgressDialog {
 public:
  explicit TQtProgressDialog(TVariant Variant, QWidget* Parent = nullptr);

  QProgressBar* Bar() const { return FBar; }
  QLabel* Label(int Id) const;
  QPushButton* CancelButton() const { return FCancel; }

  void reject() override;  // Esc: asks to abort, stays open

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void AddLabel(int Id, QLabel* Label);

  QProgressBar* FBar = nullptr;
  QPushButton* FCancel = nullptr;
  std::map<int, QLabel*> FLabels;
  TProgressBarState FBarState;
};

}  // namespace host
