/*
 * Keeps the window's state outside the jobs: it hooks the controls' events, loads and stores the
 * settings, fills the track tree and turns menu choices into the action number that the jobs
 * switch on. A chosen path goes through SetField to the view, then through the field's Change
 * handler to SaveField and the settings store. Tracks go from the disc into tree nodes on refresh,
 * and from checked nodes into FData when a job starts. FAction and FRunning are shared with the
 * jobs, and disable_gui and enable_gui bracket each job. The free functions build the names, paths
 * and labels used by both sides.
 */
#include "minirip/sorvexex/formlogic.h"

#include <QString>
#include <algorithm>

#include "minirip/sorvexex/settings.h"
#include "platform/rtl/dispatcher.h"
#include "platform/ui/userinterface.h"

namespace sorvexex {

namespace {

constexpr const char* kNameRefused =
    "Please enter only characters and numbers\nThis name will be used as filename";

// Compared as characters: two of them are outside ASCII.
const QString kBanned = QString::fromUtf8("§:,;^*=\"$%&/<>°\\'+`[]{}#");

// Strips spaces only, so tabs stay; a text of nothing but spaces gives an empty one.
std::string Trim(const std::string& Text) {
  const size_t b = Text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const size_t e = Text.find_last_not_of(' ');
  return Text.substr(b, e - b + 1);
}

// Pads but never cuts: 7 gives "07", 123 stays "123".
std::string TwoDigits(int Value) {
  std::string s = std::to_string(Value);
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

}  // namespace

void Message(const std::string& Text) { ui::ShowMessageBox(kProgramName, Text, ui::TIcon::None); }

// The jobs turn the chosen row into a number with toInt, so rows must be plain decimal digits.
const std::vector<std::string>& BitRates() {
  static const std::vector<std::string> rows = {"32000",  "40000",  "48000",  "56000",  "64000",
                                                "80000",  "96000",  "128000", "160000", "192000",
                                                "224000", "256000", "320000"};
  return rows;
}

TFrameLayout FrameLayoutFor(const std::string& Key) {
  TFrameLayout l;
  // Source frame on the left, target frame beside it, on the same top line.
  auto pair = [&](const char* From, const char* To, bool Temp, const char* Caption) {
    l.Frames = {{From, 120, 120}, {To, 3720, 120}};
    l.TempRow = Temp;
    l.Caption = Caption;
  };
  if (Key == "info") {
    l.Frames = {{"frame_info", 120, 120}};
    l.Caption = "MP3Sorvex Extreme";
  } else if (Key == "progress") {
    l.Frames = {{"frame_progress", 120, 120}};
    l.Caption = "MP3Sorvex Extreme";
  } else if (Key == "cd_mp3") {
    pair("frame_from_cd", "frame_to_mp3", true, "CD to MP3");
  } else if (Key == "cd_wav") {
    pair("frame_from_cd", "frame_to_wav", true, "CD to WAV");
  } else if (Key == "wav_mp3") {
    // frame_to_mp3 also serves "cd_mp3", which needs a temporary folder; encoding an existing WAV
    // does not, so the row is hidden here.
    pair("frame_from_wav", "frame_to_mp3", false, "WAV to MP3");
  } else if (Key == "mp3_wav") {
    pair("frame_from_mp3", "frame_to_wav", true, "MP3 to WAV");
  }
  return l;
}

void TTrackData::clear_cd_data() {
  while (!track_names.empty()) track_names.pop_back();
  while (!track_numbers.empty()) track_numbers.pop_back();
}

// Parts of a second are dropped and hours are not split off: 257999 gives 257 s, so "04.17", and
// 3661000 gives "61.01".
std::string gettime(int32_t Milliseconds) {
  int32_t s = Milliseconds / 1000;
  const int32_t m = s / 60;
  s -= 60 * m;
  return TwoDigits(m) + "." + TwoDigits(s);
}

// The folder is cut off first, so a point in a folder name does no harm: "/a.b/song" gives "song".
// Only the last point counts: "/a/live.2.wav" gives "live.2", while ".wav" gives an empty name.
std::string get_name(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  std::string last = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const size_t point = last.find_last_of('.');
  if (point != std::string::npos) last.erase(point);
  return last;
}

std::string JoinPath(const std::string& Folder, const std::string& Name) {
  // An empty folder gives the bare name; adding a slash would turn it into a path at the root.
  if (Folder.empty() || Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

// Decoded to QChar before comparing, so "§" counts once although it takes two bytes in UTF-8;
// "a:b§" gives 2. It counts to the end instead of stopping at the first hit, since the caller
// shows one box for each.
int BannedCharacterCount(const std::string& Text) {
  int count = 0;
  for (const QChar c : QString::fromStdString(Text))
    if (kBanned.contains(c)) ++count;
  return count;
}

std::string CdFileLabel(int16_t Track, const std::string& Name) {
  return "Track " + TwoDigits(Track) + "   \"" + Name + "\"";
}

std::string CountLabel(int Index, int Total) {
  return "(" + TwoDigits(Index) + " of " + TwoDigits(Total) + ")";
}

// The callbacks capture this, so the object must stay where it is (copying is deleted) and the
// controls, held by reference, must outlive it.
TFormMainLogic::TFormMainLogic(IFormView& View, activex::ICDReader& Reader,
                               activex::IMP3Encoder& Encoder, activex::IMP3Decoder& Decoder)
    : FView(View), ACD(Reader), ENC(Encoder), MP3(Decoder) {
  ACD.OnActPosition = [this](int32_t P) { ACD_ActPosition(P); };
  ACD.OnReadComplete = [this] { ACD_ReadComplete(); };
  ACD.OnFailure = [this](int32_t C, const std::string& M) { ACD_Failure(C, M); };
  ENC.OnActFrame = [this](int32_t F) { ENC_ActFrame(F); };
  ENC.OnThreadEnded = [this] { ENC_ThreadEnded(); };
  ENC.OnFailure = [this](int32_t C, const std::string& M) { ENC_Failure(C, M); };
  MP3.OnActFrame = [this](int32_t F) { MP3_ActFrame(F); };
  MP3.OnThreadEnded = [this] { MP3_ThreadEnded(); };
  MP3.OnFailure = [this](int32_t C, const std::string& M) { MP3_Failure(C, M); };
}

// The controls can live on after this object, and an event raised then would call into freed
// memory if its callback were still set.
TFormMainLogic::~TFormMainLogic() {
  ACD.OnActPosition = nullptr;
  ACD.OnReadComplete = nullptr;
  ACD.OnFailure = nullptr;
  ENC.OnActFrame = nullptr;
  ENC.OnThreadEnded = nullptr;
  ENC.OnFailure = nullptr;
  MP3.OnActFrame = nullptr;
  MP3.OnThreadEnded = nullptr;
  MP3.OnFailure = nullptr;
}

void TFormMainLogic::Form_Load() {
  ASSERT_UI_THREAD();
  // A throw from one of these calls skips the rest of them, but the display and the settings below
  // are still set up.
  try {
    ACD.Open();
    ACD.SelectDrive(1);
    FView.SetCdToolTip(ACD.DriveDescription(1));
  } catch (const std::exception& e) {
    // The WAV and MP3 jobs work without a reader.
    Message(e.what());
  }
  FAction = 0;
  init_display();
  get_registry_properties();
}

void TFormMainLogic::init_display() {
  show_frame("info");
  FView.ClearTree();
  // A placeholder, not a track: it has no check box.
  FView.AddNode("", kPlaceholder, 0, false);
}

void TFormMainLogic::get_registry_properties() {
  auto get = [](const char* Key, const char* Default = "") {
    return GetSetting(kSettingsApp, kSettingsSection, Key, Default);
  };
  // SetField also runs the Change handler, so each path loaded here is written straight back to
  // the store, trimmed.
  SetField(TField::TempFolder, get("tempfolder"));
  SetField(TField::Mp3Target, get("mp3target"));
  const std::string rate = get("bitrate", "96000");
  const auto& rows = BitRates();
  // Only a row of BitRates() is accepted: a stored "100000" becomes "96000". This keeps a damaged
  // setting from reaching the encoder as its bit rate.
  FView.SetBitRateText(std::find(rows.begin(), rows.end(), rate) != rows.end() ? rate : "96000");
  SetField(TField::WavTarget, get("wavtarget"));
  SetField(TField::WavSource, get("wavsource"));
  SetField(TField::Mp3Source, get("mp3source"));
}

void TFormMainLogic::show_frame(const std::string& Key) { FView.ShowFrames(FrameLayoutFor(Key)); }

void TFormMainLogic::SetAction(const std::string& Key, int16_t Action) {
  // The event handlers read FAction to pick their next step, so changing it during a job would
  // send that job down another path.
  if (FRunning) return;
  show_frame(Key);
  FAction = Action;
}

void TFormMainLogic::mnu_info_Click() { SetAction("info", 0); }
// The numbers must match the cases in check_settings and mnu_go_Click, and the keys those in
// FrameLayoutFor.
void TFormMainLogic::mnu_cd2mp3_Click() { SetAction("cd_mp3", 1); }
void TFormMainLogic::mnu_cd2wav_Click() { SetAction("cd_wav", 2); }
void TFormMainLogic::mnu_wav2mp3_Click() { SetAction("wav_mp3", 3); }
void TFormMainLogic::mnu_mp32wav_Click() { SetAction("mp3_wav", 4); }
void TFormMainLogic::mnu_exit_Click() { FView.CloseProgram(); }

void TFormMainLogic::command_refresh_Click() {
  FView.ClearTree();
  // Drive use ends on every way out, also when the re-read fails.
  struct TDriveUse {
    activex::ICDReader& R;
    explicit TDriveUse(activex::ICDReader& Reader) : R(Reader) { R.BeginDriveUse(); }
    ~TDriveUse() { R.EndDriveUse(); }
  };
  std::string error;
  {
    TDriveUse use(ACD);
    try {
      ACD.ReReadDisc();
      const int16_t n = ACD.TrackCount();
      // The tree was just cleared and tracks are added in order from 1, so node i is track i.
      // create_cd_data_from_tree relies on this. If a call throws midway, the nodes added so far
      // stay.
      for (int16_t i = 1; i <= n; ++i) {
        const int32_t ms = ACD.TrackLength(i);
        FView.AddNode("t" + std::to_string(i), "Track " + TwoDigits(i) + "  (" + gettime(ms) + ")",
                      1, true);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  // Shown only after the block above has ended, so the drive is no longer marked in use while the
  // box waits for the user.
  if (!error.empty()) Message(error);
}

// Cancel is only ever set to true; for an accepted name it is left as the caller passed it. The
// rule matters because the label becomes a file name: "a:b*" is refused with two boxes.
void TFormMainLogic::tree_AfterLabelEdit(bool& Cancel, const std::string& NewString) {
  int boxes = BannedCharacterCount(NewString);
  // An empty or blank name would give a hidden file with no name.
  if (boxes == 0 && Trim(NewString).empty()) boxes = 1;
  for (int i = 0; i < boxes; ++i) Message(kNameRefused);
  if (boxes > 0) Cancel = true;
}

void TFormMainLogic::ChooseSource(TField Field, const char* Filter) {
  // The dialog object is kept between calls, so an old name must be cleared; a name still empty
  // after ShowOpen means nothing was chosen, and the field stays as it is.
  FDialogFile.FileName.clear();
  FDialogFile.Filter = Filter;
  const std::string current = FView.FieldText(Field);
  if (!current.empty()) FDialogFile.InitDir = current;
  FDialogFile.ShowOpen();
  if (!FDialogFile.FileName.empty()) SetField(Field, FDialogFile.FileName);
}

void TFormMainLogic::ChooseFolder(TField Field, const char* Caption) {
  FDialogFolder.Caption = Caption;
  const std::string current = FView.FieldText(Field);
  if (!current.empty()) FDialogFolder.Folder = current;
  FDialogFolder.Show();
  if (!FDialogFolder.Folder.empty()) SetField(Field, FDialogFolder.Folder);
}

void TFormMainLogic::command_mp3source_Click() {
  ChooseSource(TField::Mp3Source, "MP3 Files (*.mp3)|*.mp3");
}
void TFormMainLogic::command_wavsource_Click() {
  ChooseSource(TField::WavSource, "WAV Files (*.wav)|*.wav");
}
void TFormMainLogic::command_mp3target_Click() {
  ChooseFolder(TField::Mp3Target, "Select MP3 Target Folder");
}
void TFormMainLogic::command_tempfolder_Click() {
  ChooseFolder(TField::TempFolder, "Select Temp Folder");
}
void TFormMainLogic::command_wavtarget_Click() {
  ChooseFolder(TField::WavTarget, "Select WAV Target Folder");
}

// The text boxes are read-only: the logic alone fills them, and raises their Change.
void TFormMainLogic::SetField(TField Field, const std::string& Text) {
  FView.SetFieldText(Field, Text);
  // There is no default, so a new TField needs its own case here, or its text would be shown but
  // not saved.
  switch (Field) {
    case TField::Mp3Source:
      text_mp3source_Change();
      break;
    case TField::Mp3Target:
      text_mp3target_Change();
      break;
    case TField::TempFolder:
      text_temp_folder_Change();
      break;
    case TField::WavSource:
      text_wavsource_Change();
      break;
    case TField::WavTarget:
      text_wavtarget_Change();
      break;
  }
}

// Reads the text back from the view, so it must run after SetFieldText. Only the stored copy is
// trimmed. Key must be the one get_registry_properties reads.
void TFormMainLogic::SaveField(TField Field, const char* Key) {
  SaveSetting(kSettingsApp, kSettingsSection, Key, Trim(FView.FieldText(Field)));
}

void TFormMainLogic::text_mp3source_Change() { SaveField(TField::Mp3Source, "mp3source"); }
void TFormMainLogic::text_mp3target_Change() { SaveField(TField::Mp3Target, "mp3target"); }
void TFormMainLogic::text_temp_folder_Change() { SaveField(TField::TempFolder, "tempfolder"); }
void TFormMainLogic::text_wavsource_Change() { SaveField(TField::WavSource, "wavsource"); }
void TFormMainLogic::text_wavtarget_Change() { SaveField(TField::WavTarget, "wavtarget"); }

void TFormMainLogic::combo_bitrate_Click() {
  SaveSetting(kSettingsApp, kSettingsSection, "bitrate", FView.BitRateText());
}

void TFormMainLogic::label_http_link_Click() { ui::Launcher().OpenDocument(kHomePage); }

// Names and numbers are pushed together, so one index fits both lists.
void TFormMainLogic::create_cd_data_from_tree() {
  FData.clear_cd_data();
  const int n = FView.NodeCount();
  for (int k = 1; k <= n; ++k) {
    // Only track nodes (keyed "t1", "t2", ...) are gathered; the placeholder is none.
    if (FView.NodeKey(k).empty() || !FView.NodeChecked(k)) continue;
    // The label as it stands names the output file: a track left unnamed can give "Track 02
    // (04.17).mp3".
    FData.track_names.push_back(FView.NodeText(k));
    // The node's index serves as the CD track number, so nodes 2 and 5 checked give 2 and 5.
    FData.track_numbers.push_back(static_cast<int16_t>(k));
  }
}

// Paired with enable_gui: each job calls this once at its start, and Complete, Fail or the abort
// calls the other once. Jobs without a CD mark the drive in use as well.
void TFormMainLogic::disable_gui() {
  FView.SetSettingsEnabled(false);
  ACD.BeginDriveUse();
}

void TFormMainLogic::enable_gui() {
  FView.SetSettingsEnabled(true);
  ACD.EndDriveUse();
}

}  // namespace sorvexex
