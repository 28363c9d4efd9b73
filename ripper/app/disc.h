// The computing side of the disc page: the track list's rows from the table of contents,
// the estimate of the checked tracks and the disk-space line, the names from cdplayer.ini
// and what a CDDB record writes back there, the genre of a CDDB category and the lines of
// the fuzzy-match choice. No widgets; numbers are written and read in the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/profile.h"

struct TMMCDDBMatch;

namespace disc {

struct TTrackRow {
  std::string Caption;  // "Song 01"
  std::string Number;   // "01"
  std::string Length;   // "MM:SS", total minutes past an hour
  std::string Size;     // "%5.2f MB" of the PCM bytes
  bool Audio = true;
};

// Row Index (0-based) of a table entry whose length is the packed MSF word Length.
TTrackRow MakeTrackRow(int Index, uint32_t Length, bool Audio);

// "h:mm:ss" of a packed length, ".ff" appended with frames: 0:04:35.12.
std::string FormatDiscTime(uint32_t PackedLength, bool WithFrames);

// The leading number of a file-size text ("  4.50 MB" gives 4.5); 0 for anything else.
double ParseFileSizeMB(const std::string& Text);
// Thousandths of a megabyte of the estimated compressed size of the given file sizes.
int32_t EstimateThousandths(const std::vector<std::string>& CheckedSizes);

struct TDiskSpaceLine {
  std::string Text;
  bool Short = false;  // no room left for the estimate: shown bold
};
TDiskSpaceLine DiskSpaceLine(double FreeMB, int32_t EstimateThousandths);
// Free megabytes of the file system that holds Path (or its nearest existing folder); 0
// when nothing of it can be asked.
double FreeMegabytes(const std::string& Path);

// The album of a "artist / album" disc title, trimmed and cleaned; "UNKNOWN" without one.
std::string SplitAlbumTitle(const std::string& DiscTitle);

// The genre list's entry a CDDB category selects (compare without case); empty for none.
std::string GenreForCategory(const std::string& Category);

// The choice window's line of a match: "[category] title line title artist".
std::string MatchLine(const TMMCDDBMatch& Match);

// A value as cdplayer.ini can hold it: CR, LF, NUL and other control characters become
// blanks, so no outside text makes a line of its own.
std::string IniValue(const std::string& Text);

// The section of a disc after a CDDB record: artist, title, numtracks, the titles, order,
// numplay and genre.
TProfileValues CDPlayerIniValues(const std::string& Artist, const std::string& TitleLine,
                                 const std::vector<std::string>& Tracks,
                                 const std::string& Category);

struct TIniNames {
  std::string Artist, Album, Genre;
  std::vector<std::pair<int, std::string>> Captions;  // row, caption
};
// The names of Section; false when the section has no key. Only rows below Rows are read,
// whatever "numtracks" says.
bool ReadCDPlayerNames(const std::string& FileName, const std::string& Section, int Rows,
                       TIniNames& Names);

}  // namespace disc
