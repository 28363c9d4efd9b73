// WAV -> MP3 through the chain, for bench/compare:
//   bench_mp3encode in.wav out.mp3 [kbit/s]
// wave file -> trigger (200 ms buffers) -> MP3 encoder; the trigger's worker moves every
// buffer, as on the convert path of a batch.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_run.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/mp3encoder.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in.wav out.mp3 [kbit/s]\n", argv[0]);
    return 2;
  }
  const int kbps = argc > 3 ? std::atoi(argv[3]) : 128;
  TMMWaveFile source;
  TMMTrigger trigger;
  TBenchRun run(trigger);
  TMMMP3Encoder encoder;
  source.SetOutput(&trigger);
  trigger.SetOutput(&encoder);
  trigger.SetBufferSize(35280);
  for (int b = 0; b <= static_cast<int>(TMMBitrates::br320); ++b)
    if (BitrateKbps(static_cast<TMMBitrates>(b)) == kbps)
      encoder.Bitrate = static_cast<TMMBitrates>(b);
  try {
    source.Wave()->SetFileName(argv[1]);
    if (!encoder.GetWaveFormat()) {
      std::fprintf(stderr, "%s: not a WAVE file\n", argv[1]);
      return 1;
    }
    encoder.SetFileName(argv[2]);
    trigger.Start();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  const bool ok = run.Wait();
  return !ok || encoder.WriteFailed() ? 1 : 0;
}
