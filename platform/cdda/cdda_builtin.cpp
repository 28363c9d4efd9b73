/*
 * Compares the name with each listed entry, case included, and returns the linked function's
 * address.
 */
#include <cstring>

#include "platform/cdda/cdda.h"

void* CDDABuiltinEntry(const char* Name) {
  if (!Name) return nullptr;
#define CDDA_LOOKUP(field, name, use) \
  if (std::strcmp(Name, #name) == 0) return reinterpret_cast<void*>(&name);
  CDDA_ENTRY_LIST(CDDA_LOOKUP)
#undef CDDA_LOOKUP
  return nullptr;
}
