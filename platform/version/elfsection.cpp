// The version section of an ELF file: the section header table and the section names,
// every offset, size and count checked against the file.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/version/bytesource.h"
#include "platform/version/versionblock.h"

namespace versionblock {

namespace {

constexpr uint32_t SHT_NOBITS = 8;
constexpr uint16_t SHN_XINDEX = 0xFFFF;
// More sections than any real module has; a header claiming more is not read.
constexpr uint64_t kMaxSections = 1u << 20;
// A block's root length is a 16-bit word.
constexpr size_t kMaxBlock = 0xFFFF;

class TElf {
 public:
  explicit TElf(const TByteSource& Src) : FSrc(Src) {}

  bool Find(std::vector<uint8_t>& Raw);

 private:
  struct TSection {
    uint32_t Name = 0;
    uint32_t Type = 0;
    uint64_t Offset = 0;
    uint64_t Size = 0;
    uint32_t Link = 0;
  };

  uint64_t Get(const uint8_t* P, int Bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i) {
      const int shift = FBig ? 8 * (Bytes - 1 - i) : 8 * i;
      v |= uint64_t{P[i]} << shift;
    }
    return v;
  }
  bool ReadSection(uint64_t Index, TSection& S) const;
  bool NameIs(const TSection& Names, const TSection& S, const char* Wanted) const;

  const TByteSource& FSrc;
  bool F64 = false;
  bool FBig = false;
  uint64_t FShOff = 0;
  uint64_t FShEntSize = 0;
};

bool TElf::ReadSection(uint64_t Index, TSection& S) const {
  uint8_t h[64];
  const size_t size = F64 ? 64 : 40;
  if (Index > (FSrc.Size() - FShOff) / FShEntSize) return false;
  if (!FSrc.Read(FShOff + Index * FShEntSize, h, size)) return false;
  S.Name = static_cast<uint32_t>(Get(h, 4));
  S.Type = static_cast<uint32_t>(Get(h + 4, 4));
  if (F64) {
    S.Offset = Get(h + 24, 8);
    S.Size = Get(h + 32, 8);
    S.Link = static_cast<uint32_t>(Get(h + 40, 4));
  } else {
    S.Offset = Get(h + 16, 4);
    S.Size = Get(h + 20, 4);
    S.Link = static_cast<uint32_t>(Get(h + 24, 4));
  }
  return true;
}

bool TElf::NameIs(const TSection& Names, const TSection& S, const char* Wanted) const {
  const size_t length = std::strlen(Wanted) + 1;  // the terminator too
  if (S.Name >= Names.Size || Names.Size - S.Name < length) return false;
  char buffer[64];
  if (length > sizeof buffer || !FSrc.Read(Names.Offset + S.Name, buffer, length)) return false;
  return std::memcmp(buffer, Wanted, length) == 0;
}

bool TElf::Find(std::vector<uint8_t>& Raw) {
  uint8_t e[64];
  static const uint8_t kMagic[4] = {0x7f, 'E', 'L', 'F'};
  if (!FSrc.Read(0, e, 16) || std::memcmp(e, kMagic, 4) != 0) return false;
  if ((e[4] != 1 && e[4] != 2) || (e[5] != 1 && e[5] != 2)) return false;
  F64 = e[4] == 2;
  FBig = e[5] == 2;
  if (!FSrc.Read(0, e, F64 ? 64 : 52)) return false;
  uint64_t count;
  uint64_t names;
  if (F64) {
    FShOff = Get(e + 0x28, 8);
    FShEntSize = Get(e + 0x3A, 2);
    count = Get(e + 0x3C, 2);
    names = Get(e + 0x3E, 2);
  } else {
    FShOff = Get(e + 0x20, 4);
    FShEntSize = Get(e + 0x2E, 2);
    count = Get(e + 0x30, 2);
    names = Get(e + 0x32, 2);
  }
  if (FShOff == 0 || FShEntSize < (F64 ? 64u : 40u) || FShOff >= FSrc.Size()) return false;
  // Many sections: the real count and name index are kept in section 0.
  if (count == 0 || names == SHN_XINDEX) {
    TSection first;
    if (!ReadSection(0, first)) return false;
    if (count == 0) count = first.Size;
    if (names == SHN_XINDEX) names = first.Link;
  }
  if (count > kMaxSections || names >= count) return false;
  TSection nameTable;
  if (!ReadSection(names, nameTable) || nameTable.Type == SHT_NOBITS ||
      !FSrc.Fits(nameTable.Offset, nameTable.Size))
    return false;
  for (uint64_t i = 1; i < count; ++i) {
    TSection s;
    if (!ReadSection(i, s)) return false;
    if (!NameIs(nameTable, s, QUILLET_VERSION_SECTION)) continue;
    if (s.Type == SHT_NOBITS || !FSrc.Fits(s.Offset, s.Size)) return false;
    Raw.resize(static_cast<size_t>(std::min<uint64_t>(s.Size, kMaxBlock)));
    return FSrc.Read(s.Offset, Raw.data(), Raw.size()) && CheckBlock(Raw);
  }
  return false;
}

}  // namespace

bool TMemorySource::Read(uint64_t Off, void* Dst, size_t N) const {
  if (!Fits(Off, N)) return false;
  if (N) std::memcpy(Dst, FData + Off, N);
  return true;
}

bool ReadElfBlock(const TByteSource& Src, std::vector<uint8_t>& Raw) { return TElf(Src).Find(Raw); }

bool ReadElfBlock(const uint8_t* Image, size_t Size, std::vector<uint8_t>& Raw) {
  return ReadElfBlock(TMemorySource(Image, Size), Raw);
}

}  // namespace versionblock
