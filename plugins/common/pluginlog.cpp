/*
 * Writes the log lines of one call, worded by the library in the frame's configuration. The open
 * file handle carries the state: Start sets it when the settings give a path and the file opens,
 * and the other methods do nothing without it. End closes the file itself; the destructor does so
 * for calls that return earlier.
 */
#include "plugins/common/pluginlog.h"

#include <ctime>

namespace plugin {

namespace {

// ctime's 24 characters and its newline; the clock is the frame's.
const char* TimeText() {
  const std::time_t t = Now();
  // ctime returns a shared static buffer, so the text must be used before the next such call.
  const char* s = std::ctime(&t);
  // The log's formats rely on this text for their line break, so the fallback keeps it.
  return s ? s : "\n";
}

}  // namespace

void TPluginLog::Start(const TSettingsView& Settings, const char* Source) {
  Close();
  const auto path = Settings.LogPath();
  if (!path) return;
  FFile = std::fopen(path->c_str(), "a");
  if (!FFile) return;
  const char* src = Source ? Source : "";
  switch (FConfig.Library) {
    case TLibrary::Ondel:
      std::fprintf(FFile, "Starting decompression using L3CODECP %s %s", src, TimeText());
      break;
    case TLibrary::Encbel:
      std::fprintf(FFile, "Starting compression using BladeEnc.DLL %s %s", src, TimeText());
      break;
    case TLibrary::Embrel:
      std::fprintf(FFile, "Starting compression using QDesign CODEC %s %s", src, TimeText());
      break;
    case TLibrary::Xondel:
      std::fprintf(FFile, "Starting decompression using XAUDIO %s %s", src, TimeText());
      break;
    case TLibrary::Tyvel:
      std::fprintf(FFile, "Starting VQF decompression %s %s", src, TimeText());
      break;
  }
  // Handed to the system now, so the line outlasts a crash during the conversion.
  std::fflush(FFile);
}

void TPluginLog::End(bool Canceled, unsigned s, double SpeedFactor) {
  if (!FFile) return;
  if (Canceled) std::fprintf(FFile, "Operation canceled by user\n");
  // 125 s gives 2 and 5, written as 2:05.
  const unsigned m = s / 60, ss = s % 60;
  switch (FConfig.Library) {
    case TLibrary::Ondel:
      std::fprintf(FFile, "Decompression using L3CODECP ended %u:%02u min. %s", m, ss, TimeText());
      break;
    case TLibrary::Encbel:
      std::fprintf(FFile,
                   "Compression using BladeEnc.DLL ended %u:%02u min., Tessaro factor: %3.1f %s", m,
                   ss, SpeedFactor, TimeText());
      break;
    case TLibrary::Embrel:
      std::fprintf(FFile,
                   "Compression using QDesign CODEC ended %u:%02u min., Tessaro factor: %3.1f %s",
                   m, ss, SpeedFactor, TimeText());
      break;
    case TLibrary::Xondel:
      std::fprintf(FFile, "Decompression using XAUDIO ended %u:%02u min. %s", m, ss, TimeText());
      break;
    case TLibrary::Tyvel:
      std::fprintf(FFile, "VQF Decompression ended %u:%02u min. %s", m, ss, TimeText());
      break;
  }
  Close();
}

void TPluginLog::Close() {
  if (FFile) std::fclose(FFile);
  // Null again, so that the destructor after End does not close twice.
  FFile = nullptr;
}

}  // namespace plugin
