// A file device of the wave input: any file as the device, its capabilities, a format
// query, and a short recording of what it holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mm/wavein.h"

namespace {

// The static initialiser runs on the first call alone, so one temporary file and one pair of
// settings serve the whole process and are in place before the first waveIn call.
std::string DevicePath() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_wavein_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    setenv("WAVEIN_DEVICE", name, 1);
    setenv("WAVEIN_REALTIME", "0", 1);
    // atexit takes a plain function pointer, which rules out a capture, so the handler gets the
    // name back from the environment.
    std::atexit([] { unlink(std::getenv("WAVEIN_DEVICE")); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string path = DevicePath();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  WAVEINCAPSA caps{};
  waveInGetDevCapsA(0, &caps, sizeof caps);
  // Try the format a WAV file would claim, and a plain one.
  WAVEFORMATEX formats[2] = {};
  for (WAVEFORMATEX& f : formats) {
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
  }
  // The highest index read below is 35, hence at least 36 bytes.
  if (Size >= 36) {
    formats[0].nChannels = static_cast<WORD>(Data[22] | (Data[23] << 8));
    // The top byte is widened first: from 0x80 up, shifting it by 24 as an int would reach the
    // sign bit.
    formats[0].nSamplesPerSec =
        Data[24] | (Data[25] << 8) | (Data[26] << 16) | (static_cast<uint32_t>(Data[27]) << 24);
    formats[0].wBitsPerSample = static_cast<WORD>(Data[34] | (Data[35] << 8));
    formats[0].nBlockAlign =
        static_cast<WORD>(formats[0].nChannels * formats[0].wBitsPerSample / 8);
    formats[0].nAvgBytesPerSec = formats[0].nSamplesPerSec * formats[0].nBlockAlign;
  }
  for (const WAVEFORMATEX& f : formats) {
    HWAVEIN dev = nullptr;
    if (waveInOpen(&dev, 0, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) continue;
    static char buffer[4096];
    // The header and its buffer belong to the device from waveInAddBuffer until waveInReset gives
    // them back, so the reset comes before unpreparing and closing.
    WAVEHDR h{};
    h.lpData = buffer;
    h.dwBufferLength = sizeof buffer;
    waveInPrepareHeader(dev, &h, sizeof h);
    waveInAddBuffer(dev, &h, sizeof h);
    waveInStart(dev);
    waveInStop(dev);
    waveInReset(dev);
    waveInUnprepareHeader(dev, &h, sizeof h);
    waveInClose(dev);
  }
  return 0;
}
