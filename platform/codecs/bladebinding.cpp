#include "platform/codecs/bladebinding.h"

bool TBladeEncBinding::Complete() const {
  const TBladeEncBinding& Entries = *this;
  return true BLADEENC_ENTRY_LIST(ENTRY_CALLED_BOUND);
}

TBladeEncBinding BindBladeEnc(const TEntryResolver& Resolve) {
  TBladeEncBinding Entries;
  BLADEENC_ENTRY_LIST(ENTRY_BIND)
  return Entries;
}
