// The part of a cue sheet that the image drive handles itself: the one FILE line (the
// bin it names and its byte order). The tracks are left to libcdio, which reads a copy
// of the sheet whose FILE line names a link to that bin.
#pragma once

#include <string>

namespace cdda {

struct CueSheet {
  std::string BinPath;     // the FILE line's name, relative to the sheet's folder
  bool BigEndian = false;  // MOTOROLA
  std::string Rewritten;   // the sheet with its FILE line naming BinName, BINARY
};

// False with a reason for a sheet without exactly one BINARY or MOTOROLA file before
// its first track, or without tracks.
bool ParseCueSheet(const std::string& Text, const std::string& Folder, const std::string& BinName,
                   CueSheet& Sheet, std::string& Error);

}  // namespace cdda
