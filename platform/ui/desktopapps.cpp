/*
 * Finds the program that opens a MIME type by reading the desktop's key files directly.
 * DefaultApplicationFor walks the lists in order of precedence, and a listed id counts only if it
 * passes a chain of checks: FindDesktopFile locates its file, DesktopEntryCommand turns the Exec
 * line into arguments, and ResolveProgram finds the first of them on disk. If no list gives a
 * usable id, the installed desktop files themselves are scanned. No state is kept between calls,
 * so each call reads the environment and the files again.
 */
#include "platform/ui/desktopapps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ui {

namespace {

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

// The fallback keeps the paths built from it absolute when HOME is unset or empty.
std::string Home() {
  const std::string h = Env("HOME");
  return h.empty() ? std::string("/tmp") : h;
}

// A colon-separated list of absolute folders; Fallback when the variable is unset or empty.
std::vector<std::string> DirList(const char* Name, const std::string& Fallback) {
  std::string v = Env(Name);
  if (v.empty()) v = Fallback;
  std::vector<std::string> out;
  std::stringstream ss(v);
  std::string item;
  // "/usr/share::rel:/opt" gives /usr/share and /opt. Fallback is not used when a set variable has
  // no absolute entry; the list is then empty.
  while (std::getline(ss, item, ':'))
    if (!item.empty() && item[0] == '/') out.push_back(item);
  return out;
}

std::string OneDir(const char* Name, const std::string& Fallback) {
  const std::string v = Env(Name);
  return !v.empty() && v[0] == '/' ? v : Fallback;
}

std::vector<std::string> DataDirs() {
  // The user's own folder comes first, and callers take the first match, so it overrides the
  // system folders.
  std::vector<std::string> dirs{OneDir("XDG_DATA_HOME", Home() + "/.local/share")};
  for (auto& d : DirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dirs.push_back(d);
  return dirs;
}

bool IsFile(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& S) {
  // Stripping the carriage return lets files with CRLF line ends match too.
  const size_t b = S.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const size_t e = S.find_last_not_of(" \t\r");
  return S.substr(b, e - b + 1);
}

// The value of Key in Group of a key file (desktop entry syntax), or empty.
bool ReadKey(const std::string& File, const std::string& Group, const std::string& Key,
             std::string& Value) {
  std::ifstream in(File);
  if (!in) return false;
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // The whole trimmed line must equal the header, and any other header closes the group.
      inGroup = line == "[" + Group + "]";
      continue;
    }
    if (!inGroup) continue;
    // Only the first '=' separates, so "Exec=env A=1 app" has the value "env A=1 app". The first
    // matching key wins, and its escapes are left in place.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || Trim(line.substr(0, eq)) != Key) continue;
    Value = Trim(line.substr(eq + 1));
    return true;
  }
  return false;
}

std::vector<std::string> SplitList(const std::string& Value) {
  std::vector<std::string> out;
  std::stringstream ss(Value);
  std::string item;
  while (std::getline(ss, item, ';')) {
    item = Trim(item);
    // Lists usually end in a semicolon; "a.desktop;b.desktop;" gives two items, not a third empty
    // one.
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The string escapes of a key file value: \s \n \t \r \\.
std::string Unescape(const std::string& V) {
  std::string out;
  for (size_t i = 0; i < V.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (V[i] != '\\' || i + 1 == V.size()) {
      out.push_back(V[i]);
      continue;
    }
    switch (V[++i]) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        // An unknown escape keeps its backslash, so that \" still reaches SplitExecLine as an
        // escaped quote.
        out.push_back('\\');
        out.push_back(V[i]);
    }
  }
  return out;
}

// A usable default: the desktop file is installed and its program exists.
bool Usable(const std::string& DesktopId) {
  const std::string file = FindDesktopFile(DesktopId);
  if (file.empty()) return false;
  const std::vector<std::string> cmd = DesktopEntryCommand(file);
  return !cmd.empty() && !ResolveProgram(cmd[0]).empty();
}

std::string FirstUsable(const std::string& File, const std::string& Group,
                        const std::string& MimeType) {
  std::string value;
  if (!ReadKey(File, Group, MimeType, value)) return {};
  // List order is the order of preference; ids whose file or program is absent are passed over.
  for (const std::string& id : SplitList(value))
    if (Usable(id)) return id;
  return {};
}

}  // namespace

