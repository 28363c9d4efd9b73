// The desktop's default applications: which installed application opens a MIME type (the
// XDG rules of mimeapps.list, with defaults.list and mimeinfo.cache behind them), and the
// command of a desktop file as an argument list. The XDG_* variables are read at each call;
// relative entries in them are ignored. Nothing here starts a process or runs a shell.
#pragma once

#include <string>
#include <vector>

namespace ui {

// The desktop file id of the default application for MimeType ("vlc.desktop"), or empty.
// An entry of the lists counts only when its desktop file is installed and names a program
// that exists; without one, the installed application that declares the type with the
// highest InitialPreference is taken.
std::string DefaultApplicationFor(const std::string& MimeType);

// The installed desktop file with the id (first in $XDG_DATA_HOME, then $XDG_DATA_DIRS,
// each under "applications"), or empty.
std::string FindDesktopFile(const std::string& DesktopId);

// The Exec line of the file's [Desktop Entry] group as arguments: string escapes and quoting
// undone, field codes (%f %U ...) dropped, "%%" kept as "%". Empty when there is no Exec
// line or its quoting is broken.
std::vector<std::string> DesktopEntryCommand(const std::string& DesktopFile);

// An Exec value as the file holds it, turned into arguments as above.
std::vector<std::string> ExecCommand(const std::string& Exec);

// One Exec value (after the string escapes) split into arguments; false for an unterminated
// quote or a stray backslash.
bool SplitExecLine(const std::string& Exec, std::vector<std::string>& Args);

// The program of a command: a path as it stands, a bare name looked up on $PATH. Empty when
// it names no executable file.
std::string ResolveProgram(const std::string& Program);

}  // namespace ui
