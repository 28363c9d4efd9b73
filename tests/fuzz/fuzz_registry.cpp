// The registry file reader takes any text, and what it writes reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string once = NormalizeRegistryText(in);
  if (NormalizeRegistryText(once) != once) std::abort();
  return 0;
}
