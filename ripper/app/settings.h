// The settings of quillet in the registry store (platform/win/registry.h): one main key
// with the sub-keys BLADEENC, RIPPER and CDDB under HKEY_CURRENT_USER. TQuillet_Reg is
// their form in memory. Nothing keeps a record: each operation fills a fresh one with
// LoadSettings, changes fields and writes the whole record back with SaveSettings, so the
// last save wins. A program of another version replaces the whole tree by the defaults.
// UI thread only; every call opens and closes its own keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

inline constexpr const char* kSettingsKey = "\\Software\\Morvane Software\\MP3_Quillet_Digital";
inline constexpr const char* kBladeEncKey =
    "\\Software\\Morvane Software\\MP3_Quillet_Digital\\BLADEENC";
inline constexpr const char* kRipperKey =
    "\\Software\\Morvane Software\\MP3_Quillet_Digital\\RIPPER";
inline constexpr const char* kCDDBKey = "\\Software\\Morvane Software\\MP3_Quillet_Digital\\CDDB";

// The CDDB server of a first run.
inline constexpr const char* kDefaultCDDBServer = "gnudb.gnudb.org";

struct TOutput {
  bool Use_Desktop = true;  // the output folder is "mp3" on the user's desktop
  std::string Alt_Path;     // the folder chosen by the user when Use_Desktop is off
  std::string Path;         // the folder in effect: read, never written from the record
};

// Every field starts at its default, so a field that a load does not take keeps a sound
// value.
struct TQuillet_Reg {
  std::string MP3_Player;
  std::string Filename_Mask = "%O\\[%A] %Z %s.mp3";
  bool CD_Detect = true;
  bool Delete_Wav = true;
  bool Verbose = true;
  int32_t Main_XPos = 0;
  int32_t Main_YPos = 0;
  int32_t Main_Width = 620;
  int32_t Main_Height = 460;
  std::string Tag_Title_Mask = "%S";
  std::string Tag_Artist_Mask = "%A";
  std::string Tag_Album_Mask = "%L";
  std::string Tag_Year_Mask = "????";
  std::string Tag_Comment_Mask = "MP3 Quillet! Digital";
  bool Show_Tips = true;
  int32_t Last_Tip = -1;
  uint8_t Encode_MP3 = 0;    // 0 encode while extracting .. 3 WAV only
  uint8_t Ripper_Type = 1;   // 0 analog, 1 digital
  uint8_t Encoder_Type = 0;  // 0 built-in encoder, 1 ACM codec
  bool CRC = false;
  bool Delete = false;
  bool Private = false;
  bool Copyright = false;
  bool Copy = false;
  bool Mono = false;
  uint8_t Bitrate = 9;  // index 0..13 of 32 .. 320 kbit/s
  int32_t Personality = 0;
  int32_t BlockCount = 26;
  int32_t CopyMode = 1;
  TOutput Output;
  int32_t CD_Drive = 0;
  std::string CDDB_EMail_Server;
  std::string CDDB_EMail_Address;
  std::string CDDB_Server = kDefaultCDDBServer;
  int32_t CDDB_Port = 888;
  bool CDDB_Auto_Query = false;
  bool CDDB_Show_Welcome = false;
  bool Close_DOS_Box = true;
  int32_t Stats_Launched = 0;
  int32_t Stats_Tracks = 0;
  int32_t Stats_Time = 0;
};

// The encoder's original bit: "COPY" is the option "Copy (Clear the original-bit)", so a
// set COPY clears it.
inline bool OriginalBit(const TQuillet_Reg& Reg) { return !Reg.Copy; }

// Fills Reg from the store, writing the defaults first when the main key is missing or its
// "VERNUM" is not this program's version (then with the welcome box). False exactly when
// the defaults were just written. A value that is missing or of the wrong type or size
// leaves its field at the value it had, and one error box names every such value.
bool LoadSettings(TQuillet_Reg& Reg);

// Writes Reg back; nothing when the main key does not exist. "OUTPUT_PATH" follows
// Output.Use_Desktop and Output.Alt_Path. Raises ERegistryException when the settings file
// cannot be written.
void SaveSettings(const TQuillet_Reg& Reg);

// Replaces the whole tree by the defaults. Raises ERegistryException when the file cannot
// be written.
void WriteDefaultSettings();

// Removes the whole tree; missing keys are skipped. Raises ERegistryException when the file
// cannot be written.
void DeleteSettings();

// Makes sure that a usable e-mail address is stored, asking for one while there is none,
// and gives it whole and split at its first "@". False when the user cancelled the prompt
// (the outputs are then empty and nothing is stored).
bool AskCDDBEmail(std::string& User, std::string& Host, std::string& Address);

// The user's desktop folder with a trailing '/'.
std::string GetDesktopFolder();

// Runs Body, an operation of a window that stores settings. When the store cannot be
// written (ERegistryException) the operation ends there with an error box and the program
// goes on. False when it failed.
bool SettingsOperation(const std::function<void()>& Body);

// The facts of the machine that the defaults take. Each is empty by default (the real
// one: the program's own version, the primary screen, the desktop's MP3 player, the
// program's folder); tests set them.
struct TSettingsHooks {
  static std::function<std::string()> OwnVersion;
  static std::function<std::pair<int32_t, int32_t>()> ScreenSize;
  static std::function<std::string()> Mp3Player;
  static std::function<std::string()> ProgramFolder;
};
