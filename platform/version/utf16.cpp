/*
 * Converts text both ways between UTF-16LE bytes and UTF-8, one code point at a time, and puts
 * U+FFFD for malformed input instead of failing. Each direction decodes a code point, checks it
 * and then encodes it, with no state kept between calls. A zero unit or byte is converted like any
 * other, so text must be cut at its terminator beforehand.
 */
#include "platform/version/utf16.h"

namespace versionblock {

namespace {

void PutUtf8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

}  // namespace

std::string Utf16ToUtf8(const uint8_t* Data, size_t Count) {
  std::string out;
  out.reserve(Count);
  for (size_t i = 0; i < Count; ++i) {
    uint32_t c = Data[2 * i] | (Data[2 * i + 1] << 8);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Count) {
      const uint32_t low = Data[2 * i + 2] | (Data[2 * i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        PutUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    PutUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string out;
  size_t i = 0;
  while (i < Text.size()) {
    const uint8_t b = static_cast<uint8_t>(Text[i]);
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b < 0xF5) {
      const size_t extra = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
      // Drops the length bits of the lead byte: E2 82 AC starts with v = 2 and ends as 0x20AC.
      uint32_t v = b & (0x3F >> extra);
      size_t k = 1;
      for (; k <= extra && i + k < Text.size(); ++k) {
        const uint8_t t = static_cast<uint8_t>(Text[i + k]);
        if ((t & 0xC0) != 0x80) break;
        v = (v << 6) | (t & 0x3F);
      }
      const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
      // Refuses a cut sequence, an overlong form (E0 80 80 gives 0, below 0x800), a surrogate and
      // a value past 0x10FFFF. n then stays 1, so the bytes after the lead are decoded afresh and
      // a valid character among them is kept.
      if (k == extra + 1 && v >= least && v < 0x110000 && (v < 0xD800 || v >= 0xE000)) {
        c = v;
        n = k;
      }
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

}  // namespace versionblock
