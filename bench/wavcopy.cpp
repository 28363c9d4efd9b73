// WAV -> WAV through the chain, for bench/compare:
//   bench_wavcopy in.wav out.wav [ring]
// wave file -> trigger (200 ms buffers) -> [ring buffer ->] wave file; the trigger's
// worker moves every buffer and the stop is completed on the UI thread.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_run.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/ringbuffer.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in.wav out.wav [ring]\n", argv[0]);
    return 2;
  }
  const bool useRing = argc > 3 && std::strcmp(argv[3], "ring") == 0;
  TMMWaveFile source;
  TMMTrigger trigger;
  TBenchRun run(trigger);
  TMMRingBuffer ring;
  TMMWaveFile sink;
  source.SetOutput(&trigger);
  if (useRing) {
    ring.SetQueueMode(qmWrite);
    ring.SetNumBuffers(25);
    ring.SetWaitIfFull(true);
    trigger.SetOutput(&ring);
    ring.SetOutput(&sink);
  } else {
    trigger.SetOutput(&sink);
  }
  trigger.SetBufferSize(35280);
  try {
    source.Wave()->SetFileName(argv[1]);
    if (!sink.GetWaveFormat()) {
      std::fprintf(stderr, "%s: not a WAVE file\n", argv[1]);
      return 1;
    }
    sink.Wave()->SetFileMustExist(false);
    sink.Wave()->SetFileName(argv[2]);
    trigger.Start();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  return run.Wait() ? 0 : 1;
}
