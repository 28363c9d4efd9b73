// Shared pieces of the ACM tests: formats, the installed Layer-3 list and a switch for
// the library the binding finds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/loader.h"
#include "ripper/audio/mmacm.h"
#include "ripper/audio/waveformat.h"
#include "tests/support/acm_layer3.h"

namespace acmtest {

inline WAVEFORMATEX Pcm(int rate, int channels, int bits) {
  return MakePCMFormat(bits, channels, rate);
}

inline const WAVEFORMATEX* Wfx(const std::vector<uint8_t>& b) {
  return reinterpret_cast<const WAVEFORMATEX*>(b.data());
}

// Reloads the binding with the library hidden, replaced by File, or as installed.
inline void ReloadACM(const std::string& File = "", bool Hidden = false) {
  FreeACMLibrary();
  ResetLibraryOverrides();
  if (Hidden) HideLibrary(ACMLibraryName);
  if (!File.empty()) ReplaceLibrary(ACMLibraryName, File);
  LoadACMLibrary();
}

// Restores the installed library when a test ends.
struct TInstalledACM {
  ~TInstalledACM() { ReloadACM(); }
};

}  // namespace acmtest
