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

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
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
  bool failed = false;
  Application()->OnShowException = [&failed](const std::string& m) {
    std::fprintf(stderr, "%s\n", m.c_str());
    failed = true;
  };
  TMMWaveFile source;
  TMMTrigger trigger;
  TMMMP3Encoder encoder;
  source.SetOutput(&trigger);
  trigger.SetOutput(&encoder);
  trigger.SetBufferSize(35280);
  for (int b = 0; b <= static_cast<int>(TMMBitrates::br320); ++b)
    if (BitrateKbps(static_cast<TMMBitrates>(b)) == kbps) encoder.Bitrate = static_cast<TMMBitrates>(b);
  bool closed = false;
  trigger.OnStop = [&](TObject*) { trigger.Close(); };
  trigger.OnClose = [&](TObject*) { closed = true; };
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
  while (!closed) {
    TDispatcher::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return failed || encoder.WriteFailed() ? 1 : 0;
}
