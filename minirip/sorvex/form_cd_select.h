// Step 1 of the wizard: the disc's tracks in a list with a check box on each item, named by
// a right click, and "Continue" to step 2 with the ticked ones.
#pragma once

#include <QListWidget>
#include <QWidget>
#include <functional>

#include "platform/activex/controls.h"

class QToolButton;

namespace sorvex {

class TProgram;

// A list box whose right button does not move the focus: a right press reports the item
// that has the focus (the one clicked last), or none.
class TTrackList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  std::function<void(QListWidgetItem* Focused)> OnRightButton;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
};

class form_cd_select : public QWidget {
 public:
  form_cd_select(TProgram& Program, activex::ICDReader& ACD);

  void Form_Load();
  void fill_list();
  void Command_refresh_Click();
  void Command_Selectall_Click();
  void Command_selectnone_Click();
  void List1_MouseDown(QListWidgetItem* Focused);
  void Command_next_Click();

  TTrackList* List1;
  QToolButton* Command_refresh;
  QToolButton* Command_Selectall;
  QToolButton* Command_selectnone;
  QToolButton* Command_next;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void TickAll(bool Ticked);

  TProgram& FProgram;
  activex::ICDReader& ACD;
};

}  // namespace sorvex
