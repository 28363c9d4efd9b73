// The pieces under the version entries, for the build's block writer, the tests and the
// fuzz targets: the block as a module holds it ("raw"), the buffer that the Windows entries
// hand out (the raw block and its strings as UTF-8), and the writer of a raw block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/version/version.h"

namespace versionblock {

// The raw block of a module file or of a module image in memory; false when there is none.
// The result has passed CheckBlock.
bool ReadModuleBlock(const std::string& Path, std::vector<uint8_t>& Raw);
bool ReadModuleBlock(const uint8_t* Image, size_t Size, std::vector<uint8_t>& Raw);

// The raw block held by an ELF image's version section, or by the version resource of a
// Windows module (PE32 or PE32+); false when there is none.
bool ReadElfBlock(const uint8_t* Image, size_t Size, std::vector<uint8_t>& Raw);
bool ReadPeBlock(const uint8_t* Image, size_t Size, std::vector<uint8_t>& Raw);

// True when Raw starts with a block whose root is "VS_VERSION_INFO" and whose length fits
// Raw; Raw is then cut to that length.
bool CheckBlock(std::vector<uint8_t>& Raw);

// The size of the buffer that holds Raw for VerQueryValueA.
uint32_t QueryBufferSize(size_t RawSize);

// Fills Data (QueryBufferSize bytes) from a checked raw block.
void MakeQueryBuffer(const std::vector<uint8_t>& Raw, uint8_t* Data);

// What a written block holds. Strings are UTF-8; they are written in the order given, an
// empty value is left out.
struct TBlockFields {
  VS_FIXEDFILEINFO Fixed{};
  uint16_t Language = 0x0409;
  uint16_t CodePage = 0x04E4;
  std::vector<std::pair<std::string, std::string>> Strings;
};

// Fixed information with the signature, the structure version and the flags mask set.
VS_FIXEDFILEINFO MakeFixedInfo(const uint16_t (&FileVersion)[4],
                               const uint16_t (&ProductVersion)[4], uint32_t FileType);

// The raw block of Fields, in the layout that the Windows resource compiler writes; empty
// when it would be longer than the 16-bit lengths allow.
std::vector<uint8_t> BuildBlock(const TBlockFields& Fields);

}  // namespace versionblock
