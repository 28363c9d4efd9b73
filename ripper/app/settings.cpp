/*
 * Moves the program's settings between the registry layer and a TQuillet_Reg record. LoadSettings
 * first compares the stored version with the program's own and has WriteDefaultSettings replace
 * the settings when they differ, then reads the values key by key through TReader. SaveSettings
 * writes the record back, and Commit ends each writing path by flushing the store. Registry
 * failures travel as ERegistryException, which SettingsOperation turns into an error box. The
 * functions that load, save or delete settings belong to the UI thread.
 */
#include "ripper/app/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "platform/ui/userinterface.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/mp3player.h"
#include "ripper/app/utils.h"
#include "ripper/app/versinfo.h"

// An empty hook means that the real source is asked; a set one replaces it for the whole process.
// The helpers below make that choice, so code here should call them and not the real sources
// directly.
std::function<std::string()> TSettingsHooks::OwnVersion;
std::function<std::pair<int32_t, int32_t>()> TSettingsHooks::ScreenSize;
std::function<std::string()> TSettingsHooks::Mp3Player;
std::function<std::string()> TSettingsHooks::ProgramFolder;

namespace {

// This text is both stamped into VERNUM and compared with it, so the two uses have to come from
// the same place.
std::string OwnVersion() {
  return TSettingsHooks::OwnVersion ? TSettingsHooks::OwnVersion() : GetOwnFileVersion();
}

std::pair<int32_t, int32_t> ScreenSize() {
  if (TSettingsHooks::ScreenSize) return TSettingsHooks::ScreenSize();
  // The cast fails when there is no application object or one without a GUI, and then no screen is
  // asked for. The fixed size below serves that case and the case of no primary screen.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (const QScreen* s = QGuiApplication::primaryScreen())
      return {s->geometry().width(), s->geometry().height()};
  return {1024, 768};
}

std::string Mp3Player() {
  return TSettingsHooks::Mp3Player ? TSettingsHooks::Mp3Player() : GetMp3PlayerPath();
}

// With its trailing '/'.
std::string ProgramFolder() {
  if (TSettingsHooks::ProgramFolder)
    return IncludeTrailingPathDelimiter(TSettingsHooks::ProgramFolder());
  return ExtractFilePath(GetOwnFileName());
}

// The folder "Other" starts at: the user's home, where a Windows user had the system drive.
std::string DefaultAltPath() {
  // HOME counts only as an absolute path; unset, empty or relative, it gives way to the desktop
  // folder.
  const char* home = std::getenv("HOME");
  return IncludeTrailingPathDelimiter(home && *home == '/' ? home : GetDesktopDir());
}

// Saves what this process changed in the store; a file that cannot be written raises.
void Commit() {
  // The writes before this change the store of this process; the flush takes them to the file. A
  // caller that leaves it out can lose them when the program ends.
  if (RegFlushKey(HKEY_CURRENT_USER) != ERROR_SUCCESS)
    throw ERegistryException("Unable to write the settings to '" + RegistryFileName() + "'");
}

// Reads values of the open key; a value that cannot be taken leaves its field as it was
// and is noted with the registry layer's text, which names it.
class TReader {
 public:
  // Keeps references to both arguments, so the registry object and the error list have to outlive
  // the reader.
  TReader(TRegistry& Reg, std::vector<std::string>& Errors) : FReg(Reg), FErrors(Errors) {}

