// The encoder library over libmp3lame: one lame context a stream, constant bit rate, the
// input's own sample rate (MPEG-1 only), no tag frames. The configuration's flags become
// lame's own header settings, so every frame carries them.
#include "platform/codecs/bladeenc.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#define BE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint8_t kLibraryMajor = 1;
constexpr uint8_t kLibraryMinor = 0;
constexpr uint32_t kFrameSamples = 1152;  // samples a channel in one MPEG-1 Layer III frame
// lame's worst case for one call: 1.25 × samples a channel + 7200, which also holds a flush.
constexpr uint32_t kOutputSize = kFrameSamples * 5 / 4 + 7200;

struct TStream {
  lame_t Lame = nullptr;
  int Channels = 2;
  bool Flushed = false;
  ~TStream() {
    if (Lame) lame_close(Lame);
  }
};

std::mutex gLock;  // guards gStreams and gNextHandle
std::map<HBE_STREAM, std::shared_ptr<TStream>> gStreams;
HBE_STREAM gNextHandle = 1;

std::shared_ptr<TStream> FindStream(HBE_STREAM h) {
  std::lock_guard<std::mutex> g(gLock);
  auto it = gStreams.find(h);
  return it == gStreams.end() ? nullptr : it->second;
}

bool ValidRate(uint32_t rate) { return rate == 32000 || rate == 44100 || rate == 48000; }

bool ValidBitrate(uint16_t kbps) {
  static const uint16_t kTable[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  return std::find(std::begin(kTable), std::end(kTable), kbps) != std::end(kTable);
}

void Quiet(const char*, va_list) {}

}  // namespace

BE_EXPORT BE_ERR beInitStream(PBE_CONFIG pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                              PHBE_STREAM phbeStream) {
  if (!pbeConfig || !dwSamples || !dwBufferSize || !phbeStream)
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  BE_CONFIG cfg;
  std::memcpy(&cfg, pbeConfig, sizeof cfg);
  if (cfg.dwConfig != BE_CONFIG_MP3) return BE_ERR_INVALID_FORMAT;

  MPEG_mode mode;
  int channels = 2;
  switch (cfg.byMode) {
    case BE_MP3_MODE_STEREO:
      mode = STEREO;
      break;
    case BE_MP3_MODE_DUALCHANNEL:
      mode = DUAL_CHANNEL;
      break;
    case BE_MP3_MODE_MONO:
      mode = MONO;
      channels = 1;
      break;
    default:
      return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
  if (!ValidRate(cfg.dwSampleRate) || !ValidBitrate(cfg.wBitrate))
    return BE_ERR_INVALID_FORMAT_PARAMETERS;

  auto s = std::make_shared<TStream>();
  s->Lame = lame_init();
  if (!s->Lame) return BE_ERR_NO_MORE_HANDLES;
  s->Channels = channels;
  lame_t g = s->Lame;
  lame_set_errorf(g, Quiet);
  lame_set_debugf(g, Quiet);
  lame_set_msgf(g, Quiet);
  lame_set_in_samplerate(g, static_cast<int>(cfg.dwSampleRate));
  // Without this lame resamples low bit rates to a lower rate.
  lame_set_out_samplerate(g, static_cast<int>(cfg.dwSampleRate));
  lame_set_num_channels(g, channels);
  lame_set_mode(g, mode);
  lame_set_VBR(g, vbr_off);
  lame_set_brate(g, cfg.wBitrate);
  lame_set_extension(g, cfg.bPrivate != 0);
  lame_set_error_protection(g, cfg.bCRC != 0);
  lame_set_copyright(g, cfg.bCopyright != 0);
  lame_set_original(g, cfg.bOriginal != 0);
  // The output is a bare frame stream: no Info frame that nobody would fill in, no tags.
  lame_set_bWriteVbrTag(g, 0);
  lame_set_write_id3tag_automatic(g, 0);
  if (lame_init_params(g) < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;

  std::lock_guard<std::mutex> lock(gLock);
  HBE_STREAM h = gNextHandle;
  while (h == 0 || gStreams.count(h)) ++h;
  gNextHandle = h + 1;
  gStreams.emplace(h, std::move(s));
  *dwSamples = kFrameSamples * static_cast<uint32_t>(channels);
  *dwBufferSize = kOutputSize;
  *phbeStream = h;
  return BE_ERR_SUCCESSFUL;
}

BE_EXPORT BE_ERR beEncodeChunk(HBE_STREAM hbeStream, uint32_t nSamples, int16_t* pSamples,
                               uint8_t* pOutput, uint32_t* pdwOutput) {
  std::shared_ptr<TStream> s = FindStream(hbeStream);
  if (!s || s->Flushed) return BE_ERR_INVALID_HANDLE;
  if (!pdwOutput || !pOutput || (nSamples > 0 && !pSamples))
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *pdwOutput = 0;
  if (nSamples > kFrameSamples * static_cast<uint32_t>(s->Channels)) return BE_ERR_BUFFER_TOO_SMALL;
  const int frames = static_cast<int>(nSamples) / s->Channels;
  if (frames == 0) return BE_ERR_SUCCESSFUL;
  const int n =
      s->Channels == 1
          ? lame_encode_buffer(s->Lame, pSamples, pSamples, frames, pOutput, kOutputSize)
          : lame_encode_buffer_interleaved(s->Lame, pSamples, frames, pOutput, kOutputSize);
  if (n < 0) return BE_ERR_ENCODE_FAILED;
  *pdwOutput = static_cast<uint32_t>(n);
  return BE_ERR_SUCCESSFUL;
}

BE_EXPORT BE_ERR beDeinitStream(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput) {
  std::shared_ptr<TStream> s = FindStream(hbeStream);
  if (!s) return BE_ERR_INVALID_HANDLE;
  if (!pOutput || !pdwOutput) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *pdwOutput = 0;
  if (s->Flushed) return BE_ERR_SUCCESSFUL;
  const int n = lame_encode_flush(s->Lame, pOutput, kOutputSize);
  s->Flushed = true;
  if (n < 0) return BE_ERR_ENCODE_FAILED;
  *pdwOutput = static_cast<uint32_t>(n);
  return BE_ERR_SUCCESSFUL;
}

BE_EXPORT BE_ERR beCloseStream(HBE_STREAM hbeStream) {
  std::shared_ptr<TStream> s;
  {
    std::lock_guard<std::mutex> g(gLock);
    auto it = gStreams.find(hbeStream);
    if (it == gStreams.end()) return BE_ERR_INVALID_HANDLE;
    s = std::move(it->second);
    gStreams.erase(it);
  }
  return BE_ERR_SUCCESSFUL;  // the context goes with the last reference, outside the lock
}

BE_EXPORT void beVersion(PBE_VERSION pbeVersion) {
  if (!pbeVersion) return;
  lame_version_t v;
  get_lame_version_numerical(&v);
  pbeVersion->byDLLMajorVersion = kLibraryMajor;
  pbeVersion->byDLLMinorVersion = kLibraryMinor;
  pbeVersion->byMajorVersion = static_cast<uint8_t>(v.major);
  pbeVersion->byMinorVersion = static_cast<uint8_t>(v.minor);
}
