/*
 * Checks the conversions between one-byte text and UTF-8 in both directions, with a question mark
 * for whatever cannot be converted.
 */
#include "platform/rtl/cp1252.h"

#include <gtest/gtest.h>

TEST(Cp1252Test, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // Includes the five bytes that code page 1252 leaves undefined, such as 0x81, which must still
  // map to something that maps back.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252Test, KnownCharactersMapBothWays) {
  struct Case {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"\x80", "\u20AC"},
      {"\xE9t\xE9", "\u00E9t\u00E9"},
      {"\x93quoted\x94", "\u201Cquoted\u201D"},
      {"\x9F", "\u0178"},
      {"\x85", "\u2026"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(Cp1252Test, CharactersOutsideTheCodePageAndBrokenUtf8BecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("\u65E5\u672C"), "??");
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");          // truncated sequence
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "?");        // overlong '/'
  // The three surrogate bytes give one mark, and the x after them survives.
  EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80x"), "?x");  // surrogate
  EXPECT_EQ(Utf8ToCp1252("\xFF"), "?");
}

TEST(Cp1252Test, Latin1MapsEveryByteToTheSameCodePoint) {
  EXPECT_EQ(Latin1ToUtf8("\x80\xE9"), "\u0080\u00E9");
  // The euro sign has a byte in code page 1252 but none in Latin-1.
  EXPECT_EQ(Utf8ToLatin1("\u00E9\u20AC"), "\xE9?");
}
