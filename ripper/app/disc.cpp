// The track list's rows, the estimate, the cdplayer.ini names and the CDDB glue that
// computes things; see disc.h.
#include "ripper/app/disc.h"

#include <cstdio>
#include <filesystem>

#include "platform/cdda/msf.h"
#include "platform/mm/mmio.h"
#include "ripper/app/names.h"
#include "ripper/app/utils.h"
#include "ripper/cd/cddb.h"

namespace disc {
namespace {

// Qt takes the user's locale at start, so snprintf may write a decimal comma ("4,50"),
// which would not read back: the texts keep the point.
std::string CNumber(const char* Format, double Value) {
  // The comma swap runs over the whole text, the literal parts of Format included, so a format
  // passed here must hold no comma of its own. A result longer than 63 characters is cut by
  // snprintf.
  char buf[64];
  std::snprintf(buf, sizeof buf, Format, Value);
  std::string s = buf;
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

// Two is the least width, not the greatest: 7 gives "07" and 100 gives "100", which is what lets a
// long track keep its minutes.
std::string TwoDigits(int Value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", Value);
  return buf;
}

// Changes only the ASCII letters, so the bytes of UTF-8 text pass through and the user's locale
// has no say.
std::string Lower(std::string Text) {
  for (char& c : Text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Text;
}

}  // namespace

TTrackRow MakeTrackRow(int Index, uint32_t Length, bool Audio) {
  TTrackRow row;
  row.Caption = "Song " + TwoDigits(Index + 1);
  row.Number = TwoDigits(Index + 1);
  // The division drops the odd frames: at 75 frames a second, 4:35 and 12 frames is 20637 frames,
  // which gives 275 seconds and the text "04:35".
  const uint32_t seconds = MSFToFrames(Length) / CDFramesPerSecond;
  // A track over an hour keeps all its minutes.
  row.Length =
      TwoDigits(static_cast<int>(seconds / 60)) + ":" + TwoDigits(static_cast<int>(seconds % 60));
  // The double factor keeps the product out of 32-bit arithmetic, which a long track would
  // overflow. The width of 5 pads small sizes with a blank (" 4.50 MB"), so a reader has to trim
  // the left side first.
  row.Size = CNumber("%5.2f MB", MSFToFrames(Length) * double(CDFrameSize) / 1024.0 / 1024.0);
  row.Audio = Audio;
  return row;
}

std::string FormatDiscTime(uint32_t PackedLength, bool WithFrames) {
  // Works from the total frame count: 20637 frames leave 275 seconds and 12 frames, shown as
  // 0:04:35.12. Hours are not padded.
  const uint32_t frames = MSFToFrames(PackedLength);
  const uint32_t seconds = frames / CDFramesPerSecond;
  std::string text = std::to_string(seconds / 3600) + ":" +
                     TwoDigits(static_cast<int>(seconds % 3600 / 60)) + ":" +
                     TwoDigits(static_cast<int>(seconds % 60));
  if (WithFrames) text += "." + TwoDigits(static_cast<int>(frames % CDFramesPerSecond));
  return text;
}

double ParseFileSizeMB(const std::string& Text) {
  // Without the trim, the padding blank of " 4.50 MB" would be the first one found and the number
  // would come out empty. A text with no blank is read whole.
  const std::string s = TrimLeftSpaces(Text);
  return StrToFloatSafe(s.substr(0, s.find(' ')));
}

int32_t EstimateThousandths(const std::vector<std::string>& CheckedSizes) {
  double sum = 0;
  // A size of "44.00 MB" adds 5.0 and so 5000 thousandths; the cast below drops any fraction, and
  // an empty list gives 0.
  for (const std::string& size : CheckedSizes) sum += ParseFileSizeMB(size) / 8.8;
  return static_cast<int32_t>(sum * 1000);
}

TDiskSpaceLine DiskSpaceLine(double FreeMB, int32_t Estimate) {
  const double estimate = Estimate / 1000.0;
  TDiskSpaceLine line;
  line.Text = CNumber("Diskspace Free: %7.2fMB", FreeMB) +
              CNumber(" (estimated compressed size:%5.2fMB)", estimate);
  // Written as a negation so that an exact fit counts as short too: 5 MB free against an estimate
  // of 5000 leaves 0.
  line.Short = !(FreeMB - estimate > 0);
  if (line.Short) line.Text += " *NOT ENOUGH FREE*";
  return line;
}

double FreeMegabytes(const std::string& Path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = Path.empty() ? fs::current_path(ec) : fs::path(Path);
  // A folder still to be made lies on the file system of its nearest existing parent.
  while (!p.empty() && !fs::exists(p, ec)) {
    // A root is its own parent, so without this test a missing root would loop forever. A relative
    // path with no existing part shrinks to an empty one and gives 0.
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  uint64_t free = 0;
  if (p.empty() || !GetDiskFreeSpaceExA(p.string().c_str(), &free, nullptr, nullptr)) return 0;
  return free / 1024.0 / 1024.0;
}

std::string SplitAlbumTitle(const std::string& DiscTitle) {
  // Splits at the first separator, so in "A / B / C" the album part is "B / C" before cleaning.
  const size_t at = DiscTitle.find(" / ");
  if (at == std::string::npos) return "UNKNOWN";
  const std::string album =
      names::CleanName(TrimLeftSpaces(TrimRightSpaces(DiscTitle.substr(at + 3))));
  return album.empty() ? "UNKNOWN" : album;
}

std::string GenreForCategory(const std::string& Category) {
  const std::string c = Lower(Category);
  if (c == "misc") return "Other";
  if (c == "folk") return "Pop-Folk";
  if (c == "newage") return "New Age";
  return c;
}

std::string MatchLine(const TMMCDDBMatch& Match) {
  return "[" + Match.Category + "] " + Match.TitleLine + " " + Match.Title + " " + Match.Artist;
}

std::string IniValue(const std::string& Text) {
  std::string out = Text;
  // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below 0x20
  // and blank out UTF-8 letters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

TProfileValues CDPlayerIniValues(const std::string& Artist, const std::string& TitleLine,
                                 const std::vector<std::string>& Tracks,
                                 const std::string& Category) {
  // Tracks are keyed from 0, as ReadCDPlayerNames reads them: three titles give the keys 0, 1, 2
  // and the order "0 1 2".
  TProfileValues v;
  v.emplace_back("artist", IniValue(Artist));
  v.emplace_back("title", IniValue(SplitAlbumTitle(TitleLine)));
  v.emplace_back("numtracks", std::to_string(Tracks.size()));
  std::string order;
  for (size_t i = 0; i < Tracks.size(); ++i) {
    v.emplace_back(std::to_string(i), IniValue(Tracks[i]));
    order += (i ? " " : "") + std::to_string(i);
  }
  v.emplace_back("order", order);
  v.emplace_back("numplay", std::to_string(Tracks.size()));
  v.emplace_back("genre", IniValue(Category));
  return v;
}

bool ReadCDPlayerNames(const std::string& FileName, const std::string& Section, int Rows,
                       TIniNames& Names) {
  TIniFile ini(FileName);
  // Leaves before Names is touched, so the caller's values survive a disc that is not listed.
  if (ini.ReadSection(Section).empty()) return false;
  Names.Artist = ini.ReadString(Section, "artist", "UNKNOWN");
  Names.Album = ini.ReadString(Section, "title", "UNKNOWN");
  Names.Genre = ini.ReadString(Section, "genre", "rock");
  const int n = StrToIntSafe(ini.ReadString(Section, "numtracks", "0"));
  Names.Captions.clear();
  for (int i = 0; i < n && i < Rows; ++i)
    Names.Captions.emplace_back(
        i, ini.ReadString(Section, std::to_string(i), "Song " + TwoDigits(i + 1)));
  return true;
}

}  // namespace disc
