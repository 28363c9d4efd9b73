// The temporary WAV file that every track is read into before it is encoded: "temp.wav"
// in a folder private to the user, $SORVEX_TEMP_DIR, else $XDG_CACHE_HOME/sorvex, else
// ~/.cache/sorvex. It lies on disk (a track can be hundreds of megabytes) and stays there
// after the run. The reader opens it without following links.
#pragma once

#include <string>

namespace sorvex {

// The file's path; empty when the folder cannot be made private to the user (it is a
// link, not a folder, or another user's). Folder, when given, receives the folder tried.
std::string TempWavPath(std::string* Folder = nullptr);

}  // namespace sorvex
