// The portable player's I/O library, as the stand-in it is here: a parallel-port player
// cannot be driven, so the "player" is the folder named by "RIOSPath" in the host's INI
// file. Mode 0 copies the listed files into it, mode 1 lists it, mode 2 empties it. The
// editor calls do_feed_rio on its UI thread with its dialog disabled; the boxes shown here
// are owned by that dialog.
#include "plugins/playlist/halvio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/host/settings.h"
#include "platform/rtl/dispatcher.h"
#include "platform/ui/userinterface.h"
#include "platform/win/profile.h"

using playlist::MaxEntries;
using playlist::MaxPathBytes;
using playlist::TPlaylistEntry;

namespace {

void Box(HWND Owner, const std::string& Text, bool Error) {
  ui::TMessageBox b;
  b.Caption = Error ? "VELLOR Error" : "VELLOR";
  b.Text = Text;
  b.Icon = Error ? ui::TIcon::Error : ui::TIcon::Information;
  b.Owner = Owner;
  ui::UserInterface().MessageBox(b);
}

std::string PlayerFolder() {
  std::string dir = GetPrivateProfileString("Vellor", "RIOSPath", "", host::VellorIniPath());
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

// The files written in one feeding, by identity, with the entry each was copied from. By
// identity rather than by name, so that a folder that ignores case counts X.mp3 and x.mp3
// as the one file they are there.
using TWritten = std::map<std::pair<dev_t, ino_t>, std::string>;

// Copies Source to Folder/<its name> through a temporary file, so that a failed copy
// leaves no half file behind. A file written earlier in the same feeding is never replaced:
// two entries of one name keep the first. Empty on success, else the reason.
std::string CopyInto(const std::string& Source, const std::string& Folder, TWritten& Written) {
  const std::string name = Source.substr(Source.find_last_of("/\\") + 1);
  if (name.empty() || name == "." || name == "..") return "no file name";
  const std::string target = Folder + "/" + name;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    const auto it = Written.find({st.st_dev, st.st_ino});
    if (it != Written.end()) return "a file of this name was already copied from " + it->second;
  }
  const int in = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::strerror(errno);
  const std::string temp = Folder + "/." + name + ".part";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    const std::string why = std::strerror(errno);
    ::close(in);
    return why;
  }
  std::vector<char> buf(1 << 16);
  std::string why;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      break;
    }
    for (ssize_t done = 0; done < n && why.empty();) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        why = std::strerror(errno);
      else
        done += w;
    }
    if (!why.empty()) break;
  }
  ::close(in);
  if (::close(out) != 0 && why.empty()) why = std::strerror(errno);
  if (why.empty() && ::rename(temp.c_str(), target.c_str()) != 0) why = std::strerror(errno);
  if (!why.empty()) {
    ::unlink(temp.c_str());
    return why;
  }
  if (::stat(target.c_str(), &st) == 0) Written[{st.st_dev, st.st_ino}] = Source;
  return why;
}

void Feed(HWND Dialog, const TPlaylistEntry* Table, const std::string& Folder) {
  std::error_code ec;
  std::filesystem::create_directories(Folder, ec);
  int copied = 0;
  std::string failed;
  TWritten written;
  for (int i = 0; i < MaxEntries && Table[i].Path[0]; ++i) {
    const std::string path(Table[i].Path, strnlen(Table[i].Path, MaxPathBytes));
    const std::string why = CopyInto(path, Folder, written);
    if (why.empty())
      ++copied;
    else
      failed += "\n" + path + ": " + why;
  }
  std::string text = std::to_string(copied) + " file(s) copied to the player folder " + Folder;
  if (!failed.empty()) text += "\nNot copied:" + failed;
  Box(Dialog, text, !failed.empty());
}

void Info(HWND Dialog, const std::string& Folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> lines;
  uintmax_t total = 0;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!it->is_regular_file(sec) || it->path().filename().native()[0] == '.') continue;
    const uintmax_t size = it->file_size(sec);
    total += sec ? 0 : size;
    lines.push_back(it->path().filename().native() + "  (" + std::to_string(size / 1024) + " KB)");
  }
  if (ec) {
    Box(Dialog, "Can't read the player folder " + Folder + ": " + ec.message(), true);
    return;
  }
  std::sort(lines.begin(), lines.end());
  std::string text = "Tracks on the player (" + Folder + "): " + std::to_string(lines.size()) +
                     ", " + std::to_string(total / 1048576) + " MB";
  for (const std::string& l : lines) text += "\n" + l;
  Box(Dialog, text, false);
}

void Erase(HWND Dialog, const std::string& Folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int removed = 0;
  std::string failed;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // Plain files and links only: a folder inside is not the player's and stays.
    if (it->is_symlink(sec) || it->is_regular_file(sec)) files.push_back(it->path());
  }
  for (const fs::path& f : files) {
    if (::unlink(f.c_str()) == 0)
      ++removed;
    else
      failed += "\n" + f.native() + ": " + std::strerror(errno);
  }
  std::string text = std::to_string(removed) + " track(s) erased from the player folder " + Folder;
  if (!failed.empty()) text += "\nNot erased:" + failed;
  Box(Dialog, text, !failed.empty());
}

}  // namespace

__attribute__((visibility("default"))) int32_t do_feed_rio(HWND Dialog, intptr_t HostValue,
                                                           TPlaylistEntry* Table, int32_t Mode) {
  (void)HostValue;
  const std::string folder = PlayerFolder();
  if (folder.empty()) {
    Box(Dialog, "No player folder is set: choose one in the RIO options.", true);
    return 1;
  }
  switch (Mode) {
    case 0:
      if (Table) Feed(Dialog, Table, folder);
      return 0;
    case 1:
      Info(Dialog, folder);
      return 0;
    case 2:
      Erase(Dialog, folder);
      return 0;
    default:
      return 1;
  }
}
