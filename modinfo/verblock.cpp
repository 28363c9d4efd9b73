/*
 * Loads a module's version block into an owned byte vector and answers queries against it. The
 * string getters go through StringField, which first needs the translation key, because the string
 * table's name is built from the language and code page. The fixed information is queried
 * directly, without a key. Pointers returned by the queries refer to the block's memory, so a
 * caller must keep the block until it has finished with them. The two functions that take a file
 * name load, read and free in one call and hand back plain numbers.
 */
#include "modinfo/verblock.h"

#include <cstdio>
#include <cstring>

namespace kelmaro {

namespace {

// Builds a path such as \StringFileInfo\040904E4\CompanyName and queries it. A null Block gives an
// empty key and returns before Block is dereferenced.
const char* StringField(const TVerBlock* Block, const char* Field, uint32_t& Length) {
  Length = 0;
  const char* key = VerTranslationKey(Block);
  if (!*key) return nullptr;
  // The longest path used here is 16 + 8 + 1 + 16 = 41 characters, for OriginalFilename.
  char path[128];
  const int n = std::snprintf(path, sizeof path, "\\StringFileInfo\\%s\\%s", key, Field);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return nullptr;
  void* value = nullptr;
  uint32_t length = 0;
  if (!VerQueryValueA(Block->data(), path, &value, &length)) return nullptr;
  Length = length;
  return static_cast<const char*>(value);
}

}  // namespace

uint32_t VerBlockSize(const char* FileName) {
  uint32_t handle = 0;
  return GetFileVersionInfoSizeA(FileName, &handle);
}

TVerBlockPtr VerLoadBlock(const char* FileName) {
  uint32_t handle = 0;
  const uint32_t size = GetFileVersionInfoSizeA(FileName, &handle);
  if (size == 0) return nullptr;
  auto block = std::make_unique<TVerBlock>(size);
  // On failure the unique_ptr frees the buffer, so a partly filled block is never returned.
  if (!GetFileVersionInfoA(FileName, handle, size, block->data())) return nullptr;
  return block;
}

void VerFreeBlock(TVerBlockPtr& Block) { Block.reset(); }

const VS_FIXEDFILEINFO* VerFixedInfo(const TVerBlock* Block) {
  if (!Block) return nullptr;
  void* value = nullptr;
  uint32_t length = 0;
  if (!VerQueryValueA(Block->data(), "\\", &value, &length)) return nullptr;
  return static_cast<const VS_FIXEDFILEINFO*>(value);
}

bool VerTranslation(const TVerBlock* Block, uint16_t& Language, uint16_t& CodePage) {
  if (!Block) return false;
  void* value = nullptr;
  uint32_t length = 0;
  if (!VerQueryValueA(Block->data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return false;
  const auto* p = static_cast<const uint8_t*>(value);
  // Built byte by byte, low byte first, which needs no alignment: 09 04 E4 04 gives language
  // 0x0409 and code page 0x04E4.
  Language = static_cast<uint16_t>(p[0] | p[1] << 8);
  CodePage = static_cast<uint16_t>(p[2] | p[3] << 8);
  return true;
}

const char* VerTranslationKey(const TVerBlock* Block) {
  // Per thread: the entries may run on several threads at once.
  thread_local char key[9];
  // The buffer outlives the call, so the previous key must be cleared in case this block has no
  // translation.
  key[0] = 0;
  uint16_t language, codePage;
  if (VerTranslation(Block, language, codePage))
    std::snprintf(key, sizeof key, "%04X%04X", language, codePage);
  return key;
}

const char* VerCompanyName(const TVerBlock* Block, uint32_t& Length) {
  return StringField(Block, "CompanyName", Length);
}
const char* VerComments(const TVerBlock* Block, uint32_t& Length) {
  return StringField(Block, "Comments", Length);
}
const char* VerFileDescription(const TVerBlock* Block, uint32_t& Length) {
  return StringField(Block, "FileDescription", Length);
}
const char* VerFileVersion(const TVerBlock* Block, uint32_t& Length) {
  return StringField(Block, "FileVersion", Length);
}
const char* VerInternalName(const TVerBlock* Block, uint32_t& Length) {
  return StringField(Block, "InternalName", Length);
}
const char* VerLegalCopyright(const TVerBlock* Block, uint32_t& Length) {
  return StringField(Block, "LegalCopyright", Length);
}
const char* VerOriginalFilename(const TVerBlock* Block, uint32_t& Length) {
  return StringField(Block, "OriginalFilename", Length);
}

uint32_t VerFileVersionHigh(const char* FileName) {
  TVerBlockPtr block = VerLoadBlock(FileName);
  const VS_FIXEDFILEINFO* fixed = VerFixedInfo(block.get());
  // The major number is in the upper 16 bits and the minor in the lower: 2.5 gives 0x00020005. A
  // failed load arrives here as null too, since VerFixedInfo accepts a null block.
  const uint32_t high = fixed ? fixed->dwFileVersionMS : 0;
  VerFreeBlock(block);
  return high;
}

int32_t VerFileVersionPair(const char* FileName, uint32_t& High, uint32_t& Low) {
  // Cleared before anything can fail, so both early returns leave zeros.
  High = 0;
  Low = 0;
  TVerBlockPtr block = VerLoadBlock(FileName);
  if (!block) return 0;
  const VS_FIXEDFILEINFO* fixed = VerFixedInfo(block.get());
  if (!fixed) {
    VerFreeBlock(block);
    return 0;
  }
  // Both numbers are copied before the block is freed, because fixed points into it.
  High = fixed->dwFileVersionMS;
  Low = fixed->dwFileVersionLS;
  VerFreeBlock(block);
  return 1;
}

}  // namespace kelmaro
