// The ACM side of a converter call: driver, stream, header and buffers, given back on every
// path when it goes out of scope.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/acm/msacm.h"
#include "platform/rtl/syncobjs.h"

struct TAcmCodec {
  // A synchronous codec is done when the conversion returns; an asynchronous one gets this
  // many looks, 2000 ms apart, before the conversion counts as failed.
  static constexpr int kDoneLooks = 30;

  HACMDRIVER driver = nullptr;
  HACMSTREAM stream = nullptr;
  ACMSTREAMHEADER header{};
  std::unique_ptr<uint8_t[]> srcFormat, dstFormat, input, output;

  TAcmCodec() = default;
  TAcmCodec(const TAcmCodec&) = delete;
  TAcmCodec& operator=(const TAcmCodec&) = delete;
  ~TAcmCodec() {
    if (stream && (header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
      acmStreamUnprepareHeader(stream, &header, 0);
    if (stream) acmStreamClose(stream, 0);
    if (driver) acmDriverClose(driver, 0);
  }

  // One conversion; false when it failed or never finished.
  bool Convert(DWORD Flags) {
    header.cbSrcLengthUsed = 0;
    header.cbDstLengthUsed = 0;
    if (acmStreamConvert(stream, &header, Flags) != MMSYSERR_NOERROR) return false;
    for (int look = 0; !(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE); ++look) {
      if (look == kDoneLooks) return false;
      Sleep(2000);
    }
    return true;
  }
};

// A zeroed buffer, or null when there is no memory for it.
inline std::unique_ptr<uint8_t[]> AllocateZeroed(size_t Bytes) {
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[Bytes]);
  if (p) std::memset(p.get(), 0, Bytes);
  return p;
}
