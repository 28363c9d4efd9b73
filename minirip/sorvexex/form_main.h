// The extended ripper's window: the seven frames, the menu and the invisible controls'
// events, wired to the program logic (formlogic.h), which decides everything. Places and
// sizes are the twips of the layout at 15 twips a pixel.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>

#include "minirip/sorvexex/formlogic.h"

// Names suffice for the pointers below; code that uses a control includes its Qt header.
class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace activex {
class TTreeView;
}

namespace sorvexex {

// Twips as pixels.
constexpr int Tw(int Twips) { return Twips / 15; }

// Window and view in one: it owns the logic and hands itself to it as the IFormView, so the logic
// must not be used beyond the window's life.
class form_main : public QMainWindow, public IFormView {
 public:
  form_main(activex::ICDReader& ACD, activex::IMP3Encoder& ENC, activex::IMP3Decoder& MP3);
  ~form_main() override;

  // Valid once the constructor has finished; FLogic is not replaced afterwards.
  TFormMainLogic& Logic() { return *FLogic; }

  // IFormView
  void ShowFrames(const TFrameLayout& Layout) override;
  // Covers the settings frames, the Action menu and "Go"; progress and abort stay enabled.
  void SetSettingsEnabled(bool Enabled) override;
  void SetCdToolTip(const std::string& Text) override;
  std::string FieldText(TField Field) const override;
  void SetFieldText(TField Field, const std::string& Text) override;
  std::string BitRateText() const override;
  void SetBitRateText(const std::string& Row) override;
  void ClearTree() override;
  void AddNode(const std::string& Key, const std::string& Text, int Picture,
               bool Checkable) override;
  int NodeCount() const override;
  bool NodeChecked(int Index) const override;
  std::string NodeText(int Index) const override;
  std::string NodeKey(int Index) const override;
  void SetLabelStatus(const std::string& Text) override;
  void SetLabelFile(const std::string& Text) override;
  void SetLabelCount(const std::string& Text) override;
  // Fraction is the finished part, 0 to 1, here and in SetBarAll.
  void SetBar(double Fraction) override;
  void SetBarAll(double Fraction) override;
  void CloseProgram() override;

  // The controls by name, for the window's tests.
  QGroupBox* frame_info;
  QGroupBox* frame_from_cd;
  QGroupBox* frame_from_mp3;
  QGroupBox* frame_from_wav;
  QGroupBox* frame_to_mp3;
  QGroupBox* frame_to_wav;
  QGroupBox* frame_progress;
  QLabel* pic_logo;
  // Really a TLinkLabel, a class known only to the source file; the constructor casts it back to
  // set its click handler.
  QLabel* label_http_link;
  activex::TTreeView* tree;
  QToolButton* command_refresh;
  QLabel* pic_cd;
  QLineEdit* text_mp3source;
  QPushButton* command_mp3source;
  QLineEdit* text_wavsource;
  QPushButton* command_wavsource;
  QLineEdit* text_mp3target;
  QPushButton* command_mp3target;
  QComboBox* combo_bitrate;
  // This label, text_temp_folder and command_tempfolder form one row that ShowFrames switches
  // together.
  QLabel* label_temp;
  QLineEdit* text_temp_folder;
  QPushButton* command_tempfolder;
  QLineEdit* text_wavtarget;
  QPushButton* command_wavtarget;
  QLabel* label_file;
  // Outline and fill of the overall bar. SetFill measures the outline and resizes only the fill.
  QFrame* pbarg;
  QFrame* barg;
  // The same pair for the current file.
  QFrame* pbar;
  QFrame* bar;
  QLabel* label_count;
  QLabel* label_status;
  QPushButton* command_abort;
  QMenu* mnu_file;
  QAction* mnu_exit;
  QMenu* mnu_action;
  QAction* mnu_info;
  QAction* mnu_cd2mp3;
  QAction* mnu_cd2wav;
  QAction* mnu_wav2mp3;
  QAction* mnu_mp32wav;
  // An action placed directly in the menu bar, without a menu under it.
  QAction* mnu_go;

 private:
  void BuildFrames(QWidget* Client);
  void BuildMenu();
  QLineEdit* Field(TField F) const;

  // Frames by their layout names, filled at the end of BuildFrames; it does not own them.
  std::map<std::string, QGroupBox*> FFrames;
  // Declared last and so destroyed first: while the logic goes, FFrames and the controls, which
  // the QMainWindow base deletes later, still exist.
  std::unique_ptr<TFormMainLogic> FLogic;
};

}  // namespace sorvexex
