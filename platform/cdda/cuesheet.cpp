#include "platform/cdda/cuesheet.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace cdda {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits a line into words; a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& Line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && std::isspace(static_cast<unsigned char>(Line[i]))) ++i;
    if (i >= Line.size()) break;
    std::string w;
    if (Line[i] == '"') {
      const size_t end = Line.find('"', i + 1);
      if (end == std::string::npos) {
        w = Line.substr(i + 1);
        i = Line.size();
      } else {
        w = Line.substr(i + 1, end - i - 1);
        i = end + 1;
      }
    } else {
      while (i < Line.size() && !std::isspace(static_cast<unsigned char>(Line[i]))) w += Line[i++];
    }
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace

bool ParseCueSheet(const std::string& Text, const std::string& Folder, const std::string& BinName,
                   CueSheet& Sheet, std::string& Error) {
  Sheet = CueSheet();
  std::string text = Text;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::istringstream in(text);
  std::string line, out;
  int files = 0, tracks = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) {
      Error = "not a cue sheet";
      return false;
    }
    const std::vector<std::string> w = Words(line);
    const std::string key = w.empty() ? std::string() : Upper(w[0]);
    if (key == "FILE") {
      if (++files > 1) {
        Error = "more than one FILE";
        return false;
      }
      if (tracks > 0) {
        Error = "TRACK before FILE";
        return false;
      }
      if (w.size() < 3 || w[1].empty()) {
        Error = "FILE without a name or type";
        return false;
      }
      const std::string type = Upper(w[2]);
      if (type == "MOTOROLA") {
        Sheet.BigEndian = true;
      } else if (type != "BINARY") {
        Error = "FILE type " + w[2] + " is not BINARY or MOTOROLA";
        return false;
      }
      Sheet.BinPath = w[1][0] == '/' ? w[1] : Folder + "/" + w[1];
      out += "FILE \"" + BinName + "\" BINARY\n";
      continue;
    }
    if (key == "TRACK") {
      if (files == 0) {
        Error = "TRACK before FILE";
        return false;
      }
      ++tracks;
    }
    out += line + "\n";
  }
  if (files == 0) {
    Error = "no FILE";
    return false;
  }
  if (tracks == 0) {
    Error = "no TRACK";
    return false;
  }
  Sheet.Rewritten = std::move(out);
  return true;
}

}  // namespace cdda
