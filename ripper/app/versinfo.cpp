/*
 * Copies named strings out of a file's version block, after building the path of their string
 * table from the block's first translation. In ReadFile, prefix carries the outcome of the first
 * half to the second: while it is empty, no string is looked up and the fields take FNotAvailable.
 * GetOwnFileVersion applies this to the path that GetOwnFileName finds.
 */
#include "ripper/app/versinfo.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/version/version.h"

void TVersionInfo::ReadFile(const std::string& FileName) {
  // The name is kept before the read, so a failed read is not tried again for the same name.
  // FFileName starts empty, so on a new object an empty name returns here with the strings still
  // empty.
  if (FileName == FFileName) return;
  FFileName = FileName;

  std::vector<uint8_t> block;
  std::string prefix;
  uint32_t handle = 0;
  const uint32_t size = GetFileVersionInfoSizeA(FileName.c_str(), &handle);
  if (size > 0) {
    block.resize(size);
    void* translation = nullptr;
    uint32_t len = 0;
    if (GetFileVersionInfoA(FileName.c_str(), handle, size, block.data()) &&
        VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &len) &&
        len >= 4) {
      const auto* words = static_cast<const uint8_t*>(translation);
      const unsigned language = words[0] | words[1] << 8;
      const unsigned codePage = words[2] | words[3] << 8;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%.4x%.4x%s", "\\StringFileInfo\\", language, codePage,
                    "\\");
      prefix = buf;
    }
  }

  const struct {
    const char* Key;
    std::string TVersionInfo::*Field;
  } kKeys[] = {
      {"CompanyName", &TVersionInfo::FCompanyName},
      {"FileDescription", &TVersionInfo::FFileDescription},
      {"FileVersion", &TVersionInfo::FFileVersion},
      {"InternalName", &TVersionInfo::FInternalName},
      {"LegalCopyright", &TVersionInfo::FLegalCopyright},
      {"LegalTrademarks", &TVersionInfo::FLegalTrademarks},
      {"OriginalFilename", &TVersionInfo::FOriginalFilename},
      {"ProductName", &TVersionInfo::FProductName},
      {"ProductVersion", &TVersionInfo::FProductVersion},
      {"Comments", &TVersionInfo::FComments},
  };
  for (const auto& k : kKeys) {
    void* text = nullptr;
    uint32_t len = 0;
    // The prefix test comes first because block may be empty. text points into block, which ends
    // with this call, so the string is copied.
    if (!prefix.empty() && VerQueryValueA(block.data(), (prefix + k.Key).c_str(), &text, &len))
      this->*k.Field = len > 0 ? std::string(static_cast<const char*>(text)) : std::string();
    else
      this->*k.Field = FNotAvailable;
  }
}

std::string GetOwnFileName() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
  // counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string GetOwnFileVersion() {
  TVersionInfo info;
  info.ReadFile(GetOwnFileName());
  return info.FileVersion();
}
