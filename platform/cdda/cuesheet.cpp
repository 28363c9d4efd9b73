/*
 * Turns the text of a cue sheet into a track list and a rewritten copy, then maps sectors to bytes
 * of the bin. ParseCueSheet goes line by line and fills in the index times; LayOutBin needs those
 * and the bin's size to set Begin, Offset and Leadout, on which SectorPlace relies. Before
 * LayOutBin, SectorPlace refuses every sector, because Leadout is still 0. All results live in the
 * CueSheet passed along.
 */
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
      // An unclosed quote takes the rest of the line, blanks included.
      if (end == std::string::npos) {
        w = Line.substr(i + 1);
        i = Line.size();
      } else {
        // An empty pair of quotes still gives a word, so callers test w[1] for being empty as well
        // as the word count.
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

// A number of 1 to Digits decimal digits, at most Max.
bool Number(const std::string& Text, size_t Digits, int Max, int& Value) {
  // The digit limit, at most 3 here, also keeps the sum below from overflowing.
  if (Text.empty() || Text.size() > Digits) return false;
  Value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  return Value <= Max;
}

// "mm:ss:ff" in sectors.
bool Time(const std::string& Text, int32_t& Sectors) {
  const size_t a = Text.find(':');
  // Without a first colon b becomes npos too, so one test covers both.
  const size_t b = a == std::string::npos ? a : Text.find(':', a + 1);
  if (b == std::string::npos) return false;
  int m = 0, s = 0, f = 0;
  if (!Number(Text.substr(0, a), 3, 999, m) || !Number(Text.substr(a + 1, b - a - 1), 2, 59, s) ||
      !Number(Text.substr(b + 1), 2, 74, f))
    return false;
  // 02:30:10 gives (2 * 60 + 30) * 75 + 10 = 11260. The largest time, 999:59:74, gives 4499999,
  // well within int32_t.
  Sectors = (m * 60 + s) * 75 + f;
  return true;
}

// Bytes a sector of the mode takes in the bin; 0 for a mode the drive does not read.
int ModeBytes(const std::string& Mode) {
  if (Mode == "AUDIO" || Mode == "MODE1/2352" || Mode == "MODE2/2352") return 2352;
  if (Mode == "MODE1/2048") return 2048;
  if (Mode == "MODE2/2336") return 2336;
  return 0;
}

}  // namespace

bool ParseCueSheet(const std::string& Text, const std::string& Folder, const std::string& BinName,
                   CueSheet& Sheet, std::string& Error) {
  Sheet = CueSheet();
  std::string text = Text;
  // A UTF-8 byte order mark would otherwise stick to the first keyword, and a leading FILE would
  // not be recognised.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::istringstream in(text);
  std::string line, out;
  int files = 0;
  int lastIndex = -1;      // index number last seen in the current track
  int32_t lastTime = -1;   // the latest index time of the sheet
  // Starts true so that the first TRACK, with no track before it, passes the check.
  bool hasIndex01 = true;  // of the current track
  auto fail = [&](const std::string& Why) {
    Error = Why;
    return false;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return fail("not a cue sheet");
    const std::vector<std::string> w = Words(line);
    const std::string key = w.empty() ? std::string() : Upper(w[0]);
    if (key == "FILE") {
      if (++files > 1) return fail("more than one FILE");
      if (!Sheet.Tracks.empty()) return fail("TRACK before FILE");
      if (w.size() < 3 || w[1].empty()) return fail("FILE without a name or type");
      const std::string type = Upper(w[2]);
      if (type == "MOTOROLA") {
        Sheet.BigEndian = true;
      } else if (type != "BINARY") {
        return fail("FILE type " + w[2] + " is not BINARY or MOTOROLA");
      }
      Sheet.BinPath = w[1][0] == '/' ? w[1] : Folder + "/" + w[1];
      // The copy says BINARY even for a MOTOROLA sheet; the byte order is carried by BigEndian
      // alone.
      out += "FILE \"" + BinName + "\" BINARY\n";
      continue;
    }
    if (key == "TRACK") {
      if (files == 0) return fail("TRACK before FILE");
      if (!hasIndex01) return fail("a track without INDEX 01");
      CueTrack t;
      if (w.size() < 3 || !Number(w[1], 2, 99, t.Number)) return fail("TRACK without a number");
      const int want = static_cast<int>(Sheet.Tracks.size()) + 1;
      if (t.Number != want)
        return fail("TRACK " + w[1] + " where " + std::to_string(want) + " is due");
      const std::string mode = Upper(w[2]);
      t.SectorBytes = ModeBytes(mode);
      if (t.SectorBytes == 0) return fail("TRACK mode " + w[2] + " is not read");
      t.Audio = mode == "AUDIO";
      // Both stay -1 until an INDEX line sets them; a sheet that parses has them set for every
      // track.
      t.First = t.Start = -1;
      Sheet.Tracks.push_back(t);
      lastIndex = -1;
      hasIndex01 = false;
    } else if (key == "INDEX") {
      if (Sheet.Tracks.empty()) return fail("INDEX before TRACK");
      int number = 0;
      int32_t at = 0;
      if (w.size() < 3 || !Number(w[1], 2, 99, number) || !Time(w[2], at))
        return fail("INDEX without a number and a time");
      if (number <= lastIndex) return fail("INDEX numbers of a track not rising");
      // A track may open with index 0 or 1. One that goes from 0 straight to 2 gets past this
      // line, but hasIndex01 stays false and the next TRACK or the end of the sheet refuses it.
      if (lastIndex < 0 && number > 1) return fail("a track without INDEX 01");
      // lastTime is not reset at a TRACK, so each track's first index lies after all those of the
      // track before; LayOutBin needs this for its unsigned product. Starting from -1 admits
      // 00:00:00.
      if (at <= lastTime) return fail("INDEX times not rising");
      CueTrack& t = Sheet.Tracks.back();
      // With INDEX 00 at 03:00:00 and INDEX 01 at 03:02:00, First is 13500 and Start is 13650.
      if (lastIndex < 0) t.First = at;
      if (number == 1) {
        t.Start = at;
        hasIndex01 = true;
      }
      lastIndex = number;
      lastTime = at;
    } else if (key == "PREGAP" || key == "POSTGAP") {
      // The time is only checked; it moves no track's position in the bin.
      int32_t at = 0;
      if (w.size() < 2 || !Time(w[1], at)) return fail(key + " without a time");
    } else if (key == "CDTEXTFILE") {
      // libcdio reads the copy in another folder: the name must not depend on it.
      if (w.size() < 2 || w[1].empty()) return fail("CDTEXTFILE without a name");
      const std::string name = w[1][0] == '/' ? w[1] : Folder + "/" + w[1];
      // The name is written between quotes below, where a quote inside it would end it early.
      if (name.find('"') != std::string::npos) return fail("CDTEXTFILE name with a quote");
      out += "CDTEXTFILE \"" + name + "\"\n";
      continue;
    }
    // Other lines, those checked above and unknown keywords alike, are copied as they stand.
    out += line + "\n";
  }
  if (files == 0) return fail("no FILE");
  if (Sheet.Tracks.empty()) return fail("no TRACK");
  if (!hasIndex01) return fail("a track without INDEX 01");
  Sheet.LastIndex = lastTime;
  Sheet.Rewritten = std::move(out);
  return true;
}

