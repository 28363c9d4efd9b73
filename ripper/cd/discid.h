// The two identifiers of a disc, computed from its table of contents: the CDDB disc id
// (with the query that asks a server for it) and the Windows CD player's identifier that
// names the disc's section in cdplayer.ini, in the CD reader's form and in the CD
// watcher's form. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a table of contents, in frames of 1/75 s.
struct TCDTocEntry {
  uint32_t Start = 0;   // absolute address: includes the 150-frame lead-in
  uint32_t Length = 0;  // frames
  uint8_t Kind = 1;     // 1 = audio track, any other value = data track
};
using TCDToc = std::vector<TCDTocEntry>;

class TMMCDReader;
// Reads the reader's table of contents afresh; false when the drive is not ready or the
// table cannot be read.
bool CDReaderToc(TMMCDReader& Reader, TCDToc& Toc);

// The CDDB disc id. The entries that count are the audio tracks, or every entry of a
// disc without audio. The id holds the digit sums of their start seconds, the playing
// time in whole seconds from the first counted start to the lead-out (the end of the
// last counted entry) and their number; the query gives the lead-out's whole seconds
// from the start of the disc, the disc length of the server's records.
struct TCDDBDiscInfo {
  uint32_t DiscID = 0;
  std::string DiscIDText;         // eight upper-case hexadecimal digits
  int Tracks = 0;                 // entries counted
  std::vector<uint32_t> Offsets;  // start frame of each counted entry
  uint32_t DiscSeconds = 0;       // whole seconds of the lead-out address
};
TCDDBDiscInfo CDDBDiscInfo(const TCDToc& Toc);

// "cddb query <id> <n> <offset>... <seconds>" followed by CR LF.
std::string CDDBQueryCommand(const TCDDBDiscInfo& Disc);

// The CD reader's identifier: the sum of minute·65536 + second·256 + frame of every
// entry's start; with 3 entries or fewer, plus the last entry's start and length in
// frames plus 1. 0 for an empty table. Unsigned, wrapping.
uint32_t CDReaderPlayerDiscID(const TCDToc& Toc);

// The CD watcher's identifier: the same sum over the tracks; with fewer than 3 tracks,
// plus the disc's length in frames (first start to the end of the last track).
uint32_t CDInfoPlayerDiscID(const TCDToc& Toc);

// Section names in cdplayer.ini: the main window's (upper case, at least two digits)
// and the watcher's (lower case, no padding).
std::string CDPlayerSectionName(uint32_t ID);
std::string CDInfoSectionName(uint32_t ID);
