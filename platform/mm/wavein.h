// The wave-input functions (waveIn*) over ALSA capture, with files as stand-in devices.
//
// Devices are numbered 0..waveInGetNumDevs()-1; WAVE_MAPPER picks the preferred one.
// Without WAVEIN_DEVICE in the environment the devices are the sound cards that can
// record (each "plughw:card,device"; the mapper records from ALSA's "default"). A
// machine with no capture device has no wave-input device.
//
// WAVEIN_DEVICE=path[:path...] replaces the sound cards by files, one device a path (set
// but empty: no device at all). A WAV file records only its own PCM format, at whatever
// rate (8 or 16 bits, mono or stereo; WAVE_FORMAT_EXTENSIBLE with the PCM sub-format is
// that PCM; any other format is WAVERR_BADFORMAT); any other file is raw PCM and records
// in every PCM format. Only regular files are devices: a FIFO, a directory or a WAV file
// cut short is refused. The file's data is played in at real time from waveInStart
// (WAVEIN_REALTIME=0: as fast as buffers are added); nothing is lost while no buffer is
// queued, the device just waits. Past its end a file gives silence, like a microphone
// nobody speaks into. An entry "alsa=NAME" is the ALSA PCM NAME (a name without ':', such
// as "null" or "pulse").
//
// Each open device has a capture thread. It fills the queued buffers in order and hands
// each back marked WHDR_DONE with dwBytesRecorded, through the callback given to
// waveInOpen: CALLBACK_FUNCTION runs the function on the capture thread, CALLBACK_WINDOW
// posts the message to the hidden window. waveInStop hands back the partly filled
// current buffer, waveInReset every queued buffer; both return after the callbacks for
// those buffers have run. The open and close notices are delivered inside waveInOpen
// and waveInClose. Every function may be called from any thread, but not from inside a
// CALLBACK_FUNCTION callback (except waveInAddBuffer).
#pragma once

#include <cstdint>

#include "platform/mm/mmsystem.h"

using UINT = uint32_t;
using HWAVEIN = struct HWAVEIN__*;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// waveInOpen flags.
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

// Notices, as callback messages and as window messages (WParam: device, LParam: header).
constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;
constexpr UINT WIM_OPEN = MM_WIM_OPEN;
constexpr UINT WIM_CLOSE = MM_WIM_CLOSE;
constexpr UINT WIM_DATA = MM_WIM_DATA;

// Result codes besides the MMSYSERR_ ones.
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT WAVERR_SYNC = 35;

// Capability bits: rate band (1 = 11.025, 2 = 22.05, 4 = 44.1 kHz), mono/stereo, 8/16 bit.
constexpr DWORD WAVE_FORMAT_1M08 = 0x00000001;
constexpr DWORD WAVE_FORMAT_1S08 = 0x00000002;
constexpr DWORD WAVE_FORMAT_1M16 = 0x00000004;
constexpr DWORD WAVE_FORMAT_1S16 = 0x00000008;
constexpr DWORD WAVE_FORMAT_2M08 = 0x00000010;
constexpr DWORD WAVE_FORMAT_2S08 = 0x00000020;
constexpr DWORD WAVE_FORMAT_2M16 = 0x00000040;
constexpr DWORD WAVE_FORMAT_2S16 = 0x00000080;
constexpr DWORD WAVE_FORMAT_4M08 = 0x00000100;
constexpr DWORD WAVE_FORMAT_4S08 = 0x00000200;
constexpr DWORD WAVE_FORMAT_4M16 = 0x00000400;
constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;

constexpr int MAXPNAMELEN = 32;

#pragma pack(push, 1)
struct WAVEINCAPSA {
  WORD wMid;
  WORD wPid;
  DWORD vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
static_assert(sizeof(WAVEINCAPSA) == 48);
#pragma pack(pop)

constexpr UINT TIME_MS = 0x0001;
constexpr UINT TIME_SAMPLES = 0x0002;
constexpr UINT TIME_BYTES = 0x0004;

struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
  } u;
};

// The CALLBACK_FUNCTION shape: device, message, instance data, two message words
// (WIM_DATA: dwParam1 is the WAVEHDR*).
using LPWAVEINCALLBACK = void (*)(HWAVEIN hwi, UINT uMsg, uintptr_t dwInstance, uintptr_t dwParam1,
                                  uintptr_t dwParam2);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsA(uintptr_t uDeviceID, WAVEINCAPSA* pwic, UINT cbwic);
// At most cchText - 1 characters and a NUL; MMSYSERR_BADERRNUM for an unknown code.
MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText);
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                    uintptr_t dwInstance, DWORD fdwOpen);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, UINT cbmmt);
MMRESULT waveInGetID(HWAVEIN hwi, UINT* puDeviceID);
