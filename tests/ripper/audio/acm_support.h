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

namespace acmtest {

inline WAVEFORMATEX Pcm(int rate, int channels, int bits) { return MakePCMFormat(bits, channels, rate); }

// Entry Index of the Layer-3 codec's list, through the bound library.
inline std::vector<uint8_t> Layer3(DWORD Index) {
  struct Walk {
    DWORD want;
    std::vector<uint8_t> got;
  } w{Index, {}};
  std::vector<uint8_t> buf(64, 0);
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.dwFormatTag = WAVE_FORMAT_MPEGLAYER3;
  fd.pwfx = reinterpret_cast<WAVEFORMATEX*>(buf.data());
  fd.pwfx->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  fd.cbwfx = 64;
  ACM.acmFormatEnumA(
      nullptr, &fd,
      [](HACMDRIVERID, ACMFORMATDETAILSA* d, DWORD_PTR inst, DWORD) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(inst);
        if (d->dwFormatIndex != w->want) return 1;
        const auto* p = reinterpret_cast<const uint8_t*>(d->pwfx);
        w->got.assign(p, p + 18 + d->pwfx->cbSize);
        return 0;
      },
      reinterpret_cast<DWORD_PTR>(&w), ACM_FORMATENUMF_WFORMATTAG);
  return w.got;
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
