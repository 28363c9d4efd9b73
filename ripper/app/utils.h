// Small stateless helpers of quillet: choice by a flag, number conversions that give 0 for
// text that is not a number, blank trims, proper case, and opening a file or web address
// through the desktop. The Windows directory and short paths are the platform's
// (platform/win/paths.h): a per-user data folder, and the path itself. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/paths.h"

std::string IifStr(bool Flag, const std::string& A, const std::string& B);
int32_t IifInt(bool Flag, int32_t A, int32_t B);

// The whole text as a decimal integer (optional sign, digits); 0 for anything else, an
// overflow included.
int32_t StrToIntSafe(const std::string& Text);
// The whole text as a floating-point number with '.' as the decimal point whatever the
// locale; 0 for anything else.
double StrToFloatSafe(const std::string& Text);

// Without the trailing or leading blanks (the space character only).
std::string TrimRightSpaces(const std::string& Text);
std::string TrimLeftSpaces(const std::string& Text);

// Lower case with the first character and every one after a separator (blank _ - . , : ( {
// / *) in upper case; UTF-8 text keeps its characters whole.
std::string ProperCase(const std::string& Text);

// A folder as an absolute path: a relative one is taken under the working folder once;
// an absolute or empty one stays as it is.
std::string AbsoluteFolder(const std::string& Folder);

// Opens a file or web address with the desktop's handler; on failure an error box
// "Unable to launch: '<file>'".
void LaunchFile(const std::string& FileName);
