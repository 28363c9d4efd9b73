// Text conversions never read past their input and round-trip Windows-1252.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rtl/cp1252.h"

// Reads the same bytes as UTF-8 and as Windows-1252, and aborts when a round trip changes the
// text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string cp = Utf8ToCp1252(in);
  std::string back = Cp1252ToUtf8(cp);
  // Starts from cp, since input that is not valid UTF-8 need not come back unchanged.
  if (Utf8ToCp1252(back) != cp) std::abort();
  if (Cp1252ToUtf8(Utf8ToCp1252(Cp1252ToUtf8(in))) != Cp1252ToUtf8(in)) std::abort();
  Utf8ToLatin1(in);
  Latin1ToUtf8(in);
  return 0;
}
