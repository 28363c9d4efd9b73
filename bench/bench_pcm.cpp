// Per-buffer costs of the PCM helpers on the chain's 200 ms buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "ripper/audio/pcmsup.h"
#include "ripper/audio/waveformat.h"

namespace {

// 44,100 frames of 4 bytes are 176,400 bytes a second, and a fifth of that is 35,280.
constexpr int kBuffer = 35280;

void BM_ScaleVolume16Stereo(benchmark::State& state) {
  const WAVEFORMATEX f = MakePCMFormat(16, 2, 44100);
  std::vector<uint8_t> data(kBuffer);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    // DoNotOptimize keeps the result alive, and ClobberMemory keeps the compiler from dropping
    // writes to the buffer.
    benchmark::DoNotOptimize(PCMScaleVolume(&f, data.data(), kBuffer, 12000, 12000));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBuffer);
}
BENCHMARK(BM_ScaleVolume16Stereo);

void BM_FindTriggerPointNoHit(benchmark::State& state) {
  const WAVEFORMATEX f = MakePCMFormat(16, 2, 44100);
  // Zero bytes are silence in signed 16-bit PCM, so the search meets no sound to stop at.
  std::vector<uint8_t> data(kBuffer, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(FindTriggerPoint(&f, data.data(), kBuffer, 50, 1, 0));
  state.SetBytesProcessed(state.iterations() * kBuffer);
}
BENCHMARK(BM_FindTriggerPointNoHit);

}  // namespace
