// The jukebox's preferences, kept in an INI file of the user's: section [Preferences] of
// $XDG_CONFIG_HOME/Ardentix/Tembrio.ini (else ~/.config/Ardentix/Tembrio.ini). Section and
// key names are compared without case; values are trimmed of blanks.
#pragma once

#include <cstddef>
#include <string>

namespace kelmaro {

// The longest path the lookup handles, its terminator included.
constexpr size_t kJukeboxPathSize = 260;

// The preferences file of the current user; empty when neither folder is known.
std::string JukeboxPreferencesFile();

// The value of Name in [Preferences] of File, terminated, into Out; false when the file,
// the section or the key is missing, the file is not a regular file (it is opened without
// blocking, so a FIFO there returns at once), or the value and its terminator do not fit
// OutSize.
bool ReadJukeboxPreference(const std::string& File, const char* Name, char* Out, size_t OutSize);

// The jukebox program: "App Path" + "/Tembrio.exe" into Out (kJukeboxPathSize bytes),
// terminated. False, with Out empty, when there is no value or the joined path does not fit.
bool JukeboxLookup(const std::string& File, char* Out, size_t OutSize);

}  // namespace kelmaro
