#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/imagehlp.h"
#include "tests/plugins/tyvel/fake_decoder.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TFakeDecoder gControl;

MMRESULT DefaultWrite(HWAVEOUT, WAVEHDR* h, unsigned) {
  ++gControl.DefaultCalls;
  if (h) h->dwFlags |= WHDR_DONE;
  return 0;
}
MMRESULT Default1(HWAVEOUT) { return ++gControl.DefaultCalls, 0; }
MMRESULT Default2(HWAVEOUT, uintptr_t) { return ++gControl.DefaultCalls, 0; }
MMRESULT DefaultHeader(HWAVEOUT, WAVEHDR* h, unsigned) {
  ++gControl.DefaultCalls;
  if (h) h->dwFlags |= WHDR_PREPARED | WHDR_DONE;
  return 0;
}
MMRESULT DefaultOpen(HWAVEOUT* d, unsigned, const WAVEFORMATEX*, uintptr_t, uintptr_t, DWORD) {
  ++gControl.DefaultCalls;
  if (d) *d = reinterpret_cast<HWAVEOUT>(1);
  return 0;
}
int Elsewhere() { return 0; }
int Foreign() { return 0; }

#define FN(f) reinterpret_cast<void*>(&f)
void* const kWave[9] = {FN(DefaultWrite), FN(Default2),      FN(Default1),
                        FN(Default1),     FN(DefaultHeader), FN(DefaultHeader),
                        FN(DefaultOpen),  FN(Default2),      FN(Default2)};
const char* const kWaveNames[9] = {"waveOutWrite", "waveOutSetVolume",     "waveOutReset",
                                   "waveOutClose", "waveOutPrepareHeader", "waveOutUnprepareHeader",
                                   "waveOutOpen",  "waveOutGetVolume",     "waveOutGetID"};
const char* const kOther[] = {"KERNEL32.dll", "USER32.dll",   "GDI32.dll",
                              "MSVCRT.dll",   "ADVAPI32.dll", "SHELL32.dll"};

std::vector<TImageImport> gImports;
std::vector<std::string> gNames;
void** gTable = nullptr;  // exactly the reported size, so that ASan sees a write past it
size_t gWaveFirst = 0;
std::atomic<uint32_t> gFrame{0};
std::atomic<bool> gStop{false};
std::thread gThread;

void Join();
struct TCleanUp {
  ~TCleanUp();
} gCleanUp;

// The address the decoder calls for waveform import k: its table slot, or what the
// binding reported where the table is too short to hold it.
void* Slot(int K) {
  const size_t at = gWaveFirst + static_cast<size_t>(K);
  const size_t slots = gControl.ShortBy >= 0 ? gImports.size() - gControl.ShortBy : 0;
  return at < slots ? gTable[at] : gImports[at].Bound;
}

template <typename F>
F Import(int K) {
  return reinterpret_cast<F>(Slot(K));
}

void Push() {
  HWAVEOUT device = nullptr;
  if (Import<TWaveOutOpen>(6)(&device, WAVE_MAPPER, &gControl.Format, 0, 0, 0) != 0) {
    gFrame = gControl.Frames;
    return;
  }
  while (gControl.Hold && !gStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<char> pcm(gControl.BufferBytes);
  uint64_t offset = 0;
  for (uint32_t b = 0; !gStop && (gControl.Endless || b < gControl.Buffers); ++b) {
    for (auto& c : pcm) c = static_cast<char>(RampByte(offset++));
    WAVEHDR h{};
    h.lpData = pcm.data();
    h.dwBufferLength = gControl.BufferBytes;
    Import<TWaveOutPrepareHeader>(4)(device, &h, sizeof h);
    Import<TWaveOutWrite>(0)(device, &h, sizeof h);
    Import<TWaveOutUnprepareHeader>(5)(device, &h, sizeof h);
    ++gControl.Pushed;
    if (!gControl.Endless && gControl.Frames > 1)
      gFrame = std::max<uint32_t>(1, std::min(b + 1, gControl.Frames - 1));
    if (gControl.Endless) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  Import<TWaveOutReset>(2)(device);
  Import<TWaveOutClose>(3)(device);
  if (!gStop) gFrame = gControl.Frames;
}

void Join() {
  gStop = true;
  if (gThread.joinable()) gThread.join();
}

TCleanUp::~TCleanUp() {
  Join();
  delete[] gTable;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) TImageImportDirectory ImageImportDirectory = {};
}

FAKE_EXPORT TFakeDecoder* FakeDecoder() { return &gControl; }

FAKE_EXPORT void FakeDecoderLayOut() {
  Join();
  gImports.clear();
  gNames.clear();
  gNames.reserve(64);
  auto group = [&](const char* Dll, int Count, bool Wave) {
    for (int i = 0; i < Count; ++i) {
      if (Wave) {
        gImports.push_back({Dll, kWaveNames[i], kWave[i]});
      } else {
        gNames.push_back(std::string(Dll) + "#" + std::to_string(i));
        gImports.push_back({Dll, gNames.back().c_str(), FN(Elsewhere)});
      }
    }
    gImports.push_back({Dll, nullptr, nullptr});
  };
  int other = 0;
  for (int g = 0; g < gControl.GroupsBefore; ++g) group(kOther[other++], 2, false);
  gWaveFirst = gImports.size();
  group("WINMM.dll", gControl.WaveImports, true);
  for (int g = 0; g < gControl.GroupsAfter; ++g) group(kOther[other++], 2, false);
  const size_t slots = gImports.size() - static_cast<size_t>(gControl.ShortBy);
  delete[] gTable;
  gTable = new void*[slots];
  for (size_t i = 0; i < slots; ++i) gTable[i] = gImports[i].Bound;
  if (gControl.ForeignSlot >= 0 && gWaveFirst + gControl.ForeignSlot < slots)
    gTable[gWaveFirst + gControl.ForeignSlot] = FN(Foreign);
  ImageImportDirectory = {gTable, slots * sizeof(void*), gImports.data(), gImports.size()};
}

FAKE_EXPORT int32_t DllDecoderGetInfo(TVqInfoRecord* Info) {
  ++gControl.Infos;
  std::strncpy(gControl.InfoSource, Info->Source, sizeof gControl.InfoSource - 1);
  std::strncpy(Info->TextA, "fake title", 259);
  Info->Frames = gControl.Frames;
  Info->Status = gControl.Status;
  return Info->Status;
}

FAKE_EXPORT int32_t DllDecoderStart(TVqStartRecord* Start) {
  ++gControl.Starts;
  if (gControl.StartFails) return 0;
  std::strncpy(gControl.StartSource, Start->Source, sizeof gControl.StartSource - 1);
  Join();
  gStop = false;
  gFrame = 1;
  gThread = std::thread(Push);
  return 1;
}

FAKE_EXPORT int32_t DllDecoderStop() {
  ++gControl.Stops;
  Join();
  return 1;
}

FAKE_EXPORT uint32_t DllDecoderGetIframe() { return gFrame; }
FAKE_EXPORT int32_t DllDecoderSetVolume(int32_t) { return 1; }
FAKE_EXPORT int32_t DllDecoderRestart() { return 1; }
FAKE_EXPORT int32_t DllDecoderPause() { return 1; }
FAKE_EXPORT int32_t DllDecoderGetVolume() { return 100; }
FAKE_EXPORT uint32_t DllDecoderGetCacheSize() { return 0; }
FAKE_EXPORT uint32_t DllDecoderGetCacheRate() { return 0; }
