// TFChoice: a modal window that lets the user pick one line of a list (the CDDB match and
// server choices). The program installs it behind the user-interface seam's Choose.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "platform/ui/userinterface.h"

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

class TFChoice : public QDialog {
 public:
  explicit TFChoice(QWidget* Parent = nullptr);

  // Shows Choices modally under Caption and Prompt, line 0 selected. Top 0 centres the
  // window on the screen; another Top places its top edge there, centred across. Returns
  // the chosen line's index and sets Chosen to its text; -1 and empty when cancelled or
  // when the list is empty.
  int Choose(const std::string& Caption, const std::string& Prompt,
             const std::vector<std::string>& Choices, int Top, std::string& Chosen);

  QFrame* Panel1;
  QLabel* lPrompt;
  QFrame* Panel4;
  QListWidget* lbChoices;
  QFrame* Panel2;
  QFrame* Panel3;
  QPushButton* gbAccept;
  QPushButton* gbCancel;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
};

// A chooser for TQtUserInterface::SetChooser that asks through Window, centred.
ui::TQtUserInterface::TChooser ChoiceWindowChooser(TFChoice& Window);
