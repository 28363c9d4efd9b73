// The program-wide data of the wizard ripper and the rules that turn it into texts and
// paths: the list items of step 1, the status label and the names of the MP3 files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvex {

inline constexpr const char* kProgramName = "sorvex";
inline constexpr const char* kCaption = "MP3 Sorvex Professional";

// The chosen tracks, their names and CD track numbers in step, and the MP3 target folder.
// Filled once, by step 1 and step 2; read by the status window.
struct TSteuer {
  std::vector<std::string> track_names;
  std::vector<int16_t> track_numbers;
  std::string target_path;
};

// The rows of the bit-rate list, in order.
const std::vector<std::string>& BitRates();

// "07" for 7; larger numbers in full.
std::string TwoDigits(int Value);
// Blanks removed at both ends.
std::string Trim(const std::string& Text);

// The list item of a track: its place as two digits, a blank, and the name.
std::string ItemText(int Place, const std::string& Name);
// The name an item holds: its text from the fourth character on.
std::string ItemName(const std::string& Text);
// The default name of a track: "Track " and its number as two digits.
std::string DefaultName(int Track);
// Whether a name can be the base of a file in the target folder: one path component, so
// no "/" and no NUL, and neither "." nor "..". A name of blanks is fine (it means none).
bool NameIsFileName(const std::string& Name);

// The status label: "Track 02  (1/2)".
std::string TracksLabel(const std::string& Name, int Index, int Total);
// The MP3 file of a track: the name when it holds more than blanks, else "Track " and the
// track number without leading zeros; ".mp3" after it; in the target folder.
std::string Mp3Path(const std::string& TargetPath, const std::string& Name, int Track);
// A folder and a file name joined with one separator.
std::string JoinPath(const std::string& Folder, const std::string& Name);

}  // namespace sorvex
