// Reading and writing RIFF WAVE files through the mmio functions.
//
// Files are written as "RIFF" "WAVE", an 18-byte "fmt " chunk for PCM (18 + cbSize
// otherwise), "data", then "fact" with the sample count, then the DISP and LIST INFO
// chunks the record holds. When read, the data runs from the data chunk's first byte
// to the header of the chunk after it (or to the end of the RIFF chunk), whatever the
// data length field says, so a file whose lengths were never patched is read whole.
//
// Plain functions over one record; they never throw and return WIOERR_* codes (or byte
// counts). A record is used by one thread at a time; the counters that another thread
// may watch during a run (position, lengths) are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/mm/mmio.h"
#include "ripper/audio/riff.h"
#include "ripper/audio/waveformat.h"

constexpr int WIOERR_NOERROR = 0;
constexpr int WIOERR_ERROR = 101;      // no fmt or data chunk, a format that cannot be used
constexpr int WIOERR_BADPARAMS = 104;  // no record, no name, no format
constexpr int WIOERR_FILEERROR = 106;  // open, descend, read, write, seek or ascend failed
constexpr int WIOERR_NOMEM = 107;

constexpr FOURCC FOURCC_WAVE = mmioFOURCC('W', 'A', 'V', 'E');

struct TMMWaveIORecord {
  DWORD dwSize = 0;      // bytes of the record and its format
  DWORD dwOpenMode = 0;  // how the file is opened: by name
  HMMIO hmmio = nullptr;
  MMCKINFO ckRIFF{};
  MMCKINFO ckData{};
  std::atomic<DWORD> dwFileSize{0};
  std::atomic<DWORD> dwDataBytes{0};  // sample bytes, whole blocks when parsed
  DWORD dwDataOffset = 0;             // file position of the first sample byte
  std::atomic<int32_t> dwTotalSamples{0};
  int32_t dwFirstSample = 0;  // window start, samples
  int32_t dwLastSample = 0;   // window end, samples
  std::atomic<int32_t> dwBytesLeft{0};
  std::atomic<int32_t> dwPosition{0};  // samples from the window start
  std::string szFileName;
  PRIFFDisp pDisp = nullptr;
  PRIFFInfo pInfo = nullptr;
  int32_t cbFormat = 0;  // bytes held at pwfx: at least 18, never less than its size
  PWaveFormatEx pwfx;
};
using PMMWaveIORecord = TMMWaveIORecord*;

constexpr DWORD RIFF_OPENBYNAME = 0;

bool WaveIOPathValid(const std::string& Name);
bool WaveIOFileExists(const std::string& Name);
void WaveIODeleteFile(const std::string& Name);
bool WaveIOIsWaveFile(const std::string& Name);

// Parses Name into a new record and closes the file again; Rec is none on failure.
int WaveIOOpen(PMMWaveIORecord& Rec, const std::string& Name, FOURCC FormType = FOURCC_WAVE,
               DWORD Mode = RIFF_OPENBYNAME);
// A record for a file still to be created, holding a copy of Format.
int WaveIOMakeRecord(PMMWaveIORecord& Rec, const WAVEFORMATEX* Format);
// Creates Name for a made record and leaves it open for writing at the first sample.
int WaveIOCreate(PMMWaveIORecord Rec, const std::string& Name);
// Opens a parsed file again for reading, at the record's position.
int WaveIOReopen(PMMWaveIORecord Rec);
int WaveIOSetBuffer(PMMWaveIORecord Rec, int32_t Size);
int WaveIOSeek(PMMWaveIORecord Rec, int32_t Sample);
// Bytes read, or -1 (no record, not open, nothing left).
int32_t WaveIORead(PMMWaveIORecord Rec, void* Buffer, int32_t Count);
// Bytes written, or -1 (no record, not open, nothing to write, the file took nothing).
int32_t WaveIOWrite(PMMWaveIORecord Rec, const void* Buffer, int32_t Count);
// Completes a created file (data length, fact, DISP, INFO, RIFF length) and closes it;
// a file opened for reading is only closed.
int WaveIOFinish(PMMWaveIORecord Rec);
int WaveIOFree(PMMWaveIORecord& Rec);
