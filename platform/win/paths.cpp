/*
 * Picks per-user folders from environment variables with fallbacks, and supplies path and file
 * helpers. ForceDirectories creates what is missing; GetTempDir goes through MakePrivateDir, which
 * also checks type, owner and mode and returns an empty string on refusal, so callers must test
 * for that. The Extract and Change functions work on the text alone and touch no file.
 */
#include "platform/win/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>

namespace {

// Callers cannot tell an unset variable from an empty one, so both lead to the fallback.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Home() {
  std::string h = Env("HOME");
  return h.empty() ? std::string("/tmp") : h;
}

}  // namespace

std::string GetWindowsDir() {
  std::string dir = Env("QUILLET_WINDOWS_DIR");
  if (dir.empty()) {
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() || data[0] != '/') data = Home() + "/.local/share";  // relative: ignored
    dir = data + "/quillet/windows";
  }
  dir = ExcludeTrailingPathDelimiter(dir);
  ForceDirectories(dir);
  return dir;
}

std::string GetTempDir() {
  std::string dir = Env("QUILLET_TEMP_DIR");
  if (dir.empty()) {
    std::string runtime = Env("XDG_RUNTIME_DIR");
    dir = runtime.empty() ? "/tmp/quillet-" + std::to_string(getuid()) : runtime + "/quillet";
  }
  return MakePrivateDir(dir);
}

std::string MakePrivateDir(const std::string& Dir) {
  // The trailing slash must go before lstat, since "dir/" would make it follow a symbolic link.
  const std::string dir = ExcludeTrailingPathDelimiter(Dir);
  if (dir.empty()) return {};
  ForceDirectories(dir);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  // Any group or other bit triggers the chmod: 0755 & 0077 is 0055, while 0700 gives 0.
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

std::string GetDesktopDir() {
  QString d = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return d.isEmpty() ? Home() : d.toStdString();
}

std::string GetMusicDir() {
  QString d = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  return d.isEmpty() ? Home() : d.toStdString();
}

std::string MakeShortPath(const std::string& Path) { return Path; }

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  if (!Path.empty() && Path.back() == '/') return Path;
  return Path + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
  // The root keeps its slash: "/" stays "/", while "/a//" becomes "/a".
  std::string p = Path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string ExtractFilePath(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  // Only the last name is searched, so "/a.b/c" has no extension; "x.tar.gz" gives ".gz".
  const std::string name = ExtractFileName(FileName);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Extension) {
  const std::string ext = ExtractFileExt(FileName);
  // Without an extension nothing is cut and Extension is appended. It must bring its own dot:
  // "a.wav" with ".mp3" gives "a.mp3".
  return FileName.substr(0, FileName.size() - ext.size()) + Extension;
}

bool FileExists(const std::string& FileName) {
  struct stat st {};
  return stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) return false;
  struct stat st {};
  if (stat(Dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = Dir.find_last_of('/');
  // With only "/a" present, "/a/b/c" makes "/a/b" here first. The result is not needed, because
  // mkdir fails when the parent is missing.
  if (slash != std::string::npos && slash > 0) ForceDirectories(Dir.substr(0, slash));
  // EEXIST counts as success because another process may create the folder after the stat.
  return mkdir(Dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool DirectoryExists(const std::string& Name) {
  struct stat st {};
  return stat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
