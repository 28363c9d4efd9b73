// Conversions at the boundary of single-byte formats (ID3v1, INI files, playlists,
// CDDB level 1). Inside the program every string is UTF-8.
#pragma once

#include <string>
#include <string_view>

// Windows-1252 bytes to UTF-8. The five bytes that the code page leaves undefined
// map to the C1 controls of the same value, so the round trip is lossless.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252. Characters the code page lacks, and malformed UTF-8,
// become '?'.
std::string Utf8ToCp1252(std::string_view text);

// ISO-8859-1 (Latin-1) to UTF-8 and back; characters above U+00FF become '?'.
std::string Latin1ToUtf8(std::string_view text);
std::string Utf8ToLatin1(std::string_view text);
