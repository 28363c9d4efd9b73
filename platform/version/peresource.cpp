// The version resource of a Windows module (PE32 or PE32+): the resource directory of the
// optional header, the RT_VERSION entry, its name ID 1 (VS_VERSION_INFO, the only one that
// Windows reads) and its first language. Addresses are resolved as the loader maps the image:
// each section spans its virtual size rounded up to the section alignment, holds its raw data
// from the rounded-down file pointer and zeros after it, and a read may run on into the next
// section. The tree has exactly three levels, so the walk is bounded however the entries
// point; every byte taken from the file is checked against the file.
#include <algorithm>
#include <cstring>

#include "platform/version/bytesource.h"
#include "platform/version/versionblock.h"

namespace versionblock {

namespace {

constexpr uint32_t RT_VERSION = 16;
constexpr uint32_t VS_VERSION_INFO = 1;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSubdirectory = 0x80000000;
constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;
constexpr size_t kMaxBlock = 0xFFFF;
// The loader reads a section's raw data from its file pointer rounded down to a sector
// when the file alignment is at least one sector.
constexpr uint64_t kSector = 0x200;

uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t Le32(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}

uint64_t AlignUp(uint64_t N, uint64_t Alignment) {
  return Alignment > 1 ? (N + Alignment - 1) / Alignment * Alignment : N;
}

// A section as mapped: Extent bytes from Address, the first RawSize of them from the file at
// RawOffset, zeros after.
struct TSection {
  uint64_t Address = 0;
  uint64_t Extent = 0;
  uint64_t RawOffset = 0;
  uint64_t RawSize = 0;
};

class TPe {
 public:
  explicit TPe(const TByteSource& Src) : FSrc(Src) {}
  bool Find(std::vector<uint8_t>& Raw);

 private:
  // The sections from the section table, ascending and without overlap; false for a table
  // that the loader would refuse (sections out of order).
  bool MapSections(const std::vector<uint8_t>& Table, uint64_t SectionAlignment,
                   uint64_t FileAlignment);
  // N bytes of the mapped image at an address; false unless sections cover all of them and
  // the file holds every byte that they take from it.
  bool ReadImage(uint64_t Rva, void* Dst, size_t N) const;
  // The entry of the directory at Offset (from the resource directory): the one with Id, or
  // the first when Id is 0.
  bool FindEntry(uint32_t Offset, uint32_t Id, uint32_t& Target) const;

