/*
 * Lists the disc's tracks and hands the ticked ones to the next window through the program's
 * shared Steuer record. Form_Load opens the drive, and fill_list then builds one row per track,
 * where row i stands for track i + 1. A row's text is the only store for its name: a right click
 * rewrites it, and Command_next_Click reads it back. Refilling the list therefore loses typed
 * names and ticks.
 */
#include "minirip/sorvex/form_cd_select.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QToolButton>

#include "minirip/sorvex/form_options.h"
#include "minirip/sorvex/program.h"
#include "minirip/sorvex/wizardwidgets.h"
#include "platform/ui/userinterface.h"

namespace sorvex {

namespace {

constexpr const char* kNameRefused =
    "This name cannot be used as filename: it may not contain \"/\" and may not be \".\" or "
    "\"..\"";

QString Q(const std::string& S) { return QString::fromStdString(S); }

}  // namespace

// The base class would make the item under the pointer current, so a right press is consumed here
// and never reaches it.
void TTrackList::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::RightButton) {
    if (OnRightButton) OnRightButton(currentItem());
    Event->accept();
    return;
  }
  QListWidget::mousePressEvent(Event);
}

// Only builds the widgets and registers the window. The drive is untouched until Form_Load, which
// is not called from here. Loaded is balanced by Unloaded in closeEvent.
form_cd_select::form_cd_select(TProgram& Program, activex::ICDReader& Reader)
    : FProgram(Program), ACD(Reader) {
  SetUpWizardWindow(this, "form_cd_select");
  StepPicture(this);
  StepHeading(this, "1.", "Select and name Tracks");
  List1 = Named(new TTrackList(this), "List1");
  List1->setGeometry(Tw(120), Tw(840), Tw(3495), height() - Tw(840) - 6);
  const int x = Tw(120) + Tw(3495) + 10;
  Command_refresh = PictureButton(this, "Command_refresh", ArrowPicture(false),
                                  "Refresh Track Information", x, Tw(840));
  Command_Selectall =
      PictureButton(this, "Command_Selectall", TickPicture(true), "Select All Tracks", x, 96);
  Command_selectnone =
      PictureButton(this, "Command_selectnone", TickPicture(false), "Select no Track", x, 136);
  Command_next =
      PictureButton(this, "Command_next", ArrowPicture(true), "Continue", x, height() - 42);
  connect(Command_refresh, &QToolButton::clicked, this, [this] { Command_refresh_Click(); });
  connect(Command_Selectall, &QToolButton::clicked, this, [this] { Command_Selectall_Click(); });
  connect(Command_selectnone, &QToolButton::clicked, this, [this] { Command_selectnone_Click(); });
  connect(Command_next, &QToolButton::clicked, this, [this] { Command_next_Click(); });
  List1->OnRightButton = [this](QListWidgetItem* Focused) { List1_MouseDown(Focused); };
  FProgram.Loaded(this);
}

void form_cd_select::Form_Load() {
  // The status window, which holds the reader, exists hidden from here on; its timer runs.
  try {
    // If Open throws, SelectDrive is skipped. Either failure is shown in a box, and the list is
    // still filled from whatever TrackCount then reports.
    ACD.Open();
    ACD.SelectDrive(1);
  } catch (const std::exception& e) {
    ui::ShowMessageBox(kProgramName, e.what(), ui::TIcon::None);
  }
  fill_list();
}

void form_cd_select::fill_list() {
  List1->clear();
  const int16_t n = ACD.TrackCount();
  for (int i = 1; i <= n; ++i) {
    // Naming List1 as the parent appends the item and gives the list ownership, so clear() above
    // deletes the old items.
    auto* item = new QListWidgetItem(Q(ItemText(i, DefaultName(i))), List1);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Qt draws a check box only for an item that has a check state, so the unticked state has to
    // be set explicitly.
    item->setCheckState(Qt::Unchecked);
  }
}

void form_cd_select::Command_refresh_Click() {
  try {
    ACD.ReReadDisc();
  } catch (const std::exception& e) {
    ui::ShowMessageBox(kProgramName, e.what(), ui::TIcon::None);
  }
  fill_list();
}

void form_cd_select::TickAll(bool Ticked) {
  for (int i = 0; i < List1->count(); ++i)
    List1->item(i)->setCheckState(Ticked ? Qt::Checked : Qt::Unchecked);
}

void form_cd_select::Command_Selectall_Click() { TickAll(true); }
void form_cd_select::Command_selectnone_Click() { TickAll(false); }

// A cancelled box leaves an empty answer, which passes through the same name check as a typed one.
// A refused name leaves the item's text unchanged.
void form_cd_select::List1_MouseDown(QListWidgetItem* Focused) {
  if (!Focused) return;
  std::string answer;
  if (!ui::UserInterface().InputBox(kProgramName, "Name for " + Focused->text().toStdString(),
                                    answer))
    answer.clear();
  // The name becomes a file in the target folder: it must stay one file name there.
  if (!NameIsFileName(answer)) {
    ui::ShowMessageBox(kProgramName, kNameRefused, ui::TIcon::None);
    return;
  }
  // Rows count from 0 and tracks from 1: the item in row 2 is written as track 3.
  Focused->setText(Q(ItemText(List1->row(Focused) + 1, answer)));
}

void form_cd_select::Command_next_Click() {
  TSteuer& s = FProgram.Steuer;
  for (int i = 0; i < List1->count(); ++i) {
    const QListWidgetItem* item = List1->item(i);
    if (item->checkState() != Qt::Checked) continue;
    // Name and number are pushed together, so equal indexes in the two vectors describe the same
    // track. Ticked rows 0 and 2 give the numbers 1 and 3.
    s.track_names.push_back(ItemName(item->text().toStdString()));
    s.track_numbers.push_back(static_cast<int16_t>(i + 1));
  }
  if (s.track_names.empty()) return;
  // Form_status calls the matching EndDriveUse, after the last track or on "Quit".
  FProgram.BeginDriveUse();
  // The next window is loaded before this one closes, because the status window's timer ends the
  // program once no other window is loaded.
  form_options& options = FProgram.Options();
  options.setGeometry(geometry());
  options.show();
  close();
}

void form_cd_select::closeEvent(QCloseEvent* Event) {
  FProgram.Unloaded(this);
  Event->accept();
}

}  // namespace sorvex
