// UTF-16LE <-> UTF-8 for the keys and strings of version blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace versionblock {

// Units little-endian from Data, Count of them; a lone surrogate becomes U+FFFD. At most
// three bytes a unit.
std::string Utf16ToUtf8(const uint8_t* Data, size_t Count);

// Little-endian units without a terminator; a byte that is not UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view Text);

}  // namespace versionblock
