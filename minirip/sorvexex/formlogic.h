// The program logic of the extended ripper's main window, as a state machine without
// widgets: the chosen action, the track tree and its naming rule, the settings, the
// choosers, and the four jobs (CD to MP3 through a temporary WAV, CD to WAV, WAV to MP3,
// MP3 to WAV) run from the events of the reader, encoder and decoder controls.
//
// Idle (info frame, action 0) -> Ready(k) by the Action menu -> Running(k) by "&Go" with
// passing checks -> Idle by completion, failure or abort. Every handler runs on the UI
// thread; a control's event acts only while its own job runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/activex/controls.h"
#include "platform/activex/dialogs.h"

namespace sorvexex {

inline constexpr const char* kProgramName = "sorvexex";
inline constexpr const char* kSettingsApp = "sorvexex";
inline constexpr const char* kSettingsSection = "data";
inline constexpr const char* kHomePage = "https://sorvexex.example.org/";
inline constexpr const char* kPlaceholder = "insert CD and press REFRESH";

// The rows of the bit-rate list, in order.
const std::vector<std::string>& BitRates();

// The text boxes the settings fill.
enum class TField { TempFolder, Mp3Target, WavTarget, WavSource, Mp3Source };

// Where show_frame puts the frames: left and top in twips.
struct TFramePlace {
  std::string Frame;
  int Left = 0;
  int Top = 0;
};
struct TFrameLayout {
  std::vector<TFramePlace> Frames;     // shown; every other frame is hidden
  bool TempRow = true;                 // the temp-folder row of frame_to_mp3
  std::optional<std::string> Caption;  // none: the caption stays
};

// The layout of a show_frame key; an unknown key hides every frame and keeps the caption.
TFrameLayout FrameLayoutFor(const std::string& Key);

// What the logic needs of the window.
class IFormView {
 public:
  virtual ~IFormView() = default;

  virtual void ShowFrames(const TFrameLayout& Layout) = 0;
  // The five settings frames, the Action menu and "&Go".
  virtual void SetSettingsEnabled(bool Enabled) = 0;
  virtual void SetCdToolTip(const std::string& Text) = 0;

  virtual std::string FieldText(TField Field) const = 0;
  virtual void SetFieldText(TField Field, const std::string& Text) = 0;
  virtual std::string BitRateText() const = 0;
  virtual void SetBitRateText(const std::string& Row) = 0;

  virtual void ClearTree() = 0;
  virtual void AddNode(const std::string& Key, const std::string& Text, int Picture,
                       bool Checkable) = 0;
  virtual int NodeCount() const = 0;
  virtual bool NodeChecked(int Index) const = 0;  // from 1
  virtual std::string NodeText(int Index) const = 0;
  virtual std::string NodeKey(int Index) const = 0;

  virtual void SetLabelStatus(const std::string& Text) = 0;
  virtual void SetLabelFile(const std::string& Text) = 0;
  virtual void SetLabelCount(const std::string& Text) = 0;
  // Widths as fractions of the outlines pbar and pbarg.
  virtual void SetBar(double Fraction) = 0;
  virtual void SetBarAll(double Fraction) = 0;

  virtual void CloseProgram() = 0;
};

// The chosen tracks: names and CD track numbers in step.
struct TTrackData {
  std::vector<std::string> track_names;
  std::vector<int16_t> track_numbers;
  void clear_cd_data();
};

class TFormMainLogic {
 public:
  TFormMainLogic(IFormView& View, activex::ICDReader& ACD, activex::IMP3Encoder& ENC,
                 activex::IMP3Decoder& MP3);
  ~TFormMainLogic();
  TFormMainLogic(const TFormMainLogic&) = delete;
  TFormMainLogic& operator=(const TFormMainLogic&) = delete;

  // The window.
  void Form_Load();
  void init_display();
  void get_registry_properties();
  void show_frame(const std::string& Key);
  void mnu_info_Click();
  void mnu_cd2mp3_Click();
  void mnu_cd2wav_Click();
  void mnu_wav2mp3_Click();
  void mnu_mp32wav_Click();
  void mnu_exit_Click();
  void command_refresh_Click();
  void tree_AfterLabelEdit(bool& Cancel, const std::string& NewString);
  void command_mp3source_Click();
  void command_wavsource_Click();
  void command_mp3target_Click();
  void command_tempfolder_Click();
  void command_wavtarget_Click();
  void text_mp3source_Change();
  void text_mp3target_Change();
  void text_temp_folder_Change();
  void text_wavsource_Change();
  void text_wavtarget_Change();
  void combo_bitrate_Click();
  void label_http_link_Click();
  void create_cd_data_from_tree();
  void disable_gui();
  void enable_gui();

  // The jobs.
  void mnu_go_Click();
  bool check_settings();
  void ACD_ActPosition(int32_t Position);
  void ACD_ReadComplete();
  void ACD_Failure(int32_t Code, const std::string& Message);
  void ENC_ActFrame(int32_t Frame);
  void ENC_ThreadEnded();
  void ENC_Failure(int32_t Code, const std::string& Message);
  void MP3_ActFrame(int32_t Frame);
  void MP3_ThreadEnded();
  void MP3_Failure(int32_t Code, const std::string& Message);
  void command_abort_Click();

  int16_t action() const { return FAction; }
  int16_t current_index() const { return FCurrentIndex; }
  bool Running() const { return FRunning; }
  const TTrackData& Data() const { return FData; }
  activex::TFolderChooser& dialog_folder() { return FDialogFolder; }
  activex::TCommonDialog& dialog_file() { return FDialogFile; }

 private:
  void SetField(TField Field, const std::string& Text);
  void SaveField(TField Field, const char* Key);
  void ChooseSource(TField Field, const char* Filter);
  void ChooseFolder(TField Field, const char* Caption);
  void SetAction(const std::string& Key, int16_t Action);
  // The temporary file of CD to MP3.
  std::string TempFile() const;
  std::string CurrentName() const;
  int16_t CurrentTrack() const;
  int TrackTotal() const { return static_cast<int>(FData.track_names.size()); }
  void ShowTrackLabels();
  void ReadCurrentTrack();
  void StartCurrentEncoding();
  void Complete(const std::string& Text);
  void Fail(const std::string& Message);
  // Which control the running job waits for; its events alone may act.
  enum class TPhase { None, Reading, Encoding, Decoding };
  bool Waiting(TPhase P) const { return FRunning && FPhase == P; }

  IFormView& FView;
  activex::ICDReader& ACD;
  activex::IMP3Encoder& ENC;
  activex::IMP3Decoder& MP3;
  activex::TFolderChooser FDialogFolder;
  activex::TCommonDialog FDialogFile;
  TTrackData FData;
  int16_t FAction = 0;
  int16_t FCurrentIndex = 0;
  bool FRunning = false;
  TPhase FPhase = TPhase::None;
};

// A message box with the program's name as caption and an OK button.
void Message(const std::string& Text);
// "04.17" for 4 minutes 17 seconds; minutes have at least two digits.
std::string gettime(int32_t Milliseconds);
// The last part of a path, cut before its last point (a part without a point is whole).
std::string get_name(const std::string& Path);
// A folder and a file name joined with one separator.
std::string JoinPath(const std::string& Folder, const std::string& Name);
// How many characters of Text the naming rule refuses (one box each).
int BannedCharacterCount(const std::string& Text);
// The labels of a CD job.
std::string CdFileLabel(int16_t Track, const std::string& Name);
std::string CountLabel(int Index, int Total);

}  // namespace sorvexex