  void Str(const char* Name, std::string& Field) {
    try {
      Field = FReg.ReadString(Name);
    } catch (const ERegistryException& e) {
      FErrors.push_back(e.Message());
    }
  }
  // A REG_DWORD of four bytes, else nothing is taken.
  bool Int(const char* Name, int32_t& Value) {
    // The size is checked before the read, and the exception thrown for a wrong one is caught just
    // below, so it ends in the same list as the registry layer's own errors. The result tells the
    // callers whether Value may be used.
    try {
      if (FReg.ValueExists(Name) && FReg.GetDataType(Name) == REG_DWORD &&
          FReg.GetDataSize(Name) != 4)
        throw ERegistryException("Invalid data size for '" + std::string(Name) + "'");
      Value = FReg.ReadInteger(Name);
      return true;
    } catch (const ERegistryException& e) {
      FErrors.push_back(e.Message());
      return false;
    }
  }
  void Int32(const char* Name, int32_t& Field) { Int(Name, Field); }
  void Bool(const char* Name, bool& Field) {
    int32_t v = 0;
    // Any nonzero integer counts as true; after a failed read the field keeps its value.
    if (Int(Name, v)) Field = v != 0;
  }
  // The low byte of the stored integer.
  void Byte(const char* Name, uint8_t& Field) {
    int32_t v = 0;
    // A stored 256 becomes 0 and 257 becomes 1, with no error noted. A field with a narrower range
    // needs its own check, as BITRATE has in LoadSettings.
    if (Int(Name, v)) Field = static_cast<uint8_t>(v & 0xff);
  }

