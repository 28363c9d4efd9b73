/*
 * Finds the user's INI file, takes one value out of it and builds the program path from that
 * value. JukeboxPreferencesFile only composes a name and touches no file. ReadJukeboxPreference
 * loads the text through ReadText and walks it line by line with views into that buffer, so the
 * value is copied out before the buffer goes. JukeboxLookup sits on top and asks for one key.
 * Nothing is kept between calls: each lookup opens and reads the file again.
 */
#include "modinfo/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kelmaro {

namespace {

// More than any preferences file; a larger one is read this far.
constexpr size_t kMaxFile = 1 << 20;

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

bool SameName(std::string_view A, std::string_view B) {
  // Only ASCII letters are folded, by hand, so the result does not depend on the locale; other
  // bytes must match exactly.
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// A regular file only, opened without blocking: a FIFO or a device at the file's place
// would otherwise hang the caller or feed it without end.
bool ReadText(const std::string& File, std::string& Text) {
  const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The buffer takes its full size first and is cut to the bytes read afterwards, so the loop ends
  // at the cap or at end of file.
  Text.resize(kMaxFile);
  size_t got = 0;
  bool failed = false;
  while (got < Text.size()) {
    const ssize_t n = ::read(fd, Text.data() + got, Text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  Text.resize(got);
  return !failed;
}

}  // namespace

std::string JukeboxPreferencesFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME is used instead.
  if (config && *config == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    folder = std::string(home) + "/.config";
  }
  return folder + "/Ardentix/Tembrio.ini";
}

bool ReadJukeboxPreference(const std::string& File, const char* Name, char* Out, size_t OutSize) {
  if (OutSize) Out[0] = 0;
  std::string text;
  if (File.empty() || !ReadText(File, text)) return false;
  bool inSection = false;
  std::string_view rest(text);
  while (!rest.empty()) {
    // Either character ends a line, so a CR LF pair yields one extra empty line, which is skipped
    // below.
    const size_t end = rest.find_first_of("\r\n");
    std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // Text after the bracket is ignored. A header without a closing bracket ends the current
      // section, so the keys below it are not taken.
      inSection = close != std::string_view::npos &&
                  SameName(Trim(line.substr(1, close - 1)), "Preferences");
      continue;
    }
    // The split is at the first '=', so a value may itself contain one.
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), Name))
      continue;
    const std::string_view value = Trim(line.substr(eq + 1));
    // The first matching key decides, even when its value is refused. An embedded NUL would cut
    // the C string short. With OutSize 260 the longest value is 259 bytes.
    if (value.find('\0') != std::string_view::npos || value.size() + 1 > OutSize) return false;
    std::memcpy(Out, value.data(), value.size());
    Out[value.size()] = 0;
    return true;
  }
  return false;
}

bool JukeboxLookup(const std::string& File, char* Out, size_t OutSize) {
  static const char kProgram[] = "/Tembrio.exe";
  if (OutSize == 0) return false;
  Out[0] = 0;
  char folder[kJukeboxPathSize];
  if (!ReadJukeboxPreference(File, "App Path", folder, sizeof folder)) return false;
  // sizeof kProgram is 13 with its terminator, so at OutSize 260 a folder of 247 characters just
  // fits.
  const size_t length = std::strlen(folder);
  // A path that does not fit would name another file: no path at all.
  if (length + sizeof kProgram > OutSize) return false;
  std::memcpy(Out, folder, length);
  std::memcpy(Out + length, kProgram, sizeof kProgram);
  return true;
}

}  // namespace kelmaro
