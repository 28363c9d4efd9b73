// Private-profile (INI) files with the Windows rules, and the class library's INI-file
// class over them.
//
// Rules: lines end at CR LF, LF or a lone CR; section and key names are compared
// without regard to case (ASCII and the Windows-1252 letters); the first section and the first key
// of a name win; names and values are trimmed of blanks; a missing file or key reads as the
// default; lines that are not keys (comments, blank lines, text before the first section) are kept.
// Every write rereads the file, changes the lines in place (new keys go after the last key of their
// section, new sections at the end) and replaces the file atomically (temporary file in the same
// folder, fsync, rename).
//
// Text: the file is Windows-1252, like the files of a Windows program; the functions
// take and give UTF-8. A name or value that would break the line structure (CR, LF or
// NUL anywhere, "]" in a section name, "=" in a key, a key that begins with "[" or ";")
// is refused: the write returns false and the file is left alone.
//
// Any thread; writes within the process are serialised.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"

using TProfileValues = std::vector<std::pair<std::string, std::string>>;  // key, value

// The value of Key in Section, trimmed; Default when the file, section or key is missing.
std::string GetPrivateProfileString(std::string_view Section, std::string_view Key,
                                    std::string_view Default, const std::string& FileName);

// The leading decimal number of the value (0 when it has none); Default when missing.
int GetPrivateProfileInt(std::string_view Section, std::string_view Key, int Default,
                         const std::string& FileName);

// The key names of Section in file order (each name once).
std::vector<std::string> GetPrivateProfileKeys(std::string_view Section,
                                               const std::string& FileName);

// The section names in file order (each name once).
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& FileName);

// Sets Key in Section to Value, creating the file, section or key as needed.
bool WritePrivateProfileString(std::string_view Section, std::string_view Key,
                               std::string_view Value, const std::string& FileName);

// Removes every line of Key from Section. True also when there was nothing to remove.
bool DeletePrivateProfileKey(std::string_view Section, std::string_view Key,
                             const std::string& FileName);

// Removes every section of that name with all its lines.
bool DeletePrivateProfileSection(std::string_view Section, const std::string& FileName);

// Replaces the whole section by Values, in their order, in one rewrite of the file. The
// section keeps its place; a new one goes at the end.
bool WritePrivateProfileSection(std::string_view Section, const TProfileValues& Values,
                                const std::string& FileName);

// The in-memory form of a profile file that the functions above work on: the file's
// lines in Windows-1252, names and values in UTF-8 at its interface.
class TProfileText {
 public:
  TProfileText() = default;
  explicit TProfileText(std::string_view Bytes) { Parse(Bytes); }

  void Parse(std::string_view Bytes);
  std::string Bytes() const;  // the file as written: CR LF after every line

  bool Find(std::string_view Section, std::string_view Key, std::string& Value) const;
  std::vector<std::string> Keys(std::string_view Section) const;
  std::vector<std::string> Sections() const;

  // Each returns false (and changes nothing) for names or values the file cannot hold.
  bool Set(std::string_view Section, std::string_view Key, std::string_view Value);
  bool DeleteKey(std::string_view Section, std::string_view Key);
  bool DeleteSection(std::string_view Section);
  bool ReplaceSection(std::string_view Section, const TProfileValues& Values);

  bool Changed() const { return FChanged; }

 private:
  enum class TKind { Other, Section, Key };
  struct TLine {
    std::string Raw;  // as in the file (Windows-1252, no line break)
    TKind Kind = TKind::Other;
    std::string Name;   // section or key name, trimmed, Windows-1252
    std::string Value;  // key value, trimmed, Windows-1252
  };
  // [begin, end) of the lines of the first section named Name; begin is its header.
  bool SectionRange(const std::string& Name, size_t& Begin, size_t& End) const;
  static TLine KeyLine(const std::string& Key, const std::string& Value);

  std::vector<TLine> FLines;
  bool FChanged = false;
};

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

// The class library's INI file: each call reads or rewrites the file at once. A write
// that fails raises EIniFileException.
class TIniFile {
 public:
  explicit TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

  const std::string& FileName() const { return FFileName; }

  std::string ReadString(std::string_view Section, std::string_view Ident,
                         std::string_view Default) const;
  // The whole value as a decimal integer; Default when missing or not a number.
  int ReadInteger(std::string_view Section, std::string_view Ident, int Default) const;
  void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
  void WriteInteger(std::string_view Section, std::string_view Ident, int Value);

  std::vector<std::string> ReadSection(std::string_view Section) const;  // key names
  std::vector<std::string> ReadSections() const;
  bool SectionExists(std::string_view Section) const;
  bool ValueExists(std::string_view Section, std::string_view Ident) const;
  void EraseSection(std::string_view Section);
  void DeleteKey(std::string_view Section, std::string_view Ident);
  void WriteSection(std::string_view Section, const TProfileValues& Values);

 private:
  std::string FFileName;
};
