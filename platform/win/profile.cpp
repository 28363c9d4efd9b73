#include "platform/win/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/rtl/cp1252.h"

namespace {

std::mutex gWriteLock;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Lower case of a Windows-1252 byte.
unsigned char Fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x8A:
      return 0x9A;  // S caron
    case 0x8C:
      return 0x9C;  // OE
    case 0x8E:
      return 0x9E;  // Z caron
    case 0x9F:
      return 0xFF;  // Y diaeresis
    default:
      return c;
  }
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

// The UTF-8 name as stored in the file; empty when the file cannot hold it.
std::string SectionName(std::string_view utf8) {
  if (HasLineBreak(utf8) || utf8.find(']') != utf8.npos) return {};
  return Trim(Utf8ToCp1252(utf8));
}

std::string KeyName(std::string_view utf8) {
  if (HasLineBreak(utf8) || utf8.find('=') != utf8.npos) return {};
  std::string k = Trim(Utf8ToCp1252(utf8));
  if (!k.empty() && (k[0] == '[' || k[0] == ';')) return {};
  return k;
}

bool ValueOk(std::string_view utf8) { return !HasLineBreak(utf8); }

// False when the file exists but cannot be read (a missing file reads as empty).
bool ReadFile(const std::string& name, std::string& out) {
  out.clear();
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return errno == ENOENT || errno == ENOTDIR;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Temporary file beside the target, fsync, rename, fsync of the folder.
bool ReplaceFile(const std::string& name, const std::string& bytes) {
  const size_t slash = name.find_last_of('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  std::string tmpl = name + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  struct stat st {};
  if (stat(name.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      ok = false;
    else
      done += static_cast<size_t>(w);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmpl.c_str(), name.c_str()) == 0;
  if (!ok) {
    unlink(tmpl.c_str());
    return false;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

TProfileText Load(const std::string& file) {
  std::string bytes;
  ReadFile(file, bytes);
  return TProfileText(bytes);
}

// Rereads the file, applies Change and writes it back when something changed.
template <class F>
bool Modify(const std::string& file, F change) {
  std::lock_guard lock(gWriteLock);
  std::string bytes;
  if (!ReadFile(file, bytes)) return false;  // never replace what could not be read
  TProfileText text(bytes);
  if (!change(text)) return false;
  if (!text.Changed()) return true;
  return ReplaceFile(file, text.Bytes());
}

}  // namespace

void TProfileText::Parse(std::string_view Bytes) {
  FLines.clear();
  FChanged = false;
  size_t pos = 0;
  while (pos < Bytes.size()) {
    // A line ends at CR LF, LF or a CR alone, so no name or value holds a line break.
    const size_t nl = Bytes.find_first_of("\r\n", pos);
    const size_t end = nl == Bytes.npos ? Bytes.size() : nl;
    std::string_view raw = Bytes.substr(pos, end - pos);
    pos = nl == Bytes.npos ? Bytes.size() : nl + 1;
    if (nl != Bytes.npos && Bytes[nl] == '\r' && pos < Bytes.size() && Bytes[pos] == '\n') ++pos;

    TLine line;
    line.Raw = std::string(raw);
    // A NUL would cut the line short in a C string API; such a line holds nothing.
    if (raw.find('\0') == raw.npos) {
      const std::string t = Trim(raw);
      if (!t.empty() && t[0] == '[') {
        const size_t close = t.find(']');
        line.Kind = TKind::Section;
        line.Name = Trim(std::string_view(t).substr(1, close == t.npos ? t.npos : close - 1));
      } else if (!t.empty() && t[0] != ';') {
        const size_t eq = t.find('=');
        if (eq != t.npos) {
          line.Name = Trim(std::string_view(t).substr(0, eq));
          line.Value = Trim(std::string_view(t).substr(eq + 1));
          if (!line.Name.empty()) line.Kind = TKind::Key;
        }
      }
    }
    FLines.push_back(std::move(line));
  }
}

std::string TProfileText::Bytes() const {
  std::string out;
  for (const TLine& l : FLines) {
    out += l.Raw;
    out += "\r\n";
  }
  return out;
}

bool TProfileText::SectionRange(const std::string& Name, size_t& Begin, size_t& End) const {
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (FLines[i].Kind != TKind::Section || !SameName(FLines[i].Name, Name)) continue;
    Begin = i;
    End = i + 1;
    while (End < FLines.size() && FLines[End].Kind != TKind::Section) ++End;
    return true;
  }
  return false;
}

TProfileText::TLine TProfileText::KeyLine(const std::string& Key, const std::string& Value) {
  TLine l;
  l.Kind = TKind::Key;
  l.Name = Key;
  l.Value = Trim(Value);
  l.Raw = Key + "=" + Value;
  return l;
}

bool TProfileText::Find(std::string_view Section, std::string_view Key, std::string& Value) const {
  const std::string s = SectionName(Section), k = KeyName(Key);
  size_t b, e;
  if (s.empty() || k.empty() || !SectionRange(s, b, e)) return false;
  for (size_t i = b + 1; i < e; ++i) {
    if (FLines[i].Kind == TKind::Key && SameName(FLines[i].Name, k)) {
      Value = Cp1252ToUtf8(FLines[i].Value);
      return true;
    }
  }
  return false;
}

std::vector<std::string> TProfileText::Keys(std::string_view Section) const {
  std::vector<std::string> out, raw;
  const std::string s = SectionName(Section);
  size_t b, e;
  if (s.empty() || !SectionRange(s, b, e)) return out;
  for (size_t i = b + 1; i < e; ++i) {
    if (FLines[i].Kind != TKind::Key) continue;
    bool seen = false;
    for (const std::string& r : raw) seen = seen || SameName(r, FLines[i].Name);
    if (seen) continue;
    raw.push_back(FLines[i].Name);
    out.push_back(Cp1252ToUtf8(FLines[i].Name));
  }
  return out;
}

std::vector<std::string> TProfileText::Sections() const {
  std::vector<std::string> out, raw;
  for (const TLine& l : FLines) {
    if (l.Kind != TKind::Section) continue;
    bool seen = false;
    for (const std::string& r : raw) seen = seen || SameName(r, l.Name);
    if (seen) continue;
    raw.push_back(l.Name);
    out.push_back(Cp1252ToUtf8(l.Name));
  }
  return out;
}

bool TProfileText::Set(std::string_view Section, std::string_view Key, std::string_view Value) {
  const std::string s = SectionName(Section), k = KeyName(Key);
  if (s.empty() || k.empty() || !ValueOk(Value)) return false;
  const std::string v = Utf8ToCp1252(Value);
  size_t b, e;
  if (!SectionRange(s, b, e)) {
    TLine head;
    head.Kind = TKind::Section;
    head.Name = s;
    head.Raw = "[" + s + "]";
    FLines.push_back(std::move(head));
    FLines.push_back(KeyLine(k, v));
    FChanged = true;
    return true;
  }
  size_t last = b;
  for (size_t i = b + 1; i < e; ++i) {
    if (FLines[i].Kind != TKind::Key) continue;
    if (SameName(FLines[i].Name, k)) {
      if (FLines[i].Value != Trim(v)) {  // same name and value read the same: keep the line
        FLines[i] = KeyLine(k, v);
        FChanged = true;
      }
      return true;
    }
    last = i;
  }
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(last + 1), KeyLine(k, v));
  FChanged = true;
  return true;
}

bool TProfileText::DeleteKey(std::string_view Section, std::string_view Key) {
  const std::string s = SectionName(Section), k = KeyName(Key);
  if (s.empty() || k.empty()) return false;
  size_t b, e;
  if (!SectionRange(s, b, e)) return true;
  for (size_t i = e; i-- > b + 1;) {
    if (FLines[i].Kind == TKind::Key && SameName(FLines[i].Name, k)) {
      FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(i));
      FChanged = true;
    }
  }
  return true;
}

bool TProfileText::DeleteSection(std::string_view Section) {
  const std::string s = SectionName(Section);
  if (s.empty()) return false;
  size_t b, e;
  while (SectionRange(s, b, e)) {
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(b),
                 FLines.begin() + static_cast<std::ptrdiff_t>(e));
    FChanged = true;
  }
  return true;
}

