// The version-block module: a module's version block loaded through the Windows version
// entries, and the values read from it. A block lives within the call that loads it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/version/version.h"

namespace kelmaro {

using TVerBlock = std::vector<uint8_t>;
using TVerBlockPtr = std::unique_ptr<TVerBlock>;

// The size of the file's version block, 0 when it has none.
uint32_t VerBlockSize(const char* FileName);
// The file's block, or none when it has none or it cannot be read.
TVerBlockPtr VerLoadBlock(const char* FileName);
// Releases the block; nothing for none.
void VerFreeBlock(TVerBlockPtr& Block);

// The fixed file information, or null.
const VS_FIXEDFILEINFO* VerFixedInfo(const TVerBlock* Block);
// The first (language, code page) pair of "\VarFileInfo\Translation"; false when none.
bool VerTranslation(const TVerBlock* Block, uint16_t& Language, uint16_t& CodePage);
// The pair as eight upper-case hex digits, "" without one. The text is this thread's own and
// is overwritten by the thread's next call.
const char* VerTranslationKey(const TVerBlock* Block);

// The string of the first translation's table and its length in bytes (terminator counted);
// null and 0 when absent.
const char* VerCompanyName(const TVerBlock* Block, uint32_t& Length);
const char* VerComments(const TVerBlock* Block, uint32_t& Length);
const char* VerFileDescription(const TVerBlock* Block, uint32_t& Length);
const char* VerFileVersion(const TVerBlock* Block, uint32_t& Length);
const char* VerInternalName(const TVerBlock* Block, uint32_t& Length);
const char* VerLegalCopyright(const TVerBlock* Block, uint32_t& Length);
const char* VerOriginalFilename(const TVerBlock* Block, uint32_t& Length);

// The file version's high word, 0 when there is none.
uint32_t VerFileVersionHigh(const char* FileName);
// 1 and the file version's high and low words, or 0 with both 0.
int32_t VerFileVersionPair(const char* FileName, uint32_t& High, uint32_t& Low);

}  // namespace kelmaro
