// The encoder library's entries bound by name, as its callers hold them: one record of
// function pointers filled from a loaded library, or from any lookup a test provides.
#pragma once

#include "platform/codecs/bladeenc.h"
#include "platform/codecs/entries.inc"
#include "platform/win/entries.h"

// The name under which callers load the encoder library.
constexpr const char* BladeEncLibraryName = "BLADEENC.DLL";

struct TBladeEncBinding {
  BLADEENC_ENTRY_LIST(ENTRY_FIELD)

  // Every entry the program calls is bound.
  bool Complete() const;
};

// Looks up the entries by name; a missing one stays unset.
TBladeEncBinding BindBladeEnc(const TEntryResolver& Resolve);