bool TProfileText::ReplaceSection(std::string_view Section, const TProfileValues& Values) {
  const std::string s = SectionName(Section);
  if (s.empty()) return false;
  std::vector<TLine> body;
  TLine head;
  head.Kind = TKind::Section;
  head.Name = s;
  head.Raw = "[" + s + "]";
  body.push_back(head);
  for (const auto& [key, value] : Values) {
    const std::string k = KeyName(key);
    if (k.empty() || !ValueOk(value)) return false;
    body.push_back(KeyLine(k, Utf8ToCp1252(value)));
  }
  size_t b, e;
  size_t at = FLines.size();
  if (SectionRange(s, b, e)) {
    at = b;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(b),
                 FLines.begin() + static_cast<std::ptrdiff_t>(e));
    // Later sections of the same name would shadow nothing now; drop them too.
    while (SectionRange(s, b, e))
      FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(b),
                   FLines.begin() + static_cast<std::ptrdiff_t>(e));
  }
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at), body.begin(), body.end());
  FChanged = true;
  return true;
}

std::string GetPrivateProfileString(std::string_view Section, std::string_view Key,
                                    std::string_view Default, const std::string& FileName) {
  std::string v;
  if (Load(FileName).Find(Section, Key, v)) return v;
  return Trim(Default);
}

