// Where the Windows path habits land on Linux: the Windows directory is a per-user data
// folder, the temporary folder is private to the user, short (8.3) names are the path
// itself, and the desktop and music folders are the XDG user directories.
#pragma once

#include <string>

// The folder that holds the files a Windows program keeps in its Windows directory
// (cdplayer.ini, win.ini): $QUILLET_WINDOWS_DIR, else $XDG_DATA_HOME/quillet/windows.
// Created (mode 0700) when missing. No trailing slash.
std::string GetWindowsDir();

// The user's private temporary folder: $QUILLET_TEMP_DIR, else $XDG_RUNTIME_DIR/quillet,
// else /tmp/quillet-<uid>. Created with mode 0700; a folder that is a symbolic link or
// belongs to another user is refused (empty result).
std::string GetTempDir();

// Dir as a folder private to the user: created (mode 0700, with missing parents) when
// missing, made 0700 when others may enter it. A symbolic link, anything but a folder, or
// a folder of another user is refused (empty result). No trailing slash.
std::string MakePrivateDir(const std::string& Dir);

std::string GetDesktopDir();
std::string GetMusicDir();

// Short names do not exist here: the path itself.
std::string MakeShortPath(const std::string& Path);

// Path pieces in the class library's manner, with '/' as the separator.
std::string IncludeTrailingPathDelimiter(const std::string& Path);
std::string ExcludeTrailingPathDelimiter(const std::string& Path);
std::string ExtractFilePath(const std::string& FileName);  // with the trailing '/'
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);  // with the '.'
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Name);
// Creates Dir and its missing parents (mode 0700); true when Dir is a folder afterwards.
bool ForceDirectories(const std::string& Dir);
