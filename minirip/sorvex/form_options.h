// Step 2 of the wizard: the bit rate and the MP3 target folder, and the start of the run.
#pragma once

#include <QWidget>

#include "platform/activex/controls.h"
#include "platform/activex/dialogs.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace sorvex {

class TProgram;

class form_options : public QWidget {
 public:
  form_options(TProgram& Program, activex::IMP3Encoder& ENC);

  void Form_Load();
  void Command_folder_Click();
  void Command_sorv_Click();

  QGroupBox* frame_bitrate;
  QComboBox* Combo_bitrate;
  QGroupBox* frame_path;
  QLineEdit* Text_path;
  QPushButton* Command_folder;
  QToolButton* Command_sorv;
  activex::TFolderChooser dialog;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  TProgram& FProgram;
  activex::IMP3Encoder& ENC;
};

// The folder Text_path shows at first: the user's music folder, else the home folder.
std::string InitialTargetFolder();

}  // namespace sorvex
