// A decoder library for tyvel's tests: the ten entries of the TwinVQ decoder library and
// an import table of its own whose layout the test chooses. Started, it pushes a known
// ramp of PCM through the waveform group of its table from a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/codecs/twinvq.h"

struct TFakeDecoder {
  // The table: groups of two procedures before and after the waveform group, which
  // holds WaveImports procedures. The table's reported size leaves out its last
  // ShortBy slots; slot ForeignSlot of the waveform group (-1: none) holds another
  // address than the one the binding pass reports.
  int GroupsBefore = 2, GroupsAfter = 1, WaveImports = 9, ShortBy = 0, ForeignSlot = -1;

  // What it reports and plays.
  int32_t Status = 0;
  uint32_t Frames = 100;
  uint32_t Buffers = 100;  // PCM buffers pushed, one a frame
  uint32_t BufferBytes = 4096;
  WAVEFORMATEX Format = {1, 2, 44100, 176400, 4, 16, 0};
  bool Endless = false;  // push until stopped, the frame number stuck at 1
  bool StartFails = false;
  // While set, the pushing thread waits before its first buffer (or until stopped).
  std::atomic<bool> Hold{false};

  // What it saw.
  std::atomic<int> DefaultCalls{0};  // calls of its own waveform functions
  std::atomic<int> Starts{0}, Stops{0}, Infos{0};
  std::atomic<uint32_t> Pushed{0};
  char InfoSource[300] = {};
  char StartSource[300] = {};

  // Back to the defaults above.
  void Reset() {
    GroupsBefore = 2, GroupsAfter = 1, WaveImports = 9, ShortBy = 0, ForeignSlot = -1;
    Status = 0, Frames = 100, Buffers = 100, BufferBytes = 4096;
    Format = {1, 2, 44100, 176400, 4, 16, 0};
    Endless = StartFails = false;
    Hold = false;
    DefaultCalls = 0, Starts = 0, Stops = 0, Infos = 0, Pushed = 0;
    InfoSource[0] = StartSource[0] = 0;
  }
};

// The control record, and a fresh table laid out as it says.
extern "C" TFakeDecoder* FakeDecoder();
extern "C" void FakeDecoderLayOut();

// The PCM byte at offset i of the ramp.
inline uint8_t RampByte(uint64_t i) { return static_cast<uint8_t>((i * 7 + (i >> 12)) & 0xFF); }
