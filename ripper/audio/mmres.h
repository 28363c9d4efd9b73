// The component texts, string resources loaded by number (28000 + n).
#pragma once

#include <string>

constexpr int SSelect = 28020;
constexpr int SACMNotInstalled = 28021;
constexpr int SACMBadVersion = 28022;
constexpr int SChangePropertyWhileOpen = 28060;
constexpr int SInvalidDeviceID = 28061;
constexpr int SNoHeaderMemory = 28064;
constexpr int SFreeHeaderMemory = 28065;
constexpr int SErrorOutOfRange = 28086;
constexpr int SCantRecordFormat = 28087;
constexpr int SCouldNotCreateThread = 28088;
constexpr int SInvalidWaveFormat = 28089;
constexpr int SNoRecordingDevice = 28160;
constexpr int SUnableToOpenDevice = 28162;
constexpr int SCDDANotLoaded = 28240;
constexpr int SCDDABadVersion = 28241;
constexpr int SCDWaveFormatFixed = 28242;
constexpr int SCDSpeedDefault = 28243;

// The text of a resource number; empty for an unknown number.
std::string LoadResString(int Id);