  const TByteSource& FSrc;
  std::vector<TSection> FSections;
  uint32_t FResourceRva = 0;
};

bool TPe::MapSections(const std::vector<uint8_t>& Table, uint64_t SectionAlignment,
                      uint64_t FileAlignment) {
  if (SectionAlignment & (SectionAlignment - 1)) SectionAlignment = 1;
  for (size_t i = 0; i + 40 <= Table.size(); i += 40) {
    const uint8_t* s = Table.data() + i;
    const uint64_t virtualSize = Le32(s + 8);
    const uint64_t rawSize = Le32(s + 16);
    const uint64_t rawOffset = Le32(s + 20);
    TSection section;
    section.Address = Le32(s + 12);
    section.Extent = AlignUp(virtualSize ? virtualSize : rawSize, SectionAlignment);
    section.RawOffset = FileAlignment >= kSector ? rawOffset / kSector * kSector : rawOffset;
    section.RawSize = rawSize;
    if (!FSections.empty()) {
      TSection& last = FSections.back();
      if (section.Address < last.Address) return false;
      // A section that runs into the next one ends where that one starts.
      last.Extent = std::min(last.Extent, section.Address - last.Address);
    }
    FSections.push_back(section);
  }
  for (TSection& section : FSections) section.RawSize = std::min(section.RawSize, section.Extent);
  return true;
}

bool TPe::ReadImage(uint64_t Rva, void* Dst, size_t N) const {
  auto* p = static_cast<uint8_t*>(Dst);
  while (N > 0) {
    // The last section that starts at or before the address.
    auto it = std::upper_bound(FSections.begin(), FSections.end(), Rva,
                               [](uint64_t A, const TSection& S) { return A < S.Address; });
    if (it == FSections.begin()) return false;
    const TSection& section = *--it;
    const uint64_t at = Rva - section.Address;
    if (at >= section.Extent) return false;  // a gap between sections, or past the last
    // Each round ends a section, so a read crosses each section at most once.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(N, section.Extent - at));
    const size_t fromFile =
        at < section.RawSize ? static_cast<size_t>(std::min<uint64_t>(chunk, section.RawSize - at))
                             : 0;
    if (fromFile && !FSrc.Read(section.RawOffset + at, p, fromFile)) return false;
    std::memset(p + fromFile, 0, chunk - fromFile);
    p += chunk;
    Rva += chunk;
    N -= chunk;
  }
  return true;
}

bool TPe::FindEntry(uint32_t Offset, uint32_t Id, uint32_t& Target) const {
  uint8_t dir[16];
  if (!ReadImage(uint64_t{FResourceRva} + Offset, dir, sizeof dir)) return false;
  const size_t named = Le16(dir + 12);
  const size_t total = named + Le16(dir + 14);
  if (total == 0) return false;
  std::vector<uint8_t> entries(8 * total);
  if (!ReadImage(uint64_t{FResourceRva} + Offset + 16, entries.data(), entries.size()))
    return false;
  // Named entries come first; an ID is looked for among the others only.
  for (size_t i = Id == 0 ? 0 : named; i < total; ++i) {
    const uint32_t name = Le32(&entries[8 * i]);
    if (Id == 0 || name == Id) {
      Target = Le32(&entries[8 * i + 4]);
      return true;
    }
  }
  return false;
}

bool TPe::Find(std::vector<uint8_t>& Raw) {
  uint8_t dos[64];
  if (!FSrc.Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  const uint64_t pe = Le32(dos + 0x3C);
  uint8_t head[24];
  if (!FSrc.Read(pe, head, sizeof head) || std::memcmp(head, "PE\0\0", 4) != 0) return false;
  const uint16_t optionalSize = Le16(head + 20);
  const uint64_t optional = pe + 24;
  std::vector<uint8_t> table(40 * size_t{Le16(head + 6)});
  if (!FSrc.Read(optional + optionalSize, table.data(), table.size())) return false;

  // Magic, and the two alignments at the same place in both forms.
  uint8_t start[40];
  if (optionalSize < sizeof start || !FSrc.Read(optional, start, sizeof start)) return false;
  size_t directories;
  if (Le16(start) == kPe32) {
    directories = 96;
  } else if (Le16(start) == kPe32Plus) {
    directories = 112;
  } else {
    return false;
  }
  if (!MapSections(table, Le32(start + 32), Le32(start + 36))) return false;
  // The count of data directories sits just before them; the resource entry must lie inside
  // both the count and the optional header. Its size is not a bound: the loader reads the
  // tree wherever its entries point inside the image.
  uint8_t count[4];
  if (!FSrc.Read(optional + directories - 4, count, 4) || Le32(count) <= kResourceDirectory)
    return false;
  const size_t entry = directories + 8 * kResourceDirectory;
  if (entry + 8 > optionalSize) return false;
  uint8_t resource[8];
  if (!FSrc.Read(optional + entry, resource, 8)) return false;
  FResourceRva = Le32(resource);
  if (FResourceRva == 0) return false;

  // Type, name, language: two directories, then a data entry.
  uint32_t target = 0;
  if (!FindEntry(0, RT_VERSION, target) || !(target & kSubdirectory)) return false;
  if (!FindEntry(target & ~kSubdirectory, VS_VERSION_INFO, target) || !(target & kSubdirectory))
    return false;
  if (!FindEntry(target & ~kSubdirectory, 0, target) || (target & kSubdirectory)) return false;
  uint8_t data[16];
  if (!ReadImage(uint64_t{FResourceRva} + target, data, sizeof data)) return false;
  const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(Le32(data + 4), kMaxBlock));
  if (size < 6) return false;
  Raw.resize(size);
  return ReadImage(Le32(data), Raw.data(), size) && CheckBlock(Raw);
}

}  // namespace

bool ReadPeBlock(const TByteSource& Src, std::vector<uint8_t>& Raw) { return TPe(Src).Find(Raw); }

bool ReadPeBlock(const uint8_t* Image, size_t Size, std::vector<uint8_t>& Raw) {
  return ReadPeBlock(TMemorySource(Image, Size), Raw);
}

}  // namespace versionblock
