/*
 * Turns a mask and the track's texts into a file path, then moves finished files to it.
 * ExpandFileMask cleans the substituted texts while it walks the mask; TargetPath then puts the
 * result under the output folder and shortens components the file system would refuse.
 * TRenamer::Rename moves with rename(2) and falls back to MoveAcrossFileSystems when the two names
 * lie on different file systems. TRenamer knows the files of its batch by device and inode, so one
 * object has to serve the whole batch and be reset before the next.
 */
#include "ripper/app/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/win/paths.h"

namespace names {
namespace {

namespace fs = std::filesystem;

// A lone "/" stays, as the root folder would otherwise turn into an empty path.
std::string StripTrailingSeparator(std::string Dir) {
  if (!Dir.empty() && (Dir.back() == '/' || Dir.back() == '\\') && Dir.size() > 1) Dir.pop_back();
  return Dir;
}

std::string TwoDigits(int32_t Track) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", Track);
  return buf;
}

// V treats the substituted artist, title and album, L each literal character of the mask.
// Substituted text is not scanned again, so a "%" inside a title starts no code. Track 3 with the
// title "Intro" turns "%Z - %s" into "03 - Intro".
template <typename Value, typename Literal>
std::string Expand(const std::string& Mask, int32_t Track, const std::string& Album,
                   const std::string& OutputDir, const std::string& Title,
                   const std::string& Artist, Value V, Literal L) {
  std::string out;
  bool code = false;
  for (char c : Mask) {
    if (code) {
      code = false;
      switch (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) {
        case 'O': {
          std::string dir = OutputDir;
          // The mask brings its own separator after %O: "/music/" with "%O/%T" gives "/music/1"
          // for track 1, without a doubled "/".
          if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
          out += dir;
          break;
        }
        case 'Z':
          out += TwoDigits(Track);
          break;
        case 'T':
          out += std::to_string(Track);
          break;
        case 'A':
          out += V(Artist);
          break;
        case 'S':
          out += V(Title);
          break;
        case 'L':
          out += V(Album);
          break;
        // An unknown code vanishes together with its "%", so "%%" yields nothing.
        default:
          break;
      }
    } else if (c == '%') {
      code = true;
    } else {
      out += L(c);
    }
  }
  return out;
}

bool Allowed(char32_t c) {
  // Only ASCII: a character beyond it must not pass on the sign of its low byte.
  if (c == 0 || c >= 0x80) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating zero, so zero has to be turned away before this.
  return std::strchr(" '(),-[]_~", static_cast<char>(c)) != nullptr;
}

// Works on single UTF-8 bytes: those from 0x80 up match nothing here, so multi-byte characters
// pass whole.
bool Refused(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

// The file system's longest name under the nearest existing folder of Path.
size_t NameMax(const std::string& Path) {
  fs::path p(Path);
  // The target's folders may not exist yet, hence the climb. A relative path ends at the empty
  // path and the root is its own parent; both ends lead to 255.
  while (!p.empty()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      const long n = ::pathconf(p.c_str(), _PC_NAME_MAX);
      return n > 0 ? static_cast<size_t>(n) : 255;
    }
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return 255;
}

// An inode number may repeat on another device, so both have to agree.
bool SameFile(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

}  // namespace

std::string ExpandMask(const std::string& Mask, int32_t Track, const std::string& Album,
                       const std::string& OutputDir, const std::string& Title,
                       const std::string& Artist) {
  return Expand(
      Mask, Track, Album, OutputDir, Title, Artist, [](const std::string& s) { return s; },
      [](char c) { return std::string(1, c); });
}

std::string ExpandFileMask(const std::string& Mask, int32_t Track, const std::string& Album,
                           const std::string& OutputDir, const std::string& Title,
                           const std::string& Artist) {
  return Expand(Mask, Track, Album, OutputDir, Title, Artist, CleanPathValue,
                [](char c) { return std::string(1, c == '\\' ? '/' : c); });
}

std::string CleanName(const std::string& Text) {
  // Per character, so that one character outside ASCII gives one underscore.
  const std::u32string chars =
      QString::fromUtf8(Text.data(), static_cast<int>(Text.size())).toStdU32String();
  std::string out;
  for (char32_t c : chars) out += Allowed(c) ? static_cast<char>(c) : '_';
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

std::string CleanPathValue(const std::string& Text) {
  // Invalid UTF-8 becomes U+FFFD, so the name is valid text on every output.
  const QByteArray utf8 = QString::fromUtf8(Text.data(), static_cast<int>(Text.size())).toUtf8();
  std::string out;
  for (char c : utf8) out += Refused(static_cast<unsigned char>(c)) ? '_' : c;
  // A value of dots alone could stand as the current or parent folder, so ".." becomes "__".
  if (!out.empty() && out.find_first_not_of('.') == std::string::npos) out.assign(out.size(), '_');
  return out;
}

std::string CutComponent(const std::string& Component, size_t MaxBytes, bool KeepExtension) {
  if (Component.size() <= MaxBytes) return Component;
  std::string ext;
  std::string base = Component;
  if (KeepExtension) {
    const size_t dot = Component.rfind('.');
    // An extension of half the limit or more, or a dot that starts the name, is cut like plain
    // text. This also keeps the subtraction below from wrapping under zero.
    if (dot != std::string::npos && dot > 0 && Component.size() - dot < MaxBytes / 2) {
      ext = Component.substr(dot);
      base = Component.substr(0, dot);
    }
  }
  // With a limit of 255, a 300-byte name ending in ".mp3" keeps 251 bytes of base and 4 of
  // extension. The base is longer than keep here, so base[keep] lies inside the string.
  size_t keep = MaxBytes - ext.size();
  // Back to the start of a character: never end inside a UTF-8 sequence.
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  return base.substr(0, keep) + ext;
}

std::string TargetPath(const std::string& Expanded, const std::string& OutputDir) {
  std::string path = Expanded;
  // A mask that began with an absolute %O already carries the folder and must not get it twice.
  if ((path.empty() || path.front() != '/') && !OutputDir.empty())
    path = StripTrailingSeparator(OutputDir) + "/" + path;
  const QString clean = QDir::cleanPath(QString::fromStdString(path));
  std::string full = clean.toStdString();
  // Each component within the file system's limit, the last keeping its extension.
  std::vector<std::string> parts;
  size_t pos = 0;
  // "/a/b" splits into "", "a" and "b"; the empty first part brings back the leading "/" in the
  // join below.
  while (pos <= full.size()) {
    size_t slash = full.find('/', pos);
    if (slash == std::string::npos) slash = full.size();
    parts.push_back(full.substr(pos, slash - pos));
    pos = slash + 1;
  }
  const size_t max = NameMax(full);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += CutComponent(parts[i], max, i + 1 == parts.size());
  }
  return out;
}

bool MoveAcrossFileSystems(const std::string& From, const std::string& To, std::string& Error) {
  const int in = ::open(From.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Error = std::strerror(errno);
    return false;
  }
  std::string temp = fs::path(To).parent_path().string() + "/.quillet-move-XXXXXX";
  // mkstemp writes the real name into temp's own buffer; the later rename and unlink rely on that.
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    Error = std::strerror(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than offered, so the rest is offered again.
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // The data has to reach the disk before From is removed, or a crash could lose both copies.
  if (ok && ::fsync(out) != 0) ok = false;
  if (!ok) Error = std::strerror(errno);
  struct stat st;
  // mkstemp makes the file for its owner alone, so the source's permission bits are carried over.
  if (ok && ::fstat(in, &st) == 0) ::fchmod(out, st.st_mode & 07777);
  ::close(in);
  // close can report a late write error. An earlier error keeps its own text.
  if (::close(out) != 0 && ok) {
    ok = false;
    Error = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), To.c_str()) != 0) {
    ok = false;
    Error = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  ::unlink(From.c_str());
  return true;
}

bool TRenamer::Rename(const std::string& From, const std::string& To, std::string& Error) {
  struct stat from;
  if (::lstat(From.c_str(), &from) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  // A file, or a link to one (the link moves); never a folder with its contents.
  struct stat target = from;
  // A link whose target cannot be reached is judged as the link itself, and so refused.
  if (S_ISLNK(from.st_mode) && ::stat(From.c_str(), &target) != 0) target = from;
  if (!S_ISREG(target.st_mode)) {
    Error = S_ISDIR(target.st_mode) ? "it is a folder" : "it is not a regular file";
    return false;
  }
  const fs::path parent = fs::path(To).parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    Error = ec.message();
    return false;
  }
  struct stat to;
  if (::lstat(To.c_str(), &to) == 0) {
    if (S_ISDIR(to.st_mode)) {
      Error = "the target is a folder";
      return false;
    }
    // Tested before the batch check, so a file of this batch may be given its own name again.
    if (SameFile(from, to)) {
      // The same file under another spelling (a change of case) takes the new one.
      if (From != To && ::rename(From.c_str(), To.c_str()) != 0) {
        Error = std::strerror(errno);
        return false;
      }
      Produced(To);
      return true;
    }
    // An older file from outside the batch passes this test and is replaced by the rename.
    if (FProduced.count({to.st_dev, to.st_ino})) {
      Error = "another file of this batch has that name";
      return false;
    }
  }
  if (::rename(From.c_str(), To.c_str()) != 0) {
    if (errno != EXDEV) {
      Error = std::strerror(errno);
      return false;
    }
    if (!MoveAcrossFileSystems(From, To, Error)) return false;
  }
  // Recorded after the move, because a copy on another file system has a new identity.
  Produced(To);
  return true;
}

// Uses lstat, as Rename does for its comparison, so a link is recorded as itself. A file that
// cannot be examined is left out silently.
void TRenamer::Produced(const std::string& File) {
  struct stat st;
  if (::lstat(File.c_str(), &st) == 0) FProduced.insert({st.st_dev, st.st_ino});
}

// The target name comes back whether or not the move took place, so the result does not prove that
// the file exists.
std::string MakeTargetName(const std::string& Source) {
  const fs::path src(Source);
  const std::string name = src.filename().string();
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string base = ext.empty() ? name : name.substr(0, name.find(ext));
  std::string dir = src.parent_path().string();
  const std::string target =
      MakeShortPath(dir.empty() ? std::string(".") : dir) + "/" + base + ".mp3";
  struct stat st;
  // Only a regular file moves; a folder of the target's name stays; a file there is
  // replaced in one step.
  if (::lstat(Source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return target;
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return target;
  if (::rename(Source.c_str(), target.c_str()) != 0 && errno == EXDEV) {
    std::string error;
    MoveAcrossFileSystems(Source, target, error);
  }
  return target;
}

}  // namespace names
