// The version strings of a program or library file, read from its version block, and the
// running program's own version.
#pragma once

#include <string>

#include "platform/rtl/classes.h"

class TVersionInfo : public TObject {
 public:
  // Fills the ten strings from the file's block (first translation); a file without a
  // block, or without a translation, leaves each of them the text for a missing entry.
  // Reading the file read last does nothing.
  void ReadFile(const std::string& FileName);

  const std::string& FileName() const { return FFileName; }
  const std::string& CompanyName() const { return FCompanyName; }
  const std::string& FileDescription() const { return FFileDescription; }
  const std::string& FileVersion() const { return FFileVersion; }
  const std::string& InternalName() const { return FInternalName; }
  const std::string& LegalCopyright() const { return FLegalCopyright; }
  const std::string& LegalTrademarks() const { return FLegalTrademarks; }
  const std::string& OriginalFilename() const { return FOriginalFilename; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& ProductVersion() const { return FProductVersion; }
  const std::string& Comments() const { return FComments; }

 private:
  std::string FFileName;
  std::string FCompanyName;
  std::string FFileDescription;
  std::string FFileVersion;
  std::string FInternalName;
  std::string FLegalCopyright;
  std::string FLegalTrademarks;
  std::string FOriginalFilename;
  std::string FProductName;
  std::string FProductVersion;
  std::string FComments;
  std::string FNotAvailable;  // the text for a missing entry; nothing sets it
};

// The real path of the running program (/proc/self/exe), or empty.
std::string GetOwnFileName();

// "FileVersion" of the running program's own file; empty when it carries no block.
std::string GetOwnFileVersion();
