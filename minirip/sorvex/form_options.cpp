/*
 * Collects the bit rate and target folder, then starts the run in the status window. The
 * constructor builds the controls and fills in the defaults through Form_Load. Command_sorv_Click
 * passes the rate to the encoder and the folder to the shared Steuer record before it calls
 * InitAndStart, since the run reads its target from there.
 */
#include "minirip/sorvex/form_options.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>

#include "minirip/sorvex/form_status.h"
#include "minirip/sorvex/program.h"
#include "minirip/sorvex/wizardwidgets.h"
#include "platform/win/paths.h"

namespace sorvex {

// The music folder is taken only if it exists, then a non-empty HOME. With neither, the music path
// is returned although it does not exist.
std::string InitialTargetFolder() {
  const std::string music = GetMusicDir();
  if (DirectoryExists(music)) return music;
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) : music;
}

form_options::form_options(TProgram& Program, activex::IMP3Encoder& Encoder)
    : FProgram(Program), ENC(Encoder) {
  SetUpWizardWindow(this, "form_options");
  StepPicture(this);
  StepHeading(this, "2.", "Set Converting Options");

  frame_bitrate = Named(new QGroupBox("MP3 - Bitrate", this), "frame_bitrate");
  frame_bitrate->setGeometry(8, 52, width() - 16, 56);
  Combo_bitrate = Named(new QComboBox(frame_bitrate), "Combo_bitrate");
  for (const std::string& r : BitRates()) Combo_bitrate->addItem(QString::fromStdString(r));
  Combo_bitrate->setGeometry(10, 22, 120, 24);
  TextLabel(frame_bitrate, "bps", 136, 25, 40, 18);

  frame_path = Named(new QGroupBox("MP3 - Target - Path", this), "frame_path");
  frame_path->setGeometry(8, 112, width() - 16, 56);
  Text_path = Named(new QLineEdit(frame_path), "Text_path");
  // The path can be changed only through the folder chooser, and the grey base colour shows this.
  Text_path->setReadOnly(true);
  QPalette grey = Text_path->palette();
  grey.setColor(QPalette::Base, QColor(192, 192, 192));
  Text_path->setPalette(grey);
  Text_path->setGeometry(10, 22, frame_path->width() - 54, 24);
  Command_folder = Named(new QPushButton("...", frame_path), "Command_folder");
  Command_folder->setGeometry(frame_path->width() - 38, 22, 28, 24);

  Command_sorv = PictureButton(this, "Command_sorv", DiscPicture(), "Start Sorving the CD",
                               width() - 44, height() - 42);
  dialog.Caption = "Select Target Folder";

  connect(Command_folder, &QPushButton::clicked, this, [this] { Command_folder_Click(); });
  connect(Command_sorv, &QToolButton::clicked, this, [this] { Command_sorv_Click(); });
  FProgram.Loaded(this);
  // Form_Load writes to the combo box and the path field, so it has to follow their creation.
  Form_Load();
}

void form_options::Form_Load() {
  // On a list that cannot be edited, setCurrentText selects the matching entry; without a match
  // the selection stays as it was.
  Combo_bitrate->setCurrentText("96000");
  Text_path->setText(QString::fromStdString(InitialTargetFolder()));
}

void form_options::Command_folder_Click() {
  dialog.Owner = this;
  dialog.Show();
  // An empty Folder leaves the present path in place.
  if (!dialog.Folder.empty()) Text_path->setText(QString::fromStdString(dialog.Folder));
}

void form_options::Command_sorv_Click() {
  Form_status* status = FProgram.Status();
  // A second press during a run, or one after the program has ended, must not start another run
  // over the same temporary file.
  if (!status || status->Running() || FProgram.Ended()) return;
  ENC.SetBitRate(Combo_bitrate->currentText().toInt());
  FProgram.Steuer.target_path = Text_path->text().toStdString();
  status->setGeometry(geometry());
  status->InitAndStart();
  // InitAndStart ends the program when it gets no path for the temporary file; the window must not
  // be shown then.
  if (FProgram.Ended()) return;
  // Qt applies a modality when a window is shown, so it is set before show().
  status->setWindowModality(Qt::ApplicationModal);
  status->show();
}

void form_options::closeEvent(QCloseEvent* Event) {
  FProgram.Unloaded(this);
  Event->accept();
}

}  // namespace sorvex
