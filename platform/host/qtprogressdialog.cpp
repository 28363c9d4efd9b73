/*
 * Shows a conversion's progress in real Qt widgets, driven by the messages a plug-in sends to
 * control ids. The constructor builds the chosen variant and registers a handler per control,
 * which copies the message into a label or the bar. Cancel, Escape and the close button just set
 * the abort flag, and the window stays until its owner hides it.
 */
#include "platform/host/qtprogressdialog.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/host/progressids.h"

namespace host {

TQtProgressDialog::TQtProgressDialog(TVariant Variant, QWidget* Parent) : QDialog(Parent) {
  const bool full = Variant == TVariant::Full;
  setWindowTitle("VELLOR");
  setObjectName(full ? "ProgressFull" : "ProgressCompact");
  auto* layout = new QVBoxLayout(this);

  auto* title = new QLabel(this);
  layout->addWidget(title);
  AddLabel(full ? idFullTitle : idCompactTitle, title);

  FBar = new QProgressBar(this);
  FBar->setObjectName(QString::number(full ? idFullProgress : idCompactProgress));
  FBar->setRange(0, 100);
  FBar->setValue(0);
  FBar->setTextVisible(false);
  layout->addWidget(FBar);
  // FBarState does the clamping, and the widget then copies it. The range goes first because
  // QProgressBar ignores a value outside its current range.
  FDialog.AddControl(full ? idFullProgress : idCompactProgress, [this](TMessage& M) {
    if (FBarState.Handle(M)) {
      FBar->setRange(FBarState.Min, FBarState.Max);
      FBar->setValue(FBarState.Pos);
    }
  });

  // Created for both variants, but placed differently: in the form when full, directly in the
  // column when compact.
  auto* percent = new QLabel(this);
  AddLabel(full ? idFullPercent : idCompactPercent, percent);
  if (full) {
    auto* form = new QFormLayout;
    form->addRow("Done:", percent);
    auto* elapsed = new QLabel(this);
    auto* estimate = new QLabel(this);
    auto* speed = new QLabel(this);
    AddLabel(idElapsed, elapsed);
    AddLabel(idEstimate, estimate);
    AddLabel(idSpeedFactor, speed);
    form->addRow("Elapsed time:", elapsed);
    form->addRow("Estimated time:", estimate);
    form->addRow("Speed factor:", speed);
    layout->addLayout(form);
  } else {
    layout->addWidget(percent);
  }

  FCancel = new QPushButton("Cancel", this);
  FCancel->setObjectName("Cancel");
  layout->addWidget(FCancel, 0, Qt::AlignRight);
  connect(FCancel, &QPushButton::clicked, this, [this] { Abort(); });
  FDialog.SetWidget(static_cast<QWidget*>(this));
}

void TQtProgressDialog::AddLabel(int Id, QLabel* Label) {
  Label->setObjectName(QString::number(Id));
  // Titles come from file names or the user; plain text keeps one such as "<b>" from being read as
  // markup.
  Label->setTextFormat(Qt::PlainText);
  FLabels[Id] = Label;
  FDialog.AddControl(Id, [Label](TMessage& M) {
    if (M.Msg != WM_SETTEXT) return;
    const char* text = reinterpret_cast<const char*>(M.LParam);
    // The text is copied into a QString, so the sender's buffer need not outlive the message.
    Label->setText(QString::fromUtf8(text ? text : ""));
    M.Result = 1;
  });
}

QLabel* TQtProgressDialog::Label(int Id) const {
  auto it = FLabels.find(Id);
  return it == FLabels.end() ? nullptr : it->second;
}

// Escape ends up here. QDialog's own version would hide the window while the plug-in is still
// running.
void TQtProgressDialog::reject() { Abort(); }

void TQtProgressDialog::closeEvent(QCloseEvent* Event) {
  Abort();
  // Refusing the event keeps the window open until the plug-in has noticed the flag and returned.
  Event->ignore();
}

}  // namespace host
