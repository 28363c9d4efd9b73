/*
 * Builds the wizard's texts and file paths from track numbers, names and folders, with no state
 * beyond one constant list. ItemText and ItemName belong together: place 7 and "Intro" give "07
 * Intro", and cutting three characters gives "Intro" back, which relies on places of two digits.
 */
#include "minirip/sorvex/steuer.h"

namespace sorvex {

const std::vector<std::string>& BitRates() {
  static const std::vector<std::string> rows = {"32000",  "40000",  "48000",  "56000",  "64000",
                                                "80000",  "96000",  "128000", "160000", "192000",
                                                "224000", "256000", "320000"};
  return rows;
}

std::string TwoDigits(int Value) {
  std::string s = std::to_string(Value);
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

std::string Trim(const std::string& Text) {
  // Only the blank is cut; tabs and line ends stay.
  const size_t b = Text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const size_t e = Text.find_last_not_of(' ');
  return Text.substr(b, e - b + 1);
}

std::string ItemText(int Place, const std::string& Name) { return TwoDigits(Place) + " " + Name; }

std::string ItemName(const std::string& Text) { return Text.size() > 3 ? Text.substr(3) : ""; }

std::string DefaultName(int Track) { return "Track " + TwoDigits(Track); }

bool NameIsFileName(const std::string& Name) {
  if (Name == "." || Name == "..") return false;
  return Name.find('/') == std::string::npos && Name.find('\0') == std::string::npos;
}

std::string TracksLabel(const std::string& Name, int Index, int Total) {
  return Name + "  (" + std::to_string(Index) + "/" + std::to_string(Total) + ")";
}

std::string JoinPath(const std::string& Folder, const std::string& Name) {
  // An empty folder yields the bare name, a relative path.
  if (Folder.empty() || Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

std::string Mp3Path(const std::string& TargetPath, const std::string& Name, int Track) {
  // Trim only decides whether there is a name; the name itself goes in with its outer blanks. A
  // blank name for track 7 gives "Track 7.mp3".
  const std::string base = Trim(Name).empty() ? "Track " + std::to_string(Track) : Name;
  return JoinPath(TargetPath, base + ".mp3");
}

}  // namespace sorvex
