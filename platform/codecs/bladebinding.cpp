#include "platform/codecs/bladebinding.h"

namespace {

template <typename F>
F Entry(const TEntryLookup& Lookup, const char* Name) {
  return reinterpret_cast<F>(Lookup(Name));
}

}  // namespace

TBladeEncBinding BindBladeEnc(const TEntryLookup& Lookup) {
  TBladeEncBinding b;
  if (!Lookup) return b;
  b.beInitStream = Entry<BEINITSTREAM>(Lookup, "beInitStream");
  b.beEncodeChunk = Entry<BEENCODECHUNK>(Lookup, "beEncodeChunk");
  b.beDeinitStream = Entry<BEDEINITSTREAM>(Lookup, "beDeinitStream");
  b.beCloseStream = Entry<BECLOSESTREAM>(Lookup, "beCloseStream");
  b.beVersion = Entry<BEVERSION>(Lookup, "beVersion");
  return b;
}
