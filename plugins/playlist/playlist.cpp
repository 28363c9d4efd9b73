/*
 * Holds the playlist as one fixed table with a row count and a byte total, and does the adding,
 * loading, saving, moving, deleting and sorting on it. New rows pass through Store, which trusts
 * its caller to have tested Full first. File kinds come from the extension alone, and a folder
 * walk or a drop uses them to pick files. Moving and sorting reorder rows in place, so the count
 * and the total change only on adding, deleting and clearing.
 */
#include "plugins/playlist/playlist.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/ui/userinterface.h"

namespace playlist {

TPlaylistEntry PlaylistTable[MaxEntries];

namespace {

const char* const kError = "VELLOR Error";

TOptions gOptions;
// Rows 0 to gCount - 1 are in use and those after them are zero; gTotal is the sum of the Size
// fields in use. Change the three together.
int gCount = 0;
int64_t gTotal = 0;  // 64 bits: a full table of large files passes 2 GiB
HWND gOwner = 0;

void Box(const std::string& Text, HWND Owner) {
  ui::TMessageBox b;
  b.Caption = kError;
  b.Text = Text;
  b.Icon = ui::TIcon::Error;
  b.Owner = Owner;
  ui::UserInterface().MessageBox(b);
}

void LimitBox() { Box("Entry limit reached", gOwner); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrive(std::string_view Path) {
  return Path.size() >= 2 && Path[1] == ':' && std::isalpha(static_cast<unsigned char>(Path[0]));
}

// Index of the first character after the last separator or drive mark; 0 when none.
size_t NameStart(std::string_view Path, bool& Found) {
  // Runs backwards so the last separator wins: "C:\m\a.mp3" gives 5, "C:a.mp3" has none and gives
  // 2 for the drive mark, "a.mp3" gives 0.
  for (size_t i = Path.size(); i > 0; --i)
    if (IsSeparator(Path[i - 1])) {
      Found = true;
      return i;
    }
  Found = HasDrive(Path);
  return Found ? 2 : 0;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

// Looks for the dot in the name only, so a dotted folder as in "/my.music/song" yields no
// extension. The result is in lower case with its dot.
std::string Extension(std::string_view Path) {
  bool found = false;
  const std::string_view name = Path.substr(NameStart(Path, found));
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot));
}

// Gives 0 for a missing path or anything but a regular file, so such an entry can still be listed.
// Sizes over 32 bits are held at the maximum: a 5 GiB file counts as 4294967295 bytes.
uint32_t FileSize32(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

// Stores one entry; the caller has checked the limit. A path too long for the table is
// refused with a box and skipped (true: the walk goes on).
bool Store(const std::string& Path, uint32_t Size) {
  // An empty path must not take a row, since it marks the end of the table for a reader without
  // the count.
  if (Path.empty()) return true;
  // A path of 259 bytes is the longest that fits with its NUL. One with a NUL inside would be cut
  // short there by readers.
  if (Path.size() >= MaxPathBytes || Path.find('\0') != std::string::npos) {
    Box("Path too long for the playlist, skipped:\n" + Path, gOwner);
    return true;
  }
  TPlaylistEntry& e = PlaylistTable[gCount];
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.Path, Path.data(), Path.size());
  e.Size = Size;
  ++gCount;
  gTotal += Size;
  return true;
}

bool Full() { return gCount >= MaxEntries; }

// Closes the gap and zeroes the freed last row: with 5 rows, removing row 1 moves 3 rows down and
// clears row 4. Row must be in use, and the total is left to the caller.
void RemoveAt(int Row) {
  std::memmove(&PlaylistTable[Row], &PlaylistTable[Row + 1],
               sizeof(TPlaylistEntry) * static_cast<size_t>(gCount - Row - 1));
  std::memset(&PlaylistTable[gCount - 1], 0, sizeof(TPlaylistEntry));
  --gCount;
}

// Takes one folder in byte order of names and goes down into subfolders as they come up. A folder
// that can't be read adds what was listed before the error, without a box.
bool WalkTree(const std::filesystem::path& Folder, TListKind Kind, bool& Stopped) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::directory_entry> items;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
    items.push_back(*it);
  std::sort(items.begin(), items.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().native() < b.path().filename().native();
            });
  for (const fs::directory_entry& item : items) {
    const std::string name = item.path().filename().native();
    if (name.empty() || name[0] == '.') continue;
    std::error_code sec;
    // Folder links are not followed: a link back up would walk for ever.
    if (item.is_symlink(sec) && fs::is_directory(item.path(), sec)) continue;
    if (item.is_directory(sec)) {
      // False passes up through every level, so the whole walk ends at once.
      if (!WalkTree(item.path(), Kind, Stopped)) return false;
      continue;
    }
    if (KindOfPath(name) != Kind) continue;
    // Tested only when a matching file is at hand, so a walk that fills the last row exactly does
    // not count as stopped.
    if (Full()) {
      Stopped = true;
      return false;
    }
    Store(item.path().native(), FileSize32(item.path().native()));
  }
  return true;
}

}  // namespace

