/*
 * Shows the folder chooser and the file-open dialog through the user-interface seam. Each show
 * hands the public properties to the seam and writes the choice back into them. The open dialog's
 * filter string is first cut into the seam's list of names and patterns.
 */
#include "platform/activex/dialogs.h"

#include <sstream>

#include "platform/rtl/dispatcher.h"

namespace activex {

namespace {

std::vector<std::string> Split(const std::string& Text, char By) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(Text);
  while (std::getline(in, part, By)) out.push_back(part);
  return out;
}

}  // namespace

void TFolderChooser::Show() {
  ASSERT_UI_THREAD();
  std::string folder = Folder;
  if (ui::UserInterface().ChooseFolder(Caption, folder)) {
    Folder = folder;
  } else {
    Folder.clear();
  }
}

std::vector<ui::TFileFilter> TCommonDialog::ParseFilter(const std::string& Filter) {
  std::vector<ui::TFileFilter> filters;
  const std::vector<std::string> parts = Split(Filter, '|');
  // Parts go in pairs of name and patterns: "MP3 Files (*.mp3)|*.mp3" gives the name "MP3 Files"
  // with the pattern "*.mp3". A last name without patterns is dropped, and an empty Filter gives
  // an empty list.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    ui::TFileFilter f;
    f.Name = parts[i];
    // The name may show its patterns itself; the seam adds them.
    const size_t open = f.Name.rfind(" (");
    if (open != std::string::npos && !f.Name.empty() && f.Name.back() == ')') f.Name.erase(open);
    f.Patterns = Split(parts[i + 1], ';');
    filters.push_back(std::move(f));
  }
  return filters;
}

void TCommonDialog::ShowOpen() {
  ASSERT_UI_THREAD();
  std::vector<std::string> files;
  if (ui::UserInterface().ChooseOpenFiles(DialogTitle, InitDir, ParseFilter(Filter), false,
                                          files) &&
      !files.empty())
    FileName = files.front();
}

}  // namespace activex
