// The playlist editor's list: the static table of entries handed to the player library,
// the running total, the options and the list operations. No widgets: the editor window
// (editor.h) shows the rows that RowText gives and calls these operations; boxes go
// through the user-interface seam, owned by the editor's dialog handle.
//
// Paths are bytes as the file system gives them; "/" and "\" both separate folders, and
// ":" marks a drive only as "X:" at the start. UI thread only; not re-entrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/dispatcher.h"

namespace playlist {

constexpr int MaxEntries = 1024;
constexpr size_t MaxPathBytes = 260;  // with its NUL

// One entry as the player library reads it: a NUL-terminated path and the file's size.
struct TPlaylistEntry {
  char Path[MaxPathBytes];
  uint32_t Size;
};
static_assert(sizeof(TPlaylistEntry) == 264);
static_assert(sizeof(TPlaylistEntry[MaxEntries]) == 270336);

enum class TListKind { None, MPEG, RealAudio };
enum class TPlaylistFormat { M3U, RAM };

// Kept while the library is loaded; all off after loading.
struct TOptions {
  bool InclSubdirs = false;   // 1028
  bool IncludeDrive = false;  // 1000
  bool NoPathOnSave = false;  // 1003
};

// The table itself (zeros past the last entry) and what goes with it.
extern TPlaylistEntry PlaylistTable[MaxEntries];
TOptions& Options();
int EntryCount();
int64_t TotalBytes();
std::string TotalText();  // "%d MB"

// Where boxes are owned (the editor's dialog handle; 0: none).
void SetOwner(HWND Owner);

// Empties the table and sets the total to 0.
void ClearTable();

// The row text: the path cut at its last "." (when that is in the file name), from the
// character after the last separator.
std::string RowText(std::string_view Path);
// The kind of a path by its extension: ".ra" RealAudio; ".mp1" ".mp2" ".mp3" ".mpa"
// ".mpg" MPEG (case ignored).
TListKind KindOfPath(std::string_view Path);
// The list's kind, decided by its first entry.
TListKind ListKind();
// A dropped file or a file of a folder walk is taken when it is one of these.
bool IsAudioFile(std::string_view Path);
// The line written for Path in a playlist (without its newline), or false when the
// options leave nothing to write.
bool SavedPath(std::string_view Path, const TOptions& Opt, std::string& Line);

// The list operations. Each shows its own boxes; the add operations return false once
// the entry limit stopped them.
bool add_playlist_file(const std::string& Path);
bool add_directory_files(const std::string& Folder, TListKind Kind);
bool add_directory_tree(const std::string& Folder, TListKind Kind);
void add_dropped_files(const std::vector<std::string>& Files);
void load_playlist(const std::string& FileName);
bool save_playlist(const std::string& FileName, TPlaylistFormat Format);
// Unsigned byte order of the paths (qsort's form).
int compare_entry_paths(const void* A, const void* B);

// The lines of a playlist file as entries, their bytes as they stand: a line ends at CR, LF
// or CR LF; blank lines, comment lines ("#...") and a leading "FILE:" are dropped.
std::vector<std::string> PlaylistLines(std::string_view Bytes);

// The model commands; each returns the row to select afterwards (-1: none).
int MoveUp(int Row);
int MoveDown(int Row);
int DeleteEntry(int Row);
void SortEntries();

}  // namespace playlist
