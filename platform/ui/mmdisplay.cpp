#include "platform/ui/mmdisplay.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

std::map<int, std::function<void(TMMDisplay*)>>& Observers() {
  static std::map<int, std::function<void(TMMDisplay*)>> observers;
  return observers;
}
int gNextObserver = 1;

// Calls F(channel, value in -1..1) for every sample of the frame.
template <typename F>
void ForEachSample(const WAVEFORMATEX& Format, const void* Data, int32_t Bytes, F f) {
  if (Format.wFormatTag != WAVE_FORMAT_PCM || !Data || Bytes <= 0) return;
  const int channels = Format.nChannels == 2 ? 2 : 1;
  if (Format.wBitsPerSample == 8) {
    const auto* p = static_cast<const uint8_t*>(Data);
    for (int32_t i = 0; i < Bytes; ++i) f(i % channels, (static_cast<int>(p[i]) - 128) / 128.0);
  } else if (Format.wBitsPerSample == 16) {
    const auto* p = static_cast<const uint8_t*>(Data);
    const int32_t n = Bytes / 2;
    for (int32_t i = 0; i < n; ++i) {
      const auto v = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
      f(i % channels, v / 32768.0);
    }
  }
}

}  // namespace

TMMDisplay::TMMDisplay() { FFormat = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}; }

TMMDisplay::~TMMDisplay() {
  // Observers may remove themselves while notified.
  auto copy = Observers();
  for (auto& [id, observer] : copy)
    if (observer) observer(this);
}

void TMMDisplay::SetPCMWaveFormat(const WAVEFORMATEX& Format) { FFormat = Format; }

int32_t TMMDisplay::FrameSize() const {
  const int32_t block = FFormat.nBlockAlign > 0 ? FFormat.nBlockAlign : 1;
  return FSamples * block;
}

int TMMDisplay::AddDisplayObserver(std::function<void(TMMDisplay*)> Observer) {
  const int id = gNextObserver++;
  Observers()[id] = std::move(Observer);
  return id;
}

void TMMDisplay::RemoveDisplayObserver(int Id) { Observers().erase(Id); }

void PCMPeakLevels(const WAVEFORMATEX& Format, const void* Data, int32_t Bytes, double& Left,
                   double& Right) {
  double peak[2] = {0, 0};
  ForEachSample(Format, Data, Bytes,
                [&](int ch, double v) { peak[ch] = std::max(peak[ch], std::fabs(v)); });
  Left = std::min(peak[0], 1.0);
  Right = Format.nChannels == 2 ? std::min(peak[1], 1.0) : Left;
}

void PCMRMSLevels(const WAVEFORMATEX& Format, const void* Data, int32_t Bytes, double& Left,
                  double& Right) {
  double sum[2] = {0, 0};
  long count[2] = {0, 0};
  ForEachSample(Format, Data, Bytes, [&](int ch, double v) {
    sum[ch] += v * v;
    ++count[ch];
  });
  Left = count[0] ? std::sqrt(sum[0] / count[0]) : 0;
  Right = Format.nChannels == 2 ? (count[1] ? std::sqrt(sum[1] / count[1]) : 0) : Left;
}
