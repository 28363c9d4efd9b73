// The ACM codecs at work, for bench/compare:
//   bench_acm encode in.wav out.wav   wave file -> trigger -> ACM converter (128 kBit/s,
//                                     44,100 Hz, Stereo) -> wave file, on the trigger's worker
//   bench_acm decode in.mp3 out.raw   a conversion of the raw stream to 16-bit stereo PCM
//   bench_acm riffdecode in.wav out.wav
//                                     a RIFF file of MPEG audio -> trigger -> ACM converter
//                                     (16-bit PCM of its rate and channels) -> wave file;
//                                     prints the peak memory, which stays flat whatever
//                                     average rate the file's format claims
#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_run.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/mmacm.h"
#include "ripper/audio/mmacmcvt.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "tests/support/acm_layer3.h"

namespace {

using acmtest::Layer3;

int Encode(const char* in, const char* out) {
  const std::vector<uint8_t> mp3 = Layer3(3);
  if (mp3.empty()) return 1;
  TMMWaveFile source, sink;
  TMMTrigger trigger;
  TBenchRun run(trigger);
  TMMACMConverter converter;
  source.Wave()->SetFileName(in);
  sink.Wave()->SetFileMustExist(false);
  sink.Wave()->SetFileName(out);
  converter.SetWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(mp3.data()));
  source.SetOutput(&trigger);
  trigger.SetOutput(&converter);
  converter.SetOutput(&sink);
  trigger.SetBufferSize(35280);
  trigger.Start();
  return run.Wait() ? 0 : 1;
}

int Decode(const char* in, const char* out) {
  std::ifstream f(in, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
  const std::vector<uint8_t> mp3 = Layer3(3);
  const WAVEFORMATEX pcm = MakePCMFormat(16, 2, 44100);
  PACMConversion c = ACMOpenConversion(reinterpret_cast<const WAVEFORMATEX*>(mp3.data()), &pcm,
                                       nullptr, true, 8192);
  if (!c) return 1;
  FILE* o = std::fopen(out, "wb");
  if (!o) return 1;
  for (size_t pos = 0; pos < data.size();) {
    const size_t n = std::min<size_t>(c->Block, data.size() - pos);
    std::memcpy(c->FirstSource, data.data() + pos, n);
    pos += n;
    if (ACMConvertBlock(c, static_cast<DWORD>(n)) < 0) return 1;
    std::fwrite(c->Output, 1, c->OutputCount, o);
  }
  while (ACMConvertEnd(c, 0) > 0) std::fwrite(c->Output, 1, c->OutputCount, o);
  std::fclose(o);
  ACMCloseConversion(c);
  return 0;
}

int RiffDecode(const char* in, const char* out) {
  TMMWaveFile source, sink;
  TMMTrigger trigger;
  TBenchRun run(trigger);
  TMMACMConverter converter;
  source.Wave()->SetFileName(in);
  const WAVEFORMATEX* f = source.Wave()->GetWaveFormat();
  if (!f) return 1;
  const WAVEFORMATEX pcm = MakePCMFormat(16, f->nChannels, static_cast<int>(f->nSamplesPerSec));
  sink.Wave()->SetFileMustExist(false);
  sink.Wave()->SetFileName(out);
  source.SetOutput(&trigger);
  trigger.SetOutput(&converter);
  converter.SetOutput(&sink);
  converter.SetWaveFormat(&pcm);
  trigger.SetBufferSize(35280);
  trigger.Start();
  const bool ok = run.Wait();
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  std::fprintf(stderr, "peak memory: %ld KiB\n", use.ru_maxrss);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s encode in.wav out.wav | decode in.mp3 out.raw | riffdecode in.wav "
                 "out.wav\n",
                 argv[0]);
    return 2;
  }
  try {
    if (std::strcmp(argv[1], "encode") == 0) return Encode(argv[2], argv[3]);
    if (std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
    if (std::strcmp(argv[1], "riffdecode") == 0) return RiffDecode(argv[2], argv[3]);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  return 2;
}
