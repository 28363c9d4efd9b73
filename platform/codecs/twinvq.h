// The TwinVQ decoder library ("decode32.dll", else "vvs.dll"): a player that decodes a VQF
// file on a thread of its own and hands the PCM to the waveform output functions it
// imports. It reaches those functions only through its import table (imagehlp.h), so a
// caller can put functions of its own in their place.
//
// Records hold addresses where the 32-bit layout has 32-bit fields; the field order is that
// layout's, with pointer-sized fields on 64-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mm/mmsystem.h"
#include "platform/rtl/dispatcher.h"

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

// The waveform output functions the library imports, in its import order (slot k of its
// "WINMM.dll" group).
using TWaveOutWrite = MMRESULT (*)(HWAVEOUT, WAVEHDR*, unsigned);            // 0
using TWaveOutSetVolume = MMRESULT (*)(HWAVEOUT, DWORD);                     // 1
using TWaveOutReset = MMRESULT (*)(HWAVEOUT);                                // 2
using TWaveOutClose = MMRESULT (*)(HWAVEOUT);                                // 3
using TWaveOutPrepareHeader = MMRESULT (*)(HWAVEOUT, WAVEHDR*, unsigned);    // 4
using TWaveOutUnprepareHeader = MMRESULT (*)(HWAVEOUT, WAVEHDR*, unsigned);  // 5
using TWaveOutOpen = MMRESULT (*)(HWAVEOUT*, unsigned, const WAVEFORMATEX*, uintptr_t, uintptr_t,
                                  DWORD);                  // 6
using TWaveOutGetVolume = MMRESULT (*)(HWAVEOUT, DWORD*);  // 7
using TWaveOutGetId = MMRESULT (*)(HWAVEOUT, unsigned*);   // 8
constexpr int WaveImportCount = 9;
constexpr unsigned WAVE_MAPPER = 0xFFFFFFFFu;

constexpr size_t VqTextBytes = 260;

// Asked of DllDecoderGetInfo; the library writes Status and Frames and fills the texts.
struct TVqInfoRecord {
  HWND Window;             // 0
  const char* Source;      // 4
  uintptr_t Reserved1[4];  // 8
  char* TextA;             // 24: title
  char* TextB;             // 28: author
  uintptr_t Reserved2;     // 32
  int32_t Status;          // 36: 0 the file was read, else why not (VqStatus...)
  uint32_t Frames;         // 40: frames of the file
  const char* Source2;     // 44
  uintptr_t Reserved3[3];  // 48
  char* TextC;             // 60: copyright
  uintptr_t Reserved4;     // 64
  char* TextD;             // 68: comment
  char* TextE;             // 72: file name
  uintptr_t Reserved5[5];  // 76
};

constexpr int32_t VqStatusRead = 0;
constexpr int32_t VqStatusNoFile = 1;     // not found or not readable
constexpr int32_t VqStatusNotVqf = 2;     // not a VQF file the library can play
constexpr int32_t VqStatusBadRecord = 3;  // no source path in the record

struct TVqStartRecord {
  HWND Window;            // 0
  const char* Source;     // 4
  int32_t Play;           // 8: 1
  uintptr_t Reserved[8];  // 12
  const char* Source2;    // 44
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TVqInfoRecord) == 96 && offsetof(TVqInfoRecord, Status) == 36 &&
              offsetof(TVqInfoRecord, Frames) == 40 && offsetof(TVqInfoRecord, TextE) == 72);
static_assert(sizeof(TVqStartRecord) == 48 && offsetof(TVqStartRecord, Source2) == 44);
#endif

extern "C" {
int32_t DllDecoderStart(TVqStartRecord* Start);
int32_t DllDecoderStop();
int32_t DllDecoderSetVolume(int32_t Volume);
int32_t DllDecoderRestart();
int32_t DllDecoderPause();
int32_t DllDecoderGetVolume();
int32_t DllDecoderGetInfo(TVqInfoRecord* Info);
// The frame being played: from DllDecoderStart at least 1, and the file's frame count
// only once the last PCM has gone through the write import.
uint32_t DllDecoderGetIframe();
uint32_t DllDecoderGetCacheSize();
uint32_t DllDecoderGetCacheRate();
}
