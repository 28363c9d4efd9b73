/*
 * Wraps one libswresample context whose presence marks the conversion as open. Open builds it,
 * Convert feeds it PCM in pieces an int can count, and Flush empties the filter and closes it.
 * Both append through Run, which sizes the caller's vector. Convert and Flush return false unless
 * Open succeeded first.
 */
#include "platform/codecs/resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>

namespace mpegread {

TResampler::~TResampler() { Close(); }

bool TResampler::Open(long InRate, long OutRate, int Channels) {
  Close();
  if (InRate <= 0 || OutRate <= 0 || Channels < 1 || Channels > 2) return false;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, Channels);
  if (swr_alloc_set_opts2(&FCtx, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(OutRate), &layout,
                          AV_SAMPLE_FMT_S16, static_cast<int>(InRate), 0, nullptr) < 0) {
    FCtx = nullptr;
    return false;
  }
  // 16-bit filter taps would put their own noise near the signal's.
  av_opt_set_sample_fmt(FCtx, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
  if (swr_init(FCtx) < 0) {
    swr_free(&FCtx);
    return false;
  }
  // Set only once the context is ready, so a refused Open leaves the rates and channels at 0.
  FInRate = InRate;
  FOutRate = OutRate;
  FChannels = Channels;
  return true;
}

void TResampler::Close() {
  swr_free(&FCtx);
  FInRate = FOutRate = 0;
  FChannels = 0;
}

bool TResampler::Run(const uint8_t** In, int Frames, std::vector<uint8_t>& Out) {
  const int cap = swr_get_out_samples(FCtx, Frames);
  if (cap < 0) return false;
  if (cap == 0) return true;
  const size_t frameBytes = 2 * static_cast<size_t>(FChannels);
  const size_t at = Out.size();
  // Grows by the upper bound, then cuts to what came: in stereo, a bound of 1300 and 1254
  // delivered add 5200 bytes, then keep 5016.
  Out.resize(at + static_cast<size_t>(cap) * frameBytes);
  uint8_t* dst = Out.data() + at;
  const int got = swr_convert(FCtx, &dst, cap, In, Frames);
  if (got < 0) {
    Out.resize(at);
    return false;
  }
  Out.resize(at + static_cast<size_t>(got) * frameBytes);
  return true;
}

bool TResampler::Convert(const int16_t* In, size_t Frames, std::vector<uint8_t>& Out) {
  if (!FCtx) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(In);
  while (Frames > 0) {
    const int n = static_cast<int>(Frames > INT_MAX / 4 ? INT_MAX / 4 : Frames);
    if (!Run(&p, n, Out)) return false;
    p += static_cast<size_t>(n) * 2 * FChannels;
    Frames -= static_cast<size_t>(n);
  }
  return true;
}

bool TResampler::Flush(std::vector<uint8_t>& Out) {
  if (!FCtx) return false;
  bool ok = true;
  // One call may not empty the filter, so it repeats until nothing is added; the guard bounds the
  // rounds.
  for (int guard = 0; guard < 64 && ok; ++guard) {
    const size_t before = Out.size();
    ok = Run(nullptr, 0, Out);
    if (Out.size() == before) break;
  }
  Close();
  return ok;
}

}  // namespace mpegread
