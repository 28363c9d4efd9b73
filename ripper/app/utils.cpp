/*
 * Converts and tidies short strings and opens documents through the user-interface seam. Both
 * number conversions take one path: NumberStart skips blanks, SignEnd handles the sign, a look at
 * the next character filters what from_chars would accept too freely, and the result counts only
 * if the text was used to its end. A failure and a real zero both give 0, so a caller cannot tell
 * them apart.
 */
#include "ripper/app/utils.h"

#include <QList>
#include <QString>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "platform/ui/userinterface.h"
#include "ripper/audio/wave.h"

std::string IifStr(bool Flag, const std::string& A, const std::string& B) { return Flag ? A : B; }

int32_t IifInt(bool Flag, int32_t A, int32_t B) { return Flag ? A : B; }

std::string AbsoluteFolder(const std::string& Folder) {
  // The empty test must come first, since front() on an empty string is undefined.
  if (Folder.empty() || Folder.front() == '/') return Folder;
  return ExpandWaveFileName(Folder);
}

namespace {

// The start of the number: leading blanks skipped, as the class library's conversion does.
size_t NumberStart(const std::string& Text) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  return i;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// One optional sign at I. from_chars takes a '-' but no '+', so a '+' is stepped over (I
// moves past it); returns where the digits must begin.
size_t SignEnd(const std::string& Text, size_t& I) {
  if (I < Text.size() && Text[I] == '+') return ++I;
  return I < Text.size() && Text[I] == '-' ? I + 1 : I;
}

}  // namespace

int32_t StrToIntSafe(const std::string& Text) {
  size_t i = NumberStart(Text);
  const size_t digits = SignEnd(Text, i);
  // Stops "+-5": past the '+', from_chars would accept "-5".
  if (digits >= Text.size() || !IsDigit(Text[digits])) return 0;
  int32_t value = 0;
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data() + i, end, value);
  // " +12" gives 12; "12 " leaves a blank unread and "2147483648" overflows, so both give 0.
  return ec == std::errc() && ptr == end ? value : 0;
}

double StrToFloatSafe(const std::string& Text) {
  size_t i = NumberStart(Text);
  const size_t first = SignEnd(Text, i);
  // Digits or a point must come first: "inf" and "nan" are no numbers here.
  if (first >= Text.size() || !(IsDigit(Text[first]) || Text[first] == '.')) return 0;
  double value = 0;
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data() + i, end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) ? value : 0;
}

std::string TrimRightSpaces(const std::string& Text) {
  const size_t last = Text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : Text.substr(0, last + 1);
}

std::string TrimLeftSpaces(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  // Without this test, substr(npos) would throw for a text that is empty or all blanks.
  return first == std::string::npos ? std::string() : Text.substr(first);
}

std::string ProperCase(const std::string& Text) {
  static const char32_t kSeparators[] = U" _-.,:({/*";
  std::vector<char32_t> chars;
  for (char32_t c : QString::fromStdString(Text).toUcs4()) chars.push_back(c);
  bool wordStart = true;
  for (char32_t& c : chars) {
    c = wordStart ? QChar::toUpper(c) : QChar::toLower(c);
    // Decides the case of the next character: "abbey-ROAD" becomes "Abbey-Road", but "don't"
    // becomes "Don't", as the apostrophe is no separator.
    wordStart = std::u32string_view(kSeparators).find(c) != std::u32string_view::npos;
  }
  return QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size())).toStdString();
}

void LaunchFile(const std::string& FileName) {
  ASSERT_UI_THREAD();
  if (!ui::Launcher().OpenDocument(FileName))
    ui::MessageDlg("Unable to launch: '" + FileName + "'", ui::TMsgDlgType::mtError, ui::btOK);
}
