// The folder chooser and the file-open dialog of the small rippers, as the programs drive
// them: properties set before the show, read after it. Both show through the
// user-interface seam (platform/ui/userinterface.h), on the UI thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/userinterface.h"

class QWidget;

namespace activex {

// The folder chooser: Folder preselects before Show and holds the choice after it; a
// cancelled chooser leaves it empty, so a chooser shared by several buttons never hands
// one button's folder to another.
class TFolderChooser {
 public:
  std::string Caption;
  std::string Folder;
  QWidget* Owner = nullptr;  // the window the chooser belongs to

  void Show();
};

// The file-open dialog. Filter is "Name (*.ext)|*.ext" pairs joined by '|'; InitDir may
// be a folder or a file's full path (that file is then preselected). A cancelled dialog
// leaves FileName as it was set before (the programs clear it first).
class TCommonDialog {
 public:
  std::string FileName;
  std::string Filter;
  std::string InitDir;
  std::string DialogTitle;

  void ShowOpen();

  // "MP3 Files (*.mp3)|*.mp3" as the seam's filters.
  static std::vector<ui::TFileFilter> ParseFilter(const std::string& Filter);
};

}  // namespace activex
