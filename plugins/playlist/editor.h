// The playlist editor's windows: the editor (dialog 104 with menu 105), the player's
// options (111) and the about box (110). Controls are reached by their ids as object
// names. The editor shows the table of playlist.h and turns commands into its
// operations; it runs modally on the host's thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "platform/win/dialogs.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QRadioButton;

namespace playlist {

// String-table texts of the tooltips, by id 1..10.
const char* ToolTipText(int Id);

class TPlaylistEditor : public QDialog {
 public:
  explicit TPlaylistEditor(intptr_t HostValue, QWidget* Parent = nullptr);
  ~TPlaylistEditor() override;

  HWND Handle() const { return FWindow->Handle(); }
  // Runs a command of the menu or a button by its id.
  void Command(int Id);
  // Shows the table's rows again and selects Row (-1: none).
  void Refresh(int Row);

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void LoadPlaylist();
  void SavePlaylist();
  void InsertFiles(bool RealAudio);
  void InsertDirectory(bool RealAudio);
  bool RefusedKind(bool RealAudio);
  int SelectedRow() const;
  void ShowTotal();

  intptr_t FHostValue;
  std::unique_ptr<TDialogWindow> FWindow;
  QListWidget* FList = nullptr;
  QLabel* FTotal = nullptr;
  QCheckBox* FInclSubdirs = nullptr;
  QCheckBox* FIncludeDrive = nullptr;
  QCheckBox* FNoPath = nullptr;
};

class TRioOptions : public QDialog {
 public:
  explicit TRioOptions(QWidget* Parent);
  // OK: the port and the download folder to the INI file.
  void Accept();

 private:
  QRadioButton* FLpt[3] = {};
  QLineEdit* FPath = nullptr;
};

class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* Parent);
};

// The whole editor session as the export runs it; returns 1.
int32_t RunPlaylistEditor(intptr_t HostValue);

}  // namespace playlist
