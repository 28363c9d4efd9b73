// The ACM library takes any format record a file may carry, and any bytes to decode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/acm/msacm.h"

// Runs one conversion to PCM: at most the first 64 bytes serve as the source format record, and
// what follows them is the data to decode. The record passes through the details query, the
// suggestion and the stream opening in turn, and a refusal by either of the last two ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 18) return 0;
  // The record as a file gives it: 18 bytes and as many extra bytes as it claims and holds.
  std::vector<uint8_t> fmt(data, data + std::min<size_t>(size, 64));
  auto* f = reinterpret_cast<WAVEFORMATEX*>(fmt.data());
  // A claim beyond the vector would invite reads past its end: 20 bytes claiming 10 extra get
  // cbSize 2. PCM has no use for cbSize, so it stays.
  if (f->wFormatTag != WAVE_FORMAT_PCM && 18u + f->cbSize > fmt.size())
    f->cbSize = static_cast<WORD>(fmt.size() - 18);
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.dwFormatTag = f->wFormatTag;
  fd.pwfx = f;
  fd.cbwfx = static_cast<DWORD>(fmt.size());
  acmFormatDetailsA(nullptr, &fd, ACM_FORMATDETAILSF_FORMAT);
  std::vector<uint8_t> suggested(1025, 0);
  auto* pcm = reinterpret_cast<WAVEFORMATEX*>(suggested.data());
  pcm->wFormatTag = WAVE_FORMAT_PCM;
  if (acmFormatSuggest(nullptr, f, pcm, 1025, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return 0;
  HACMSTREAM has = nullptr;
  if (acmStreamOpen(&has, nullptr, f, pcm, nullptr, 0, 0, 0) != 0) return 0;
  const size_t body = size > 64 ? size - 64 : 0;
  std::vector<uint8_t> src(data + size - body, data + size), dst(1 << 16);
  // Inputs up to 64 bytes leave no data; one zero byte keeps the prepared buffer non-empty, while
  // the conversion is still given length 0.
  src.resize(std::max<size_t>(src.size(), 1));
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = src.data();
  h.cbSrcLength = static_cast<DWORD>(src.size());
  h.pbDst = dst.data();
  h.cbDstLength = static_cast<DWORD>(dst.size());
  if (acmStreamPrepareHeader(has, &h, 0) == 0) {
    h.cbSrcLength = static_cast<DWORD>(body);
    acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
    h.cbSrcLength = 0;
    // Drains what the codec holds back; the bound ends the loop even if output never stops.
    for (int i = 0; i < 64; ++i)
      if (acmStreamConvert(has, &h, ACM_STREAMCONVERTF_END) != 0 || h.cbDstLengthUsed == 0) break;
    // Unpreparing expects the lengths given when preparing.
    h.cbSrcLength = static_cast<DWORD>(src.size());
    h.cbDstLength = static_cast<DWORD>(dst.size());
    acmStreamUnprepareHeader(has, &h, 0);
  }
  acmStreamClose(has, 0);
  return 0;
}
