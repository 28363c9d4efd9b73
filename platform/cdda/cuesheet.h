// The cue sheet of a disc image, checked before libcdio reads it: one FILE line (the bin
// it names and its byte order) before the tracks, tracks numbered 1, 2, 3 ... up to 99,
// each with an INDEX 01, index numbers rising within a track and index times rising over
// the sheet. libcdio reads a copy of the sheet whose FILE line names a link to that bin
// and whose CDTEXTFILE names the file beside the sheet; the drive reads the sectors
// itself, at the byte offsets that the tracks' modes give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cdda {

struct CueTrack {
  int Number = 0;
  bool Audio = true;
  int SectorBytes = 2352;  // what one sector of the track takes in the bin
  int32_t First = 0;       // its first sector in the bin: INDEX 00 when given, else INDEX 01
  int32_t Start = 0;       // INDEX 01, the start that the table of contents gives
  // Set by LayOutBin: where the track's sectors begin in the bin (its first index; 0 for
  // the first track), as a sector and as a byte offset.
  int32_t Begin = 0;
  uint64_t Offset = 0;
};

struct CueSheet {
  std::string BinPath;     // the FILE line's name, relative to the sheet's folder
  bool BigEndian = false;  // MOTOROLA
  std::string Rewritten;   // the sheet with its FILE line naming BinName, BINARY
  std::vector<CueTrack> Tracks;
  int32_t Leadout = 0;    // the first sector after the bin (set by LayOutBin)
  int32_t LastIndex = 0;  // the latest INDEX time of the sheet, in sectors
};

// False with a reason for a sheet that fails the checks above, names a type other than
// BINARY or MOTOROLA, or a track mode the drive does not know. Relative CDTEXTFILE names
// are made absolute against Folder in the rewritten sheet.
bool ParseCueSheet(const std::string& Text, const std::string& Folder, const std::string& BinName,
                   CueSheet& Sheet, std::string& Error);

// Places the tracks in a bin of BinBytes bytes: each track's byte offset and the leadout.
// False with a reason when the bin does not end on a sector of its last track or an index
// lies at or past its end.
bool LayOutBin(CueSheet& Sheet, uint64_t BinBytes, std::string& Error);

// The byte offset of Sector in the bin and the bytes its sector takes there; false for a
// sector outside the bin.
bool SectorPlace(const CueSheet& Sheet, int32_t Sector, uint64_t& Offset, int& Bytes);

}  // namespace cdda