TOptions& Options() { return gOptions; }
int EntryCount() { return gCount; }
int64_t TotalBytes() { return gTotal; }

std::string TotalText() {
  char buf[32];
  // Whole megabytes, rounded down: 5000000 bytes show as "4 MB".
  std::snprintf(buf, sizeof buf, "%lld MB", static_cast<long long>(gTotal / 1048576));
  return buf;
}

void SetOwner(HWND Owner) { gOwner = Owner; }

void ClearTable() {
  std::memset(PlaylistTable, 0, sizeof PlaylistTable);
  gCount = 0;
  gTotal = 0;
}

std::string RowText(std::string_view Path) {
  bool found = false;
  std::string_view name = Path.substr(NameStart(Path, found));
  const size_t dot = name.rfind('.');
  // A dot at the very start is kept, so ".mp3" doesn't become an empty row; "a.b.mp3" gives "a.b".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

TListKind KindOfPath(std::string_view Path) {
  const std::string ext = Extension(Path);
  if (ext == ".ra") return TListKind::RealAudio;
  if (ext == ".mp3" || ext == ".mp2" || ext == ".mp1" || ext == ".mpa" || ext == ".mpg")
    return TListKind::MPEG;
  return TListKind::None;
}

TListKind ListKind() { return gCount > 0 ? KindOfPath(PlaylistTable[0].Path) : TListKind::None; }

bool IsAudioFile(std::string_view Path) { return KindOfPath(Path) != TListKind::None; }

// IncludeDrive wins over NoPathOnSave. For "C:\m\a.mp3" it writes the whole path, NoPathOnSave
// alone writes "a.mp3", and neither writes "\m\a.mp3".
bool SavedPath(std::string_view Path, const TOptions& Opt, std::string& Line) {
  if (Opt.IncludeDrive) {
    Line = Path;
  } else if (Opt.NoPathOnSave) {
    bool found = false;
    Line = Path.substr(NameStart(Path, found));
  } else {
    Line = HasDrive(Path) ? Path.substr(2) : Path;
  }
  return !Line.empty();
}

bool add_playlist_file(const std::string& Path) {
  if (Full()) {
    LimitBox();
    return false;
  }
  Store(Path, FileSize32(Path));
  return true;
}

bool add_directory_files(const std::string& Folder, TListKind Kind) {
  if (gOptions.InclSubdirs) return add_directory_tree(Folder, Kind);
  namespace fs = std::filesystem;
  // One extension is matched here, while the tree walk takes every extension of the kind.
  const std::string ext = Kind == TListKind::RealAudio ? ".ra" : ".mp3";
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_directory(sec)) continue;
    const std::string name = it->path().filename().native();
    if (Extension(name) == ext) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  const std::string base = Folder.empty() || IsSeparator(Folder.back()) ? Folder : Folder + "/";
  for (const std::string& name : names) {
    if (Full()) {
      LimitBox();
      return false;
    }
    Store(base + name, FileSize32(base + name));
  }
  return true;
}