std::string DefaultApplicationFor(const std::string& MimeType) {
  // mimeapps.list in the config folders, then in the data folders' applications, each
  // first for the running desktops ("gnome-mimeapps.list") and then for all.
  std::vector<std::string> dirs{OneDir("XDG_CONFIG_HOME", Home() + "/.config")};
  for (auto& d : DirList("XDG_CONFIG_DIRS", "/etc/xdg")) dirs.push_back(d);
  for (auto& d : DataDirs()) dirs.push_back(d + "/applications");
  std::string current = Env("XDG_CURRENT_DESKTOP");
  // "ubuntu:GNOME" becomes "ubuntu;gnome", which SplitList can divide, giving the prefixes
  // "ubuntu-", "gnome-" and, last, the empty one.
  for (char& c : current)
    c = c == ':' ? ';' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> desktops;
  for (const std::string& d : SplitList(current)) desktops.push_back(d + "-");
  desktops.push_back("");
  // The folder outranks the desktop: every prefix is tried in one folder before the next folder is
  // opened.
  for (const std::string& dir : dirs)
    for (const std::string& prefix : desktops) {
      std::string id =
          FirstUsable(dir + "/" + prefix + "mimeapps.list", "Default Applications", MimeType);
      if (!id.empty()) return id;
    }
  // The older lists and the cache that installers keep.
  for (const std::string& dir : DataDirs()) {
    std::string id =
        FirstUsable(dir + "/applications/defaults.list", "Default Applications", MimeType);
    if (id.empty()) id = FirstUsable(dir + "/applications/mimeinfo.cache", "MIME Cache", MimeType);
    if (!id.empty()) return id;
  }
  // Last, any installed application that takes the type, the highest InitialPreference
  // first, else the first found.
  std::string best;
  int bestPreference = -1;
  for (const std::string& dir : DataDirs()) {
    const std::filesystem::path apps = dir + "/applications";
    // With an error code, a missing or unreadable folder ends the loop instead of throwing.
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(apps, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice between equal preferences
    // repeatable within a folder.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::string types, preference;
      if (!ReadKey(f.string(), "Desktop Entry", "MimeType", types)) continue;
      const std::vector<std::string> list = SplitList(types);
      if (std::find(list.begin(), list.end(), MimeType) == list.end()) continue;
      // Without the key, preference stays empty and atoi gives 0, which still beats the initial
      // -1.
      ReadKey(f.string(), "Desktop Entry", "InitialPreference", preference);
      const int p = std::atoi(preference.c_str());
      // A tie keeps the earlier file: preferences 0, 5, 5 select the first 5, so earlier data
      // folders win.
      if (p <= bestPreference) continue;
      bestPreference = p;
      // The id is the path below the applications folder with dashes for slashes:
      // vendor/app.desktop becomes vendor-app.desktop, which FindDesktopFile can map back.
      best = f.lexically_relative(apps).string();
      std::replace(best.begin(), best.end(), '/', '-');
    }
  }
  return best;
}

std::string FindDesktopFile(const std::string& DesktopId) {
  // An id is a bare file name, so one holding a slash or starting with a dot is refused before any
  // path is built.
  if (DesktopId.empty() || DesktopId.find('/') != std::string::npos || DesktopId[0] == '.')
    return {};
  for (const std::string& dir : DataDirs()) {
    const std::string base = dir + "/applications/";
    if (IsFile(base + DesktopId)) return base + DesktopId;
    // "vendor-app.desktop" may stand for vendor/app.desktop.
    const size_t dash = DesktopId.find('-');
    if (dash != std::string::npos) {
      // Only the first dash becomes a folder, so "kde-org-app.desktop" is tried as
      // kde/org-app.desktop.
      const std::string nested =
          base + DesktopId.substr(0, dash) + "/" + DesktopId.substr(dash + 1);
      if (IsFile(nested)) return nested;
    }
  }
  return {};
}

// Quotes may start or end inside an argument: a"b c"d is the single argument "ab cd". On false,
// Args may already hold the arguments split before the error.
bool SplitExecLine(const std::string& Exec, std::vector<std::string>& Args) {
  Args.clear();
  std::string arg;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < Exec.size(); ++i) {
    const char c = Exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (i + 1 == Exec.size()) return false;
        arg.push_back(Exec[++i]);
      } else {
        arg.push_back(c);
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) Args.push_back(arg);
      arg.clear();
      inArg = false;
    } else if (c == '"') {
      // Setting inArg here makes an empty pair of quotes count as an empty argument.
      quoted = inArg = true;
    } else if (c == '\\') {
      if (i + 1 == Exec.size()) return false;
      arg.push_back(Exec[++i]);
      inArg = true;
    } else {
      arg.push_back(c);
      inArg = true;
    }
  }
  if (quoted) return false;
  if (inArg) Args.push_back(arg);
  return true;
}

std::vector<std::string> DesktopEntryCommand(const std::string& DesktopFile) {
  std::string exec;
  if (!ReadKey(DesktopFile, "Desktop Entry", "Exec", exec)) return {};
  return ExecCommand(exec);
}

std::vector<std::string> ExecCommand(const std::string& Exec) {
  std::vector<std::string> raw, out;
  if (!SplitExecLine(Unescape(Exec), raw)) return {};
  for (const std::string& a : raw) {
    std::string kept;
    // Tells an argument made up only of field codes, which is dropped, from one with text of its
    // own: "%U" vanishes, "--file=%f" becomes "--file=", and "%%" becomes "%".
    bool onlyCodes = true;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == '%' && i + 1 < a.size()) {
        if (a[++i] == '%') {
          kept.push_back('%');
          onlyCodes = false;
        }
        continue;  // a field code: the file names are given when the program is started
      }
      kept.push_back(a[i]);
      onlyCodes = false;
    }
    // An argument that was empty from the start was written as quotes in the Exec line, so it is
    // kept.
    if (!onlyCodes || a.empty()) out.push_back(kept);
  }
  return out;
}

std::string ResolveProgram(const std::string& Program) {
  if (Program.empty()) return {};
  if (Program.find('/') != std::string::npos) {
    // A relative path would depend on the current folder, so only absolute paths and bare names
    // are accepted.
    if (Program[0] != '/') return {};
    return IsFile(Program) && access(Program.c_str(), X_OK) == 0 ? Program : std::string();
  }
  return QStandardPaths::findExecutable(QString::fromStdString(Program)).toStdString();
}

}  // namespace ui