int GetPrivateProfileInt(std::string_view Section, std::string_view Key, int Default,
                         const std::string& FileName) {
  std::string v;
  if (!Load(FileName).Find(Section, Key, v)) return Default;
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    if (n > INT_MAX) n = INT_MAX;
  }
  return static_cast<int>(neg ? -n : n);
}

std::vector<std::string> GetPrivateProfileKeys(std::string_view Section,
                                               const std::string& FileName) {
  return Load(FileName).Keys(Section);
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& FileName) {
  return Load(FileName).Sections();
}

bool WritePrivateProfileString(std::string_view Section, std::string_view Key,
                               std::string_view Value, const std::string& FileName) {
  return Modify(FileName, [&](TProfileText& t) { return t.Set(Section, Key, Value); });
}

bool DeletePrivateProfileKey(std::string_view Section, std::string_view Key,
                             const std::string& FileName) {
  return Modify(FileName, [&](TProfileText& t) { return t.DeleteKey(Section, Key); });
}

bool DeletePrivateProfileSection(std::string_view Section, const std::string& FileName) {
  return Modify(FileName, [&](TProfileText& t) { return t.DeleteSection(Section); });
}

bool WritePrivateProfileSection(std::string_view Section, const TProfileValues& Values,
                                const std::string& FileName) {
  return Modify(FileName, [&](TProfileText& t) { return t.ReplaceSection(Section, Values); });
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 std::string_view Default) const {
  std::string v;
  if (Load(FFileName).Find(Section, Ident, v)) return v;
  return std::string(Default);
}

int TIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) const {
  std::string v;
  if (!Load(FFileName).Find(Section, Ident, v) || v.empty()) return Default;
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX || IsBlank(v[0])) return Default;
  return static_cast<int>(n);
}

void TIniFile::WriteString(std::string_view Section, std::string_view Ident,
                           std::string_view Value) {
  if (!WritePrivateProfileString(Section, Ident, Value, FFileName))
    throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Ident, int Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

std::vector<std::string> TIniFile::ReadSection(std::string_view Section) const {
  return GetPrivateProfileKeys(Section, FFileName);
}

std::vector<std::string> TIniFile::ReadSections() const {
  return GetPrivateProfileSectionNames(FFileName);
}

bool TIniFile::SectionExists(std::string_view Section) const {
  return !ReadSection(Section).empty();
}

bool TIniFile::ValueExists(std::string_view Section, std::string_view Ident) const {
  std::string v;
  return Load(FFileName).Find(Section, Ident, v);
}

void TIniFile::EraseSection(std::string_view Section) {
  if (!DeletePrivateProfileSection(Section, FFileName))
    throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::DeleteKey(std::string_view Section, std::string_view Ident) {
  if (!DeletePrivateProfileKey(Section, Ident, FFileName))
    throw EIniFileException("Unable to write to " + FFileName);
}

void TIniFile::WriteSection(std::string_view Section, const TProfileValues& Values) {
  if (!WritePrivateProfileSection(Section, Values, FFileName))
    throw EIniFileException("Unable to write to " + FFileName);
}
