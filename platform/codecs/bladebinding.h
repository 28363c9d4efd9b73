// The encoder library's entries bound by name, as its callers hold them: one record of
// function pointers filled from a loaded library, or from any lookup a test provides.
#pragma once

#include <functional>

#include "platform/codecs/bladeenc.h"

// The name under which callers load the encoder library.
constexpr const char* BladeEncLibraryName = "BLADEENC.DLL";

struct TBladeEncBinding {
  BEINITSTREAM beInitStream = nullptr;
  BEENCODECHUNK beEncodeChunk = nullptr;
  BEDEINITSTREAM beDeinitStream = nullptr;
  BECLOSESTREAM beCloseStream = nullptr;
  BEVERSION beVersion = nullptr;

  // All five entries are bound.
  bool Complete() const {
    return beInitStream && beEncodeChunk && beDeinitStream && beCloseStream && beVersion;
  }
};

// Gives the address of an entry by its name, or null.
using TEntryLookup = std::function<void*(const char* Name)>;

// Looks up the five entries by name; a missing one stays unset.
TBladeEncBinding BindBladeEnc(const TEntryLookup& Lookup);
