// The version resource of a Windows module (PE32 or PE32+): the resource directory of the
// optional header, the RT_VERSION entry, its first name and first language, and the data
// entry's address mapped to the file through the section table. The tree has exactly three
// levels, so the walk is bounded however the entries point; every offset is checked against
// the resource directory, its section and the file.
#include <algorithm>
#include <cstring>

#include "platform/version/bytesource.h"
#include "platform/version/versionblock.h"

namespace versionblock {

namespace {

constexpr uint32_t RT_VERSION = 16;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSubdirectory = 0x80000000;
constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;
constexpr size_t kMaxBlock = 0xFFFF;

uint16_t Le16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t Le32(const uint8_t* P) {
  return uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24;
}

class TPe {
 public:
  explicit TPe(const TByteSource& Src) : FSrc(Src) {}
  bool Find(std::vector<uint8_t>& Raw);

 private:
  // The file offset of N bytes at an address, all inside one section's file data; false
  // when no section covers them.
  bool Map(uint64_t Rva, uint64_t N, uint64_t& Off) const;
  // N bytes at Offset inside the resource directory.
  bool ReadResource(uint32_t Offset, void* Dst, size_t N) const;
  // The entry of the directory at Offset: the one with Id, or the first when Id is 0.
  bool FindEntry(uint32_t Offset, uint32_t Id, uint32_t& Target) const;

  const TByteSource& FSrc;
  std::vector<uint8_t> FSections;  // the section table, 40 bytes a section
  uint32_t FResourceRva = 0;
  uint32_t FResourceSize = 0;
};

bool TPe::Map(uint64_t Rva, uint64_t N, uint64_t& Off) const {
  for (size_t i = 0; i + 40 <= FSections.size(); i += 40) {
    const uint8_t* s = FSections.data() + i;
    const uint64_t virtualSize = Le32(s + 8);
    const uint64_t address = Le32(s + 12);
    const uint64_t rawSize = Le32(s + 16);
    const uint64_t rawOffset = Le32(s + 20);
    // Only what the file holds: the smaller of the section's two sizes (0: the raw size).
    const uint64_t size = virtualSize ? std::min(virtualSize, rawSize) : rawSize;
    if (Rva < address || Rva - address >= size) continue;
    if (N > size - (Rva - address)) return false;  // runs past its section
    Off = rawOffset + (Rva - address);
    return FSrc.Fits(Off, N);
  }
  return false;
}

bool TPe::ReadResource(uint32_t Offset, void* Dst, size_t N) const {
  if (Offset > FResourceSize || N > FResourceSize - Offset) return false;
  uint64_t off;
  return Map(uint64_t{FResourceRva} + Offset, N, off) && FSrc.Read(off, Dst, N);
}

bool TPe::FindEntry(uint32_t Offset, uint32_t Id, uint32_t& Target) const {
  uint8_t dir[16];
  if (!ReadResource(Offset, dir, sizeof dir)) return false;
  const size_t total = size_t{Le16(dir + 12)} + Le16(dir + 14);
  if (total == 0) return false;
  // All entries in one read: they must lie inside the resource directory.
  std::vector<uint8_t> entries(8 * total);
  if (!ReadResource(Offset + 16, entries.data(), entries.size())) return false;
  for (size_t i = 0; i < total; ++i) {
    const uint32_t name = Le32(&entries[8 * i]);
    if (Id == 0 || (!(name & kSubdirectory) && name == Id)) {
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
  FSections.resize(40 * size_t{Le16(head + 6)});
  if (!FSrc.Read(optional + optionalSize, FSections.data(), FSections.size())) return false;

  uint8_t magic[2];
  if (!FSrc.Read(optional, magic, 2)) return false;
  size_t directories;
  if (Le16(magic) == kPe32) {
    directories = 96;
  } else if (Le16(magic) == kPe32Plus) {
    directories = 112;
  } else {
    return false;
  }
  // The count of data directories sits just before them; the resource entry must lie inside
  // both the count and the optional header.
  uint8_t count[4];
  if (!FSrc.Read(optional + directories - 4, count, 4) || Le32(count) <= kResourceDirectory)
    return false;
  const size_t entry = directories + 8 * kResourceDirectory;
  if (entry + 8 > optionalSize) return false;
  uint8_t resource[8];
  if (!FSrc.Read(optional + entry, resource, 8)) return false;
  FResourceRva = Le32(resource);
  FResourceSize = Le32(resource + 4);
  if (FResourceRva == 0 || FResourceSize < 16) return false;

  // Type, name, language: two directories, then a data entry.
  uint32_t target = 0;
  if (!FindEntry(0, RT_VERSION, target) || !(target & kSubdirectory)) return false;
  if (!FindEntry(target & ~kSubdirectory, 0, target) || !(target & kSubdirectory)) return false;
  if (!FindEntry(target & ~kSubdirectory, 0, target) || (target & kSubdirectory)) return false;
  uint8_t data[16];
  if (!ReadResource(target, data, sizeof data)) return false;
  const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(Le32(data + 4), kMaxBlock));
  uint64_t off;
  if (size < 6 || !Map(Le32(data), size, off)) return false;
  Raw.resize(size);
  return FSrc.Read(off, Raw.data(), size) && CheckBlock(Raw);
}

}  // namespace

bool ReadPeBlock(const TByteSource& Src, std::vector<uint8_t>& Raw) { return TPe(Src).Find(Raw); }

bool ReadPeBlock(const uint8_t* Image, size_t Size, std::vector<uint8_t>& Raw) {
  return ReadPeBlock(TMemorySource(Image, Size), Raw);
}

}  // namespace versionblock
