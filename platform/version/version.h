// Version blocks: the Windows version-information layout (VS_VERSIONINFO: the fixed file
// information, a StringFileInfo string table and VarFileInfo\Translation, UTF-16LE keys
// and values on 32-bit boundaries) and the Windows entries that read it.
//
// A block is read from the section ".quillet_version" of an ELF file (32- or 64-bit, either
// byte order), which the build puts into each of the system's programs and libraries, or
// from the version resource (RT_VERSION, name 1) of a Windows module (PE32 or PE32+); the running
// program reads its own through "/proc/self/exe". A file that cannot be opened, is not a
// module, is cut short or has no block has no block (size 0). Every offset and size
// taken from a file is checked against the file before it is used.
//
//   uint32_t handle = 0;
//   uint32_t size = GetFileVersionInfoSizeA(path, &handle);           // 0: no block
//   std::vector<uint8_t> data(size);
//   GetFileVersionInfoA(path, handle, size, data.data());
//   VS_FIXEDFILEINFO* fixed; uint32_t len;
//   VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len);
//
// Sub-blocks use the Windows syntax, keys compared without case: "\\" for the fixed file
// information, "\\VarFileInfo\\Translation" for the (language, code page) pairs as 32-bit
// words (language in the low half), "\\StringFileInfo\\040904E4\\FileVersion" for a string.
// Strings come back as UTF-8 (the system's text inside; the block itself keeps UTF-16),
// terminated, with their length in bytes counting the terminator (0 for an empty value).
//
// The entries keep no state and may be called from any thread.
#pragma once

#include <cstdint>

#pragma pack(push, 4)
struct VS_FIXEDFILEINFO {
  uint32_t dwSignature;  // VS_FFI_SIGNATURE
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS;  // major << 16 | minor
  uint32_t dwFileVersionLS;  // build << 16 | revision
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr uint32_t VS_FFI_STRUCVERSION = 0x00010000;
constexpr uint32_t VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr uint32_t VOS_UNKNOWN = 0;
constexpr uint32_t VFT_UNKNOWN = 0;
constexpr uint32_t VFT_APP = 1;
constexpr uint32_t VFT_DLL = 2;

// The name of the ELF section that holds a module's block.
constexpr const char* QUILLET_VERSION_SECTION = ".quillet_version";

// The size of the buffer that GetFileVersionInfoA needs for the file's block, 0 when the file
// has none. *Handle (when given) is set to 0, as on Windows.
uint32_t GetFileVersionInfoSizeA(const char* Path, uint32_t* Handle);

// Reads the file's block into Data, Len bytes long and 4-byte aligned. False when the file
// has no block or Len is smaller than the size above; Data is then left alone. The buffer
// starts with the block as the file holds it, followed by the UTF-8 copies of its strings.
bool GetFileVersionInfoA(const char* Path, uint32_t Handle, uint32_t Len, void* Data);

// Finds SubBlock in a buffer that GetFileVersionInfoA filled: *Buffer points into Block,
// *Len is the value's length (bytes; for "\\" the record's size). False when the sub-block
// is missing, the fixed information is short or has the wrong signature, or an argument is
// null; *Buffer and *Len are then null and 0.
bool VerQueryValueA(const void* Block, const char* SubBlock, void** Buffer, uint32_t* Len);
