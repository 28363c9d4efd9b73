// The installed Layer-3 codec's list of formats, through the bound ACM library.
#pragma once

#include <cstdint>
#include <vector>

#include "ripper/audio/mmacm.h"

namespace acmtest {

// Entry Index of the Layer-3 codec's list; empty when there is none.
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

}  // namespace acmtest
