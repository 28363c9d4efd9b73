// WAV -> MP3 through the chain, for bench/compare:
//   bench_mp3encode in.wav out.mp3 [kbit/s]
// source -> trigger (200 ms buffers) -> MP3 encoder; the trigger's worker pushes every buffer.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/mp3encoder.h"
#include "ripper/audio/trigger.h"

namespace {

// Serves the PCM of the input file to the trigger's pulls.
class TSource : public TMMDSPComponent {
 public:
  explicit TSource(const std::vector<uint8_t>& Data) : FData(Data) { SetExposedLinks(true, true); }
  void BufferLoad(PMMWaveHdr h, bool& More) override {
    const size_t n = std::min<size_t>(h->dwBufferLength, FData.size() - FPos);
    std::memcpy(h->lpData, FData.data() + FPos, n);
    FPos += n;
    h->dwBytesRecorded = static_cast<DWORD>(n);
    More = FPos < FData.size();
  }

 private:
  const std::vector<uint8_t>& FData;
  size_t FPos = 0;
};

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The format and the data chunk of a PCM WAVE file.
bool ReadWave(const char* Path, WAVEFORMATEX& Format, std::vector<uint8_t>& Data) {
  std::ifstream f(Path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  bool haveFormat = false;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    const uint32_t len = LE32(&b[pos + 4]);
    const size_t end = std::min(b.size(), pos + 8 + static_cast<size_t>(len));
    if (!std::memcmp(&b[pos], "fmt ", 4) && len >= 16) {
      Format = {};
      std::memcpy(&Format, &b[pos + 8], 16);
      haveFormat = true;
    } else if (!std::memcmp(&b[pos], "data", 4)) {
      Data.assign(b.begin() + pos + 8, b.begin() + end);
      return haveFormat;
    }
    pos = end + (len & 1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s in.wav out.mp3 [kbit/s]\n", argv[0]);
    return 2;
  }
  WAVEFORMATEX format;
  std::vector<uint8_t> data;
  if (!ReadWave(argv[1], format, data)) {
    std::fprintf(stderr, "%s: not a PCM WAVE file\n", argv[1]);
    return 1;
  }
  const int kbps = argc > 3 ? std::atoi(argv[3]) : 128;
  bool failed = false;
  Application()->OnShowException = [&failed](const std::string& m) {
    std::fprintf(stderr, "%s\n", m.c_str());
    failed = true;
  };
  TSource source(data);
  TMMTrigger trigger;
  TMMMP3Encoder encoder;
  source.SetOutput(&trigger);
  trigger.SetOutput(&encoder);
  trigger.SetBufferSize(35280);
  source.SetWaveFormat(&format);
  for (int b = 0; b <= static_cast<int>(TMMBitrates::br320); ++b)
    if (BitrateKbps(static_cast<TMMBitrates>(b)) == kbps) encoder.Bitrate = static_cast<TMMBitrates>(b);
  encoder.SetFileName(argv[2]);
  bool closed = false;
  trigger.OnStop = [&](TObject*) { trigger.Close(); };
  trigger.OnClose = [&](TObject*) { closed = true; };
  try {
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
