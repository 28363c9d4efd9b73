// Bounded reads from a module file or from a module image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace versionblock {

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual uint64_t Size() const = 0;
  // False unless all of [Off, Off + N) lies inside the source and was read.
  virtual bool Read(uint64_t Off, void* Dst, size_t N) const = 0;

  bool Fits(uint64_t Off, uint64_t N) const { return Off <= Size() && N <= Size() - Off; }
};

class TMemorySource : public TByteSource {
 public:
  TMemorySource(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  uint64_t Size() const override { return FSize; }
  bool Read(uint64_t Off, void* Dst, size_t N) const override;

 private:
  const uint8_t* FData;
  size_t FSize;
};

// The raw block of an ELF image or of a Windows module; false when it has none.
bool ReadElfBlock(const TByteSource& Src, std::vector<uint8_t>& Raw);
bool ReadPeBlock(const TByteSource& Src, std::vector<uint8_t>& Raw);

}  // namespace versionblock
