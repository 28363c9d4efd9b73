// TFConfig: the modal window in which the user edits quillet's settings. Execute fills the
// MPEG Layer-3 format list from the ACM, shows every setting, runs the window and, when
// it is accepted, writes the controls back over a fresh load (values without a control
// keep theirs) and the chosen format as "WAVEFORMAT". The CDDB server is picked from the
// configured server's site list. The window lives for the whole run. UI thread only.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ripper/audio/waveformat.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QToolButton;

class TComponent;
class TMMACM;
class TMMCDDB;
class TMMCDReader;
class TObject;

// A caption that acts as a button: a click (press and release on it) runs OnClick. Its
// text is always plain.
class TMMLabel : public QLabel {
 public:
  explicit TMMLabel(QWidget* Parent = nullptr);
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

// A group of radio buttons with one checked item or none, by index.
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent = nullptr);
  int ItemIndex() const;
  // An index above the last item checks the last one; a negative one checks none.
  void SetItemIndex(int Index);
  int Count() const;
  QRadioButton* Item(int Index) const;

 private:
  QButtonGroup* FGroup;
};

// A "host:port" caption split at its first ':': the text before it, and the rest as a
// decimal number (0 when it is not one). Without a ':' the host is empty and the whole
// text is read as the port.
void ParseServerCaption(const std::string& Caption, std::string& Server, int32_t& Port);

// The main window's identity towards the CDDB server: program name, revision, the stored
// server and port, and the user's e-mail address (asked for when none is stored). False
// when the user cancelled the prompt.
bool SetupCDDBIdentity(TMMCDDB& Client);

class TFConfig : public QDialog {
 public:
  explicit TFConfig(QWidget* Parent = nullptr);
  ~TFConfig() override;

  // Fills and shows the window modally; true when it was accepted and the settings stored.
  bool Execute();

  // The drive shown and the client asked for sites; null: the main window's.
  TMMCDReader* CDReader = nullptr;
  TMMCDDB* CDDBClient = nullptr;

  // Handlers.
  void FormShow();
  void FormKeyDown(QKeyEvent* Event);
  void sbOutput_PathClick();
  void SpeedButton3Click();
  void Label1Click();
  void Label21Click();
  void BitBtn1Click();
  void BitBtn2Click();
  void RadioButton1Click();
  void RadioButton2Click();
  void spinBlockcountChange();
  void MMLabel1Click();
  void MMACM1FormatEnum(TObject* Sender, WAVEFORMATEX* pwfx, const std::string& Description,
                        bool& Continue);

  // Controls, by their names.
  QTabWidget* pcConfig;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QPushButton* gbAccept;
  QPushButton* gbCancel;
  QPushButton* BitBtn1;
  QStatusBar* StatusBar1;
  // General.
  QGroupBox* GroupBox6;
  QRadioButton* rgAnalog;
  QLabel* Label22;
  QRadioButton* rgDigital;
  QLabel* Label12;
  QLineEdit* edDeviceName;
  QLabel* Label10;
  QComboBox* ComboDeviceType;
  QLabel* Label13;
  // One spin box: its edit (edBlockCount) and its buttons are one control, so a typed
  // count is the stored one.
  QSpinBox* spinBlockcount;
  QLineEdit* edBlockCount;
  TRadioGroup* RadioCopyMode;
  QGroupBox* GroupBox5;
  QCheckBox* cbDelete_Wav;
  QCheckBox* cbVerbose;
  QCheckBox* cbClose_DOS_Box;
  QCheckBox* cbCD_Detect;
  QGroupBox* GroupBox3;
  QRadioButton* rbOutput_Desktop;
  QRadioButton* rbOutput_Other;
  QLineEdit* eOutput_Path;
  QToolButton* sbOutput_Path;
  QLabel* Label3;
  QLineEdit* eMP3_Player;
  QToolButton* SpeedButton3;
  TMMLabel* Label1;
  QGroupBox* GroupBox4;
  TMMLabel* MMLabel1;
  QLabel* Label20;
  QLineEdit* eCDDB_EMail_Address;
  QCheckBox* cbCDDB_Show_Welcome;
  QCheckBox* cbCDDB_Auto_Query;
  QPushButton* BitBtn2;
  // Encoder.
  QRadioButton* RadioButton1;
  QGroupBox* GroupBox1;
  QCheckBox* cbBladeEnc_CRC;
  QCheckBox* cbBladeEnc_Private;
  QCheckBox* cbBladeEnc_Copyright;
  QCheckBox* cbBladeEnc_Copy;
  QLabel* Label2;
  QComboBox* cbBladeEnc_Bitrate;
  TMMLabel* Label21;
  QRadioButton* RadioButton2;
  QGroupBox* GroupBox2;
  QLabel* Label9;
  QComboBox* cbACM_Format;
  QLabel* Label6;
  // Each entry holds the bytes of its format (a QByteArray).
  QComboBox* cbACM_Mode;
  TRadioGroup* rgEncode_MP3;
  TMMACM* MMACM1;

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void BuildForm();
  void FillFormatList();
  void ShowSettings();
  void StoreSettings();
  void ClearFormatList();
  TMMCDDB* Client() const;

  std::unique_ptr<TComponent> FComponents;
  PWaveFormatEx FStoredFormat;  // only while the format list is filled
  int FStoredEntry = -1;        // the entry equal to it, while the list is filled
  bool FSiteRequest = false;    // a server list request runs
};

// The program's configuration window once it is made.
extern TFConfig* FConfig;