bool LayOutBin(CueSheet& Sheet, uint64_t BinBytes, std::string& Error) {
  if (Sheet.Tracks.empty()) {
    Error = "no TRACK";
    return false;
  }
  // A track's sectors run from its first index (the first track's from the bin's start)
  // to the next track's first index, each of the size its mode gives.
  for (size_t i = 0; i < Sheet.Tracks.size(); ++i) {
    CueTrack& t = Sheet.Tracks[i];
    if (i == 0) {
      // Sectors ahead of the first track's first index count as its own, so no part of the bin is
      // left without a track.
      t.Begin = 0;
      t.Offset = 0;
      continue;
    }
    const CueTrack& p = Sheet.Tracks[i - 1];
    // If the first track is MODE1/2048 and the second has its first index at sector 1000, the
    // second begins at byte 1000 * 2048 = 2048000.
    t.Begin = t.First;
    t.Offset =
        p.Offset + static_cast<uint64_t>(t.Begin - p.Begin) * static_cast<uint64_t>(p.SectorBytes);
  }
  const CueTrack& last = Sheet.Tracks.back();
  const auto size = static_cast<uint64_t>(last.SectorBytes);
  // The first test keeps the unsigned subtraction from wrapping when the bin ends before the last
  // track begins.
  if (BinBytes < last.Offset || (BinBytes - last.Offset) % size != 0) {
    Error = "the bin does not end on a whole sector";
    return false;
  }
  const uint64_t sectors = (BinBytes - last.Offset) / size;
  // This bound leaves room to add last.Begin, at most 4499999 from a parsed sheet, without
  // overflowing int32_t.
  if (sectors > static_cast<uint64_t>(INT32_MAX / 2)) {
    Error = "the bin is too large";
    return false;
  }
  Sheet.Leadout = last.Begin + static_cast<int32_t>(sectors);
  // Passing this also means that the last track holds at least one sector.
  if (Sheet.LastIndex >= Sheet.Leadout) {
    Error = "an index at or past the end of the bin";
    return false;
  }
  return true;
}

bool SectorPlace(const CueSheet& Sheet, int32_t Sector, uint64_t& Offset, int& Bytes) {
  if (Sector < 0 || Sector >= Sheet.Leadout || Sheet.Tracks.empty()) return false;
  // Searches back from the last track; the first begins at 0, so the loop ends on a track that
  // holds the sector. In the example above with an audio second track, sector 1002 lies at 2048000
  // + 2 * 2352 = 2052704.
  size_t i = Sheet.Tracks.size() - 1;
  while (i > 0 && Sector < Sheet.Tracks[i].Begin) --i;
  const CueTrack& t = Sheet.Tracks[i];
  Offset =
      t.Offset + static_cast<uint64_t>(Sector - t.Begin) * static_cast<uint64_t>(t.SectorBytes);
  Bytes = t.SectorBytes;
  return true;
}

}  // namespace cdda