bool add_directory_tree(const std::string& Folder, TListKind Kind) {
  bool stopped = false;
  WalkTree(std::filesystem::path(Folder), Kind, stopped);
  if (stopped) LimitBox();  // one box for the whole walk
  return !stopped;
}

void add_dropped_files(const std::vector<std::string>& Files) {
  for (const std::string& f : Files) {
    // Files of other kinds are passed over before the limit test, so they never bring up the limit
    // box.
    if (!IsAudioFile(f)) continue;
    if (Full()) {
      LimitBox();
      return;
    }
    Store(f, FileSize32(f));
  }
}

std::vector<std::string> PlaylistLines(std::string_view Bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < Bytes.size()) {
    // CR, LF and CR LF each end a line; the CR CR LF of a CR LF text written once more in
    // text mode leaves an empty line, which is passed over.
    size_t end = Bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = Bytes.size();
    std::string_view line = Bytes.substr(pos, end - pos);
    pos = end + 1;
    // Steps over the LF of a CR LF pair, so the pair ends one line; the bounds test covers a CR as
    // the last byte.
    if (end + 1 < Bytes.size() && Bytes[end] == '\r' && Bytes[end + 1] == '\n') ++pos;
    if (line.empty() || line[0] == '#') continue;
    // Undoes the prefix that save_playlist writes for RAM, in either case. The line can be empty
    // after this, hence the second test.
    if (line.size() >= 5 && Lower(line.substr(0, 5)) == "file:") line.remove_prefix(5);
    if (line.empty()) continue;
    lines.emplace_back(line);
  }
  return lines;
}

// Appends to the rows already there; a caller wanting only the file's entries clears the table
// first. Paths are stored as written, and one that can't be found gets size 0.
void load_playlist(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) {
    Box("Can't open playlist file", 0);
    return;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& line : PlaylistLines(bytes)) {
    if (Full()) {
      LimitBox();
      return;
    }
    Store(line, FileSize32(line));
  }
}

bool save_playlist(const std::string& FileName, TPlaylistFormat Format) {
  std::string text;
  for (int i = 0; i < gCount; ++i) {
    std::string line;
    if (!SavedPath(PlaylistTable[i].Path, gOptions, line)) continue;
    if (Format == TPlaylistFormat::RAM) text += "FILE:";
    text += line;
    text += '\n';
  }
  // The text is complete before the file is opened, because opening it empties an existing one.
  std::FILE* f = std::fopen(FileName.c_str(), "wb");
  if (!f) {
    Box("Can't open playlist file", 0);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only at the close, so its result counts as part of the
  // write.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    Box("Can't write playlist file", 0);
    return false;
  }
  return true;
}

int compare_entry_paths(const void* A, const void* B) {
  const auto* a = static_cast<const TPlaylistEntry*>(A);
  const auto* b = static_cast<const TPlaylistEntry*>(B);
  return std::strcmp(a->Path, b->Path);  // strcmp compares as unsigned char
}

// At the top row or out of range nothing moves and Row comes back unchanged, so the selection
// stays.
int MoveUp(int Row) {
  if (Row <= 0 || Row >= gCount) return Row;
  std::swap(PlaylistTable[Row], PlaylistTable[Row - 1]);
  return Row - 1;
}

int MoveDown(int Row) {
  if (Row < 0 || Row + 1 >= gCount) return Row;
  std::swap(PlaylistTable[Row], PlaylistTable[Row + 1]);
  return Row + 1;
}

int DeleteEntry(int Row) {
  if (gCount == 0 || Row < 0 || Row >= gCount) return Row;
  // Has to come before RemoveAt, which overwrites the row. It takes off the stored Size, not the
  // file's present one, so the total stays exact.
  gTotal -= PlaylistTable[Row].Size;
  RemoveAt(Row);
  return Row > 0 ? Row - 1 : 0;
}

void SortEntries() {
  // Sorts only the rows in use; the zero rows have empty paths and would otherwise come first.
  std::qsort(PlaylistTable, static_cast<size_t>(gCount), sizeof(TPlaylistEntry),
             compare_entry_paths);
}

}  // namespace playlist
