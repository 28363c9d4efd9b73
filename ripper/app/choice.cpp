/*
 * Shows a list in a modal window and returns the index of the line the user picks. One window
 * serves many calls: the constructor builds the widgets once, and Choose refills, places and runs
 * it each time. The Accept button, Enter and a double click all end in accept(), after which
 * Choose reads the current row. ChoiceWindowChooser wraps this in a function object for the
 * user-interface layer.
 */
#include "ripper/app/choice.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/rtl/dispatcher.h"

TFChoice::TFChoice(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FChoice");
  setWindowTitle("FChoice");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  resize(348, 260);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  lPrompt = new QLabel(Panel1);
  lPrompt->setObjectName("lPrompt");
  // Plain text keeps a prompt that contains markup characters from being rendered as rich text.
  lPrompt->setTextFormat(Qt::PlainText);
  lPrompt->setWordWrap(true);
  auto* top = new QHBoxLayout(Panel1);
  top->addWidget(lPrompt);

  Panel4 = new QFrame(this);
  Panel4->setObjectName("Panel4");
  lbChoices = new QListWidget(Panel4);
  lbChoices->setObjectName("lbChoices");
  auto* middle = new QVBoxLayout(Panel4);
  middle->addWidget(lbChoices);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel3 = new QFrame(Panel2);
  Panel3->setObjectName("Panel3");
  gbAccept = new QPushButton("&Accept", Panel3);
  gbAccept->setObjectName("gbAccept");
  gbAccept->setDefault(true);
  gbCancel = new QPushButton("&Cancel", Panel3);
  gbCancel->setObjectName("gbCancel");
  auto* buttons = new QHBoxLayout(Panel3);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(gbAccept);
  buttons->addWidget(gbCancel);
  auto* bottom = new QHBoxLayout(Panel2);
  bottom->addStretch();
  bottom->addWidget(Panel3);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  // Only the list has a stretch factor, so it gains the extra height when the window grows.
  layout->addWidget(Panel4, 1);
  layout->addWidget(Panel2);

  connect(gbAccept, &QPushButton::clicked, this, &QDialog::accept);
  connect(gbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lbChoices, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void TFChoice::keyPressEvent(QKeyEvent* Event) {
  // Enter accepts wherever the focus is, Escape cancels.
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    // Returning here keeps the key from QDialog, which would otherwise click the default button as
    // well.
    accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

int TFChoice::Choose(const std::string& Caption, const std::string& Prompt,
                     const std::vector<std::string>& Choices, int Top, std::string& Chosen) {
  ASSERT_UI_THREAD();
  // Lines from the previous call are still in the list; left there, they would shift the returned
  // index away from Choices.
  lbChoices->clear();
  for (const std::string& c : Choices) lbChoices->addItem(QString::fromStdString(c));
  lbChoices->setCurrentRow(0);
  setWindowTitle(QString::fromStdString(Caption));
  lPrompt->setText(QString::fromStdString(Prompt));

  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, a 1024 by 768 area stands in so that the arithmetic still works.
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  winId();  // the native window knows its frame
  const QSize size = frameGeometry().size();
  // The frame's width counts, not just the client area: on a screen 1920 wide, a frame of 360 goes
  // to x = 780.
  const int left = area.x() + (area.width() - size.width()) / 2;
  // Top is an absolute screen coordinate, and 0 is reserved for centring.
  move(left, Top == 0 ? area.y() + (area.height() - size.height()) / 2 : Top);

  // Cleared before exec() so that each return of -1 leaves it empty.
  Chosen.clear();
  lbChoices->setFocus();
  if (exec() != QDialog::Accepted) return -1;
  const int row = lbChoices->currentRow();
  // An empty list has no current row, so accepting it ends here as if cancelled.
  if (row < 0 || row >= lbChoices->count()) return -1;
  Chosen = lbChoices->item(row)->text().toStdString();
  return row;
}

ui::TQtUserInterface::TChooser ChoiceWindowChooser(TFChoice& Window) {
  // The window is captured by reference and must outlive the returned function. Only the index is
  // passed on; the chosen text is dropped.
  return [&Window](const std::string& Caption, const std::string& Prompt,
                   const std::vector<std::string>& Items) {
    std::string chosen;
    return Window.Choose(Caption, Prompt, Items, 0, chosen);
  };
}