 private:
  TRegistry& FReg;
  std::vector<std::string>& FErrors;
};

void ShowWelcome() {
  ui::MessageDlg(std::string("Thank you for running the newest version of MP3 Quillet! Digital") +
                     "\n\n" + "Please send any comments, suggestions or bug reports to " + "\n" +
                     kSupportEMail + ".",
                 ui::TMsgDlgType::mtInformation, ui::btOK);
}

// A plain filter, not a full check of the address: an "@" has to be present, and blanks and
// control characters are refused. The bytes are compared unsigned, so those beyond ASCII pass.
bool UsableEMail(const std::string& Address) {
  if (Address.find('@') == std::string::npos) return false;
  // It goes into a protocol line: no blanks, no line breaks.
  for (unsigned char c : Address)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

// Ends in a separator, so callers append "mp3" directly.
std::string GetDesktopFolder() { return IncludeTrailingPathDelimiter(GetDesktopDir()); }

// Runs Body and reports a registry failure to the user; false means that Body stopped part way,
// and what it did before that is not undone. Exceptions of other types pass through to the caller.
bool SettingsOperation(const std::function<void()>& Body) {
  try {
    Body();
    return true;
  } catch (const ERegistryException& E) {
    ui::MessageDlg(E.Message(), ui::TMsgDlgType::mtError, ui::btOK);
    return false;
  }
}

// Fills Reg from the store and returns false when the defaults had to be written first. Fields
// whose key cannot be opened or whose value cannot be read keep what the caller passed in, so Reg
// should arrive holding usable defaults.
bool LoadSettings(TQuillet_Reg& Reg) {
  ASSERT_UI_THREAD();
  bool wroteDefaults = false;
  {
    TRegistry reg;
    // Asked before opening, so that a first start, with no key at all, is told apart from a key
    // without a readable version.
    const bool exists = reg.KeyExists(kSettingsKey);
    std::string stored;
    if (exists && reg.OpenKey(kSettingsKey, false)) {
      try {
        stored = reg.ReadString("VERNUM");
      } catch (const ERegistryException&) {
        stored.clear();  // not a text: no version of ours
      }
    }
    // A first start and a changed version take the same path: what the user had set under another
    // version gives way to the defaults, the counters included.
    if (!exists || stored != OwnVersion()) {
      // Closed first, because WriteDefaultSettings deletes this key and makes it again through a
      // registry object of its own.
      reg.CloseKey();
      try {
        WriteDefaultSettings();
      } catch (const ERegistryException& e) {
        // The defaults stay in this process and are saved with its next change.
        ui::MessageDlg(e.Message(), ui::TMsgDlgType::mtError, ui::btOK);
      }
      ShowWelcome();
      wroteDefaults = true;
    }
  }

  TRegistry reg;
  std::vector<std::string> errors;
  // The reader follows whichever key reg has open. Each group of reads below therefore has to stay
  // inside the block of its own OpenKey.
  TReader r(reg, errors);
  if (reg.OpenKey(kSettingsKey, false)) {
    r.Byte("RIPPER_TYPE", Reg.Ripper_Type);
    r.Byte("ENCODER_TYPE", Reg.Encoder_Type);
    r.Str("MP3_PLAYER", Reg.MP3_Player);
    r.Bool("VERBOSE", Reg.Verbose);
    r.Int32("MAIN_XPOS", Reg.Main_XPos);
    r.Int32("MAIN_YPOS", Reg.Main_YPos);
    r.Int32("MAIN_WIDTH", Reg.Main_Width);
    r.Int32("MAIN_HEIGHT", Reg.Main_Height);
    r.Bool("OUTPUT_USE_DESKTOP", Reg.Output.Use_Desktop);
    r.Str("OUTPUT_ALT_PATH", Reg.Output.Alt_Path);
    r.Str("OUTPUT_PATH", Reg.Output.Path);
    r.Int32("CD_DRIVE", Reg.CD_Drive);
    r.Str("FILENAME_MASK", Reg.Filename_Mask);
    r.Bool("CD_DETECT", Reg.CD_Detect);
    r.Str("TAG_TITLE_MASK", Reg.Tag_Title_Mask);
    r.Str("TAG_ARTIST_MASK", Reg.Tag_Artist_Mask);
    r.Str("TAG_ALBUM_MASK", Reg.Tag_Album_Mask);
    r.Str("TAG_YEAR_MASK", Reg.Tag_Year_Mask);
    r.Str("TAG_COMMENT_MASK", Reg.Tag_Comment_Mask);
    r.Bool("SHOW_TIPS", Reg.Show_Tips);
    r.Int32("LAST_TIP", Reg.Last_Tip);
    r.Int32("STATS_LAUNCHED", Reg.Stats_Launched);
    r.Int32("STATS_TRACKS", Reg.Stats_Tracks);
    r.Int32("STATS_TIME", Reg.Stats_Time);
  }
  // A key that does not open is skipped without a message, and its fields stay as they were.
  if (reg.OpenKey(kBladeEncKey, false)) {
    r.Bool("CRC", Reg.CRC);
    r.Bool("DELETE", Reg.Delete);
    r.Bool("PRIVATE", Reg.Private);
    r.Bool("COPYRIGHT", Reg.Copyright);
    r.Bool("COPY", Reg.Copy);
    r.Bool("MONO", Reg.Mono);
    // Read into a full integer first, so that 256 is refused and not cut down to 0. A number
    // outside 0 to 13 leaves the field alone and is not listed among the errors.
    int32_t bitrate = 0;
    if (r.Int("BITRATE", bitrate) && bitrate >= 0 && bitrate <= 13)
      Reg.Bitrate = static_cast<uint8_t>(bitrate);
    r.Byte("ENCODE_MP3", Reg.Encode_MP3);
    r.Bool("DELETE_WAV", Reg.Delete_Wav);
    r.Bool("CLOSE_DOS_BOX", Reg.Close_DOS_Box);
  }
  if (reg.OpenKey(kRipperKey, false)) {
    r.Int32("PERSONALITY", Reg.Personality);
    r.Int32("BLOCKCOUNT", Reg.BlockCount);
    r.Int32("COPYMODE", Reg.CopyMode);
  }
  if (reg.OpenKey(kCDDBKey, false)) {
    r.Str("CDDB_EMAIL_SERVER", Reg.CDDB_EMail_Server);
    r.Str("CDDB_EMAIL_ADDRESS", Reg.CDDB_EMail_Address);
    r.Str("CDDB_SERVER", Reg.CDDB_Server);
    r.Int32("CDDB_PORT", Reg.CDDB_Port);
    r.Bool("CDDB_AUTO_QUERY", Reg.CDDB_Auto_Query);
    r.Bool("CDDB_SHOW_WELCOME", Reg.CDDB_Show_Welcome);
  }
  reg.CloseKey();
  // Taken once under the working folder: a relative folder in the file mask's %O would
  // otherwise be put under itself again.
  Reg.Output.Path = AbsoluteFolder(Reg.Output.Path);
  Reg.Output.Alt_Path = AbsoluteFolder(Reg.Output.Alt_Path);

  // The failures are collected and shown in one box, so a damaged store does not raise a box for
  // each value.
  if (!errors.empty()) {
    std::string text = "Some settings could not be read and keep their defaults:";
    for (const auto& e : errors) text += "\n" + e;
    ui::MessageDlg(text, ui::TMsgDlgType::mtError, ui::btOK);
  }
  return !wroteDefaults;
}

// Writes the whole record, not just what changed, so Reg should come from LoadSettings or be
// complete in some other way. VERNUM is left alone; WriteDefaultSettings sets it.
void SaveSettings(const TQuillet_Reg& Reg) {
  ASSERT_UI_THREAD();
  TRegistry reg;
  // Without the main key nothing is written and nothing is reported. The keys further down are
  // created when they are missing.
  if (!reg.OpenKey(kSettingsKey, false)) return;
  reg.WriteInteger("RIPPER_TYPE", Reg.Ripper_Type);
  reg.WriteInteger("ENCODER_TYPE", Reg.Encoder_Type);
  reg.WriteString("MP3_PLAYER", Reg.MP3_Player);
  reg.WriteBool("VERBOSE", Reg.Verbose);
  reg.WriteInteger("MAIN_XPOS", Reg.Main_XPos);
  reg.WriteInteger("MAIN_YPOS", Reg.Main_YPos);
  reg.WriteInteger("MAIN_WIDTH", Reg.Main_Width);
  reg.WriteInteger("MAIN_HEIGHT", Reg.Main_Height);
  reg.WriteBool("OUTPUT_USE_DESKTOP", Reg.Output.Use_Desktop);
  reg.WriteString("OUTPUT_ALT_PATH", Reg.Output.Alt_Path);
  // Worked out from the desktop choice and the alternative folder. A change made to
  // Reg.Output.Path alone is therefore not saved.
  reg.WriteString("OUTPUT_PATH",
                  IifStr(Reg.Output.Use_Desktop, GetDesktopFolder() + "mp3", Reg.Output.Alt_Path));
  reg.WriteInteger("CD_DRIVE", Reg.CD_Drive);
  reg.WriteString("FILENAME_MASK", Reg.Filename_Mask);
  reg.WriteBool("CD_DETECT", Reg.CD_Detect);
  reg.WriteString("TAG_TITLE_MASK", Reg.Tag_Title_Mask);
  reg.WriteString("TAG_ARTIST_MASK", Reg.Tag_Artist_Mask);
  reg.WriteString("TAG_ALBUM_MASK", Reg.Tag_Album_Mask);
  reg.WriteString("TAG_YEAR_MASK", Reg.Tag_Year_Mask);
  reg.WriteString("TAG_COMMENT_MASK", Reg.Tag_Comment_Mask);
  reg.WriteBool("SHOW_TIPS", Reg.Show_Tips);
  reg.WriteInteger("LAST_TIP", Reg.Last_Tip);
  reg.WriteInteger("STATS_LAUNCHED", Reg.Stats_Launched);
  reg.WriteInteger("STATS_TRACKS", Reg.Stats_Tracks);
  reg.WriteInteger("STATS_TIME", Reg.Stats_Time);

  // A failure from here on leaves the values above changed in this process but not yet flushed by
  // this call.
  if (!reg.OpenKey(kBladeEncKey, true)) throw ERegistryException("Failed to create key BLADEENC");
  reg.WriteBool("CRC", Reg.CRC);
  reg.WriteBool("DELETE", Reg.Delete);
  reg.WriteBool("PRIVATE", Reg.Private);
  reg.WriteBool("COPYRIGHT", Reg.Copyright);
  reg.WriteBool("COPY", Reg.Copy);
  reg.WriteBool("MONO", Reg.Mono);
  reg.WriteInteger("BITRATE", Reg.Bitrate);
  reg.WriteInteger("ENCODE_MP3", Reg.Encode_MP3);
  reg.WriteBool("DELETE_WAV", Reg.Delete_Wav);
  reg.WriteBool("CLOSE_DOS_BOX", Reg.Close_DOS_Box);

  if (!reg.OpenKey(kRipperKey, true)) throw ERegistryException("Failed to create key RIPPER");
  reg.WriteInteger("PERSONALITY", Reg.Personality);
  reg.WriteInteger("BLOCKCOUNT", Reg.BlockCount);
  reg.WriteInteger("COPYMODE", Reg.CopyMode);

  if (!reg.OpenKey(kCDDBKey, true)) throw ERegistryException("Failed to create key CDDB");
  reg.WriteString("CDDB_EMAIL_SERVER", Reg.CDDB_EMail_Server);
  reg.WriteString("CDDB_EMAIL_ADDRESS", Reg.CDDB_EMail_Address);
  reg.WriteString("CDDB_SERVER", Reg.CDDB_Server);
  reg.WriteInteger("CDDB_PORT", Reg.CDDB_Port);
  reg.WriteBool("CDDB_AUTO_QUERY", Reg.CDDB_Auto_Query);
  reg.WriteBool("CDDB_SHOW_WELCOME", Reg.CDDB_Show_Welcome);
  reg.CloseKey();
  // Comes after the last key, so one flush covers the complete set.
  Commit();
}

// Starts from DeleteSettings and then builds the keys anew. The values come from three places: the
// defaults of TQuillet_Reg, the machine (screen, player, folders) and constants written here.
void WriteDefaultSettings() {
  ASSERT_UI_THREAD();
  DeleteSettings();
  const std::string folder = ProgramFolder();
  const auto [width, height] = ScreenSize();
  // A freshly made record supplies the defaults, so a changed default there reaches the store
  // without an edit here.
  const TQuillet_Reg d;

  TRegistry reg;
  if (!reg.OpenKey(kSettingsKey, true))
    throw ERegistryException("Failed to create the settings key");
  reg.WriteString("VERNUM", OwnVersion());
  // The program's folder is not the user's to write: this first value is replaced below
  // and its folder is not made.
  reg.WriteString("OUTPUT_PATH", ExcludeTrailingPathDelimiter(folder) + "/mp3/");
  reg.WriteInteger("RIPPER_TYPE", d.Ripper_Type);
  reg.WriteInteger("ENCODER_TYPE", d.Encoder_Type);
  // The player is looked up once and stored; a later change of the desktop's default does not
  // alter the setting. It is empty when no player was found.
  reg.WriteString("MP3_PLAYER", Mp3Player());
  reg.WriteBool("VERBOSE", d.Verbose);
  // Half of what the screen has beyond 640: a screen of 1024 by 768 gives 192 and 64. A side
  // shorter than 640 gives a negative position.
  reg.WriteInteger("MAIN_XPOS", (width - 640) / 2);
  reg.WriteInteger("MAIN_YPOS", (height - 640) / 2);
  reg.WriteInteger("MAIN_WIDTH", d.Main_Width);
  reg.WriteInteger("MAIN_HEIGHT", d.Main_Height);
  reg.WriteBool("OUTPUT_USE_DESKTOP", d.Output.Use_Desktop);
  reg.WriteString("OUTPUT_ALT_PATH", DefaultAltPath());
  // Agrees with what SaveSettings derives when the desktop is chosen.
  reg.WriteString("OUTPUT_PATH", GetDesktopFolder() + "mp3");
  reg.WriteInteger("CD_DRIVE", d.CD_Drive);
  reg.WriteString("FILENAME_MASK", d.Filename_Mask);
  reg.WriteBool("CD_DETECT", d.CD_Detect);
  reg.WriteString("TAG_TITLE_MASK", d.Tag_Title_Mask);
  reg.WriteString("TAG_ARTIST_MASK", d.Tag_Artist_Mask);
  reg.WriteString("TAG_ALBUM_MASK", d.Tag_Album_Mask);
  reg.WriteString("TAG_YEAR_MASK", d.Tag_Year_Mask);
  reg.WriteString("TAG_COMMENT_MASK", d.Tag_Comment_Mask);
  reg.WriteBool("SHOW_TIPS", d.Show_Tips);
  reg.WriteInteger("LAST_TIP", d.Last_Tip);
  // The counters start again at zero, also when the defaults are written because of a new version.
  reg.WriteInteger("STATS_LAUNCHED", 0);
  reg.WriteInteger("STATS_TRACKS", 0);
  reg.WriteInteger("STATS_TIME", 0);

  if (!reg.OpenKey(kBladeEncKey, true)) throw ERegistryException("Failed to create key BLADEENC");
  reg.WriteString("BLADEENC_PATH", folder + "BladeEnc/BladeEnc.exe");
  reg.WriteBool("CRC", false);
  reg.WriteBool("DELETE", false);
  reg.WriteBool("PRIVATE", false);
  reg.WriteBool("COPYRIGHT", false);
  reg.WriteBool("COPY", false);
  reg.WriteBool("MONO", false);
  reg.WriteInteger("BITRATE", d.Bitrate);
  reg.WriteInteger("PRIORITY", 1);
  reg.WriteInteger("ENCODE_MP3", d.Encode_MP3);
  reg.WriteBool("DELETE_WAV", d.Delete_Wav);
  reg.WriteBool("CLOSE_DOS_BOX", d.Close_DOS_Box);

  if (!reg.OpenKey(kRipperKey, true)) throw ERegistryException("Failed to create key RIPPER");
  reg.WriteInteger("PERSONALITY", d.Personality);
  reg.WriteInteger("BLOCKCOUNT", d.BlockCount);
  reg.WriteInteger("COPYMODE", d.CopyMode);

  if (!reg.OpenKey(kCDDBKey, true)) throw ERegistryException("Failed to create key CDDB");
  reg.WriteString("CDDB_EMAIL_ADDRESS", "");
  reg.WriteString("CDDB_SERVER", kDefaultCDDBServer);
  reg.WriteInteger("CDDB_PORT", d.CDDB_Port);
  reg.WriteBool("CDDB_AUTO_QUERY", d.CDDB_Auto_Query);
  reg.WriteBool("CDDB_SHOW_WELCOME", d.CDDB_Show_Welcome);
  reg.CloseKey();
  Commit();
}

// Keys that do not exist are passed over, so this also works on an empty store, as on a first
// start. The flush at the end raises when the file cannot be written.
void DeleteSettings() {
  ASSERT_UI_THREAD();
  TRegistry reg;
  for (const char* key : {kBladeEncKey, kCDDBKey, kSettingsKey})
    if (reg.KeyExists(key)) reg.DeleteKey(key);
  Commit();
}

// Gives the address whole and split at its "@", asking the user only while the stored one is
// unusable. False means the user cancelled: the three results are empty and no address is saved.
bool AskCDDBEmail(std::string& User, std::string& Host, std::string& Address) {
  ASSERT_UI_THREAD();
  User.clear();
  Host.clear();
  Address.clear();
  TQuillet_Reg reg;
  // Can itself write the defaults and show the welcome box, when the stored version is not the
  // program's own.
  LoadSettings(reg);
  // An unusable answer brings the question back with an empty field, until an address passes or
  // the user cancels.
  while (!UsableEMail(reg.CDDB_EMail_Address)) {
    std::string answer;
    if (!ui::UserInterface().InputBox("Pull Tracks from CDDB",
                                      "Please enter your email address (you@example.com).", answer))
      return false;
    reg.CDDB_EMail_Address = answer;
  }
  // Saved before the results are filled, so an exception from here leaves them empty. The whole
  // record is written, which is why it was loaded first.
  SaveSettings(reg);
  const size_t at = reg.CDDB_EMail_Address.find('@');
  User = reg.CDDB_EMail_Address.substr(0, at);
  Host = reg.CDDB_EMail_Address.substr(at + 1);
  Address = reg.CDDB_EMail_Address;
  return true;
}
