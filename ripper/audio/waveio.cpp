#include "ripper/audio/waveio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr FOURCC kDisp = mmioFOURCC('D', 'I', 'S', 'P');
constexpr FOURCC kInfo = mmioFOURCC('I', 'N', 'F', 'O');

// A name that mmio can take as it stands (no NUL inside).
bool UsableName(const std::string& Name) {
  return !Name.empty() && Name.find('\0') == std::string::npos;
}

void PutLE32(uint8_t* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Opens Name for reading and descends into its RIFF chunk of form FormType.
int OpenRIFF(const std::string& Name, FOURCC FormType, HMMIO& h, MMCKINFO& RIFF) {
  h = nullptr;
  if (!UsableName(Name)) return WIOERR_FILEERROR;
  HMMIO f = mmioOpenA(Name.c_str(), nullptr, MMIO_ALLOCBUF);
  if (!f) return WIOERR_FILEERROR;
  MMCKINFO ck{};
  if (mmioDescend(f, &ck, nullptr, 0) != MMSYSERR_NOERROR || ck.ckid != FOURCC_RIFF ||
      ck.fccType != FormType) {
    mmioClose(f, 0);
    return WIOERR_FILEERROR;
  }
  h = f;
  RIFF = ck;
  return WIOERR_NOERROR;
}

int32_t BlockAlign(const TMMWaveIORecord* Rec) { return Rec->pwfx ? Rec->pwfx->nBlockAlign : 0; }

int64_t WholeBlocks(int64_t Bytes, int32_t Align) {
  return Align > 0 ? Bytes - Bytes % Align : Bytes;
}

struct TRecordDeleter {
  void operator()(TMMWaveIORecord* p) const {
    PMMWaveIORecord r = p;
    WaveIOFree(r);
  }
};
using TRecordPtr = std::unique_ptr<TMMWaveIORecord, TRecordDeleter>;

constexpr WORD kFormatMpeg = 0x0050;
constexpr WORD kFormatExtensible = 0xFFFE;

// MPEG audio is a stream of self-delimiting frames: its data need not end on a block
// (ffmpeg writes a frame size as the block), and its rate may be left unknown (0, for
// variable bit rates).
bool IsMpegAudio(const WAVEFORMATEX& f) {
  return f.wFormatTag == kFormatMpeg || f.wFormatTag == WAVE_FORMAT_MPEGLAYER3;
}

// An extensible format whose sub-format is integer PCM becomes the plain PCM format it
// stands for (the channel mask and the extra bytes are dropped).
void PlainPCMFromExtensible(WAVEFORMATEX& f, int32_t Held) {
  if (f.wFormatTag != kFormatExtensible || f.cbSize < 22 || Held < 40) return;
  static constexpr uint8_t kPCMSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  const auto* ext = reinterpret_cast<const uint8_t*>(&f) + sizeof(WAVEFORMATEX);
  const WORD validBits = static_cast<WORD>(ext[0] | ext[1] << 8);
  if (std::memcmp(ext + 6, kPCMSubFormat, sizeof kPCMSubFormat) != 0) return;
  if (validBits > f.wBitsPerSample) return;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.cbSize = 0;
}

// Reads a file through 64 KiB pieces, for walks that look at a few bytes at a time.
class TPieceReader {
 public:
  explicit TPieceReader(HMMIO h) : FH(h) {}
  bool WordAt(int64_t Offset, uint32_t& Word) {
    if (Offset < FStart || Offset + 4 > FStart + FCount) {
      if (Offset > std::numeric_limits<LONG>::max() ||
          mmioSeek(FH, static_cast<LONG>(Offset), MMIO_SEEK_SET) != Offset)
        return false;
      const LONG n = mmioRead(FH, FPiece, sizeof FPiece);
      FStart = Offset;
      FCount = n > 0 ? n : 0;
      if (FCount < 4) return false;
    }
    const uint8_t* p = FPiece + (Offset - FStart);
    Word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return true;
  }

 private:
  HMMIO FH;
  uint8_t FPiece[65536];
  int64_t FStart = 0;
  int64_t FCount = 0;
};

struct TMpegFrame {
  int64_t Length = 0;  // bytes, 0 when the word is no frame header
  int32_t Samples = 0;
  DWORD Rate = 0;
};

TMpegFrame DecodeMpegFrame(uint32_t w) {
  static constexpr int kBitRates[5][16] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
  };
  static constexpr DWORD kRates[3][3] = {
      {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  TMpegFrame fr;
  if ((w >> 21) != 0x7FF) return fr;
  const int versionBits = static_cast<int>((w >> 19) & 3);
  const int layer = 4 - static_cast<int>((w >> 17) & 3);
  const int rateIndex = static_cast<int>((w >> 10) & 3);
  if (versionBits == 1 || layer == 4 || rateIndex == 3) return fr;
  const int version = versionBits == 3 ? 0 : (versionBits == 2 ? 1 : 2);  // 1, 2, 2.5
  const int row = version == 0 ? layer - 1 : (layer == 1 ? 3 : 4);
  const int64_t bits = int64_t{kBitRates[row][(w >> 12) & 15]} * 1000;
  if (bits == 0) return fr;
  const DWORD rate = kRates[version][rateIndex];
  const int padding = static_cast<int>((w >> 9) & 1);
  if (layer == 1) {
    fr.Length = (12 * bits / rate + padding) * 4;
    fr.Samples = 384;
  } else if (layer == 3 && version != 0) {
    fr.Length = 72 * bits / rate + padding;
    fr.Samples = 576;
  } else {
    fr.Length = 144 * bits / rate + padding;
    fr.Samples = 1152;
  }
  fr.Rate = rate;
  return fr;
}

// The average byte rate of MPEG audio data from its frames: the frames from the first
// header within the first 64 KiB on, at the format's rate, as long as they follow one
// another; 0 when there are none.
DWORD MpegAverageBytes(HMMIO h, int64_t Offset, int64_t Bytes, DWORD Rate) {
  TPieceReader reader(h);
  const int64_t end = Offset + Bytes;
  int64_t pos = Offset;
  uint32_t w = 0;
  for (; pos + 4 <= end && pos < Offset + 65536; ++pos) {
    if (!reader.WordAt(pos, w)) return 0;
    const TMpegFrame fr = DecodeMpegFrame(w);
    if (fr.Length > 0 && fr.Rate == Rate) break;
  }
  int64_t walked = 0;
  int64_t samples = 0;
  while (pos + 4 <= end && reader.WordAt(pos, w)) {
    const TMpegFrame fr = DecodeMpegFrame(w);
    if (fr.Length <= 0 || fr.Rate != Rate) break;
    const int64_t length = std::min(fr.Length, end - pos);
    walked += length;
    samples += fr.Samples;
    pos += length;
  }
  if (samples == 0) return 0;
  const int64_t avg = (walked * Rate + samples / 2) / samples;
  return avg > 0 && avg <= std::numeric_limits<int32_t>::max() ? static_cast<DWORD>(avg) : 0;
}

// A format that the byte, sample and time arithmetic can divide by.
bool UsableFormat(WAVEFORMATEX& f, int32_t ChunkSize, int32_t Held) {
  PlainPCMFromExtensible(f, Held);
  if (f.wFormatTag == WAVE_FORMAT_PCM) {
    if (ChunkSize < static_cast<int32_t>(sizeof(PCMWAVEFORMAT))) return false;
    // Whatever the file says, PCM blocks and rates follow from channels and bits.
    f.nBlockAlign = static_cast<WORD>(static_cast<uint32_t>(f.nChannels) * f.wBitsPerSample / 8);
    const uint64_t avg = static_cast<uint64_t>(f.nBlockAlign) * f.nSamplesPerSec;
    if (avg > std::numeric_limits<DWORD>::max()) return false;
    f.nAvgBytesPerSec = static_cast<DWORD>(avg);
  } else if (static_cast<int32_t>(sizeof(WAVEFORMATEX)) + f.cbSize > Held) {
    return false;  // the extra bytes would lie beyond the chunk
  }
  return f.nBlockAlign != 0 && f.nSamplesPerSec != 0 && f.nAvgBytesPerSec != 0;
}

int Parse(TMMWaveIORecord& Rec, HMMIO h, MMCKINFO& ckRIFF) {
  const LONG fileLength = mmioSeek(h, 0, MMIO_SEEK_END);
  if (fileLength < 0) return WIOERR_FILEERROR;
  const LONG afterType = static_cast<LONG>(ckRIFF.dwDataOffset + 4);
  if (mmioSeek(h, afterType, MMIO_SEEK_SET) != afterType) return WIOERR_FILEERROR;

  // A RIFF length beyond the file is cut to the file; a length never patched (0) means
  // the file was not finished, and its chunks run to the end of the file.
  int64_t riffEnd = static_cast<int64_t>(ckRIFF.dwDataOffset) + ckRIFF.cksize;
  if (ckRIFF.cksize == 0 || riffEnd > fileLength) {
    ckRIFF.cksize = static_cast<DWORD>(fileLength - static_cast<int64_t>(ckRIFF.dwDataOffset));
    riffEnd = fileLength;
  }

  int r = RIFFInfoInit(Rec.pInfo);
  if (r != RIFFERR_NOERROR) return r;
  r = RIFFDispInit(Rec.pDisp);
  if (r != RIFFERR_NOERROR) return r;

  int64_t dataEnd = riffEnd;
  int64_t dataLength = 0;
  int64_t dataOffset = 0;
  int32_t fmtChunkSize = 0;
  bool fmtSeen = false, dataSeen = false, dataJustRead = false, factSeen = false;
  MMCKINFO ckData{};

  for (;;) {
    MMCKINFO ck{};
    if (mmioDescend(h, &ck, &ckRIFF, 0) != MMSYSERR_NOERROR) break;
    // The data ends where the next chunk's header starts, also when that chunk is cut
    // off: its header is no sample data.
    if (dataJustRead) {
      dataEnd = static_cast<int64_t>(ck.dwDataOffset) - 8;
      dataJustRead = false;
    }
    if (static_cast<int64_t>(ck.dwDataOffset) + ck.cksize > riffEnd) {
      if (fmtSeen && dataSeen) break;
      return WIOERR_FILEERROR;
    }
    bool endWalk = false;
    if (ck.ckid == FOURCC_LIST) {
      if (ck.fccType == kInfo) {
        r = RIFFInfoRead(h, &ck, Rec.pInfo);
        if (r != RIFFERR_NOERROR) return r;
      }
    } else if (ck.ckid == kDisp) {
      r = RIFFDispRead(h, &ck, Rec.pDisp);
      if (r != RIFFERR_NOERROR) return r;
    } else if (ck.ckid == kFmt) {
      if (fmtSeen) {
        endWalk = true;
      } else {
        const int64_t held = std::max<int64_t>(ck.cksize, sizeof(WAVEFORMATEX));
        auto* f = static_cast<WAVEFORMATEX*>(std::calloc(1, static_cast<size_t>(held)));
        if (!f) return WIOERR_NOMEM;
        Rec.pwfx.reset(f);
        Rec.cbFormat = static_cast<int32_t>(held);
        Rec.dwSize = static_cast<DWORD>(sizeof(TMMWaveIORecord) + held);
        const LONG size = static_cast<LONG>(ck.cksize);
        if (mmioRead(h, f, size) != size) return WIOERR_FILEERROR;
        fmtChunkSize = size;
        fmtSeen = true;
      }
    } else if (ck.ckid == kData) {
      if (dataLength != 0) {
        endWalk = true;
      } else {
        dataLength = ck.cksize;
        dataOffset = ck.dwDataOffset;
        ckData = ck;
        dataSeen = true;
        dataJustRead = true;
        // A data length never patched: the samples run to the end.
        if (ck.cksize == 0) endWalk = true;
      }
    } else if (ck.ckid == kFact) {
      if (factSeen) {
        endWalk = true;
      } else {
        // Read for the record only: the count that the data gives wins.
        uint8_t count[4];
        if (ck.cksize >= 4) mmioRead(h, count, 4);
        factSeen = true;
      }
    }
    if (endWalk) break;
    if (mmioAscend(h, &ck, 0) != MMSYSERR_NOERROR) {
      if (dataLength != 0) break;
      return WIOERR_FILEERROR;
    }
  }

  if (!fmtSeen || !dataSeen) return WIOERR_ERROR;
  WAVEFORMATEX& f = *Rec.pwfx;

  // An odd data length leaves a pad byte before the next chunk; it is no sample.
  if ((dataLength & 1) && dataEnd == dataOffset + dataLength + 1) dataEnd -= 1;
  int64_t bytes = std::max<int64_t>(dataEnd - dataOffset, 0);
  bytes = std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max());

  // MPEG audio of an unknown average rate gets the one its frames give, so that the
  // sample and time arithmetic has a rate to divide by.
  if (fmtChunkSize >= static_cast<int32_t>(sizeof(PCMWAVEFORMAT)) && IsMpegAudio(f) &&
      f.nAvgBytesPerSec == 0 && f.nSamplesPerSec != 0)
    f.nAvgBytesPerSec = MpegAverageBytes(h, dataOffset, bytes, f.nSamplesPerSec);
  if (!UsableFormat(f, fmtChunkSize, Rec.cbFormat)) return WIOERR_ERROR;
  // Whole blocks, except for MPEG audio: its last frame is read too.
  if (!IsMpegAudio(f)) bytes = WholeBlocks(bytes, f.nBlockAlign);

  Rec.hmmio = nullptr;
  Rec.ckRIFF = ckRIFF;
  Rec.ckData = ckData;
  Rec.dwFileSize = static_cast<DWORD>(fileLength);
  Rec.dwDataBytes = static_cast<DWORD>(bytes);
  Rec.dwDataOffset = static_cast<DWORD>(dataOffset);
  Rec.dwTotalSamples = WaveBytesToSamples(&f, static_cast<int32_t>(bytes));
  Rec.dwFirstSample = 0;
  Rec.dwLastSample = Rec.dwTotalSamples;
  Rec.dwBytesLeft = 0;
  Rec.dwPosition = 0;
  return WIOERR_NOERROR;
}

// Puts the lengths of a created file right after a failed trailer: the data length
// field holds the bytes written and the RIFF chunk ends at GoodEnd, the end of the last
// chunk that was written whole. Only bytes already in the file are overwritten.
void RepairHeader(TMMWaveIORecord& Rec, int64_t GoodEnd) {
  HMMIO h = Rec.hmmio;
  uint8_t le[4];
  const LONG dataLengthAt = static_cast<LONG>(Rec.dwDataOffset) - 4;
  PutLE32(le, Rec.dwDataBytes);
  if (mmioSeek(h, dataLengthAt, MMIO_SEEK_SET) == dataLengthAt) mmioWrite(h, le, 4);
  PutLE32(le, static_cast<DWORD>(GoodEnd - 8));
  if (mmioSeek(h, 4, MMIO_SEEK_SET) == 4) mmioWrite(h, le, 4);
  const LONG end = mmioSeek(h, 0, MMIO_SEEK_END);
  if (end >= 0) Rec.dwFileSize = static_cast<DWORD>(end);
  Rec.dwLastSample = Rec.dwTotalSamples;
}

int FinishCreated(TMMWaveIORecord& Rec) {
  HMMIO h = Rec.hmmio;
  // Sample bytes still in the write buffer go to the file first; those it cannot take
  // are not counted.
  if (mmioFlush(h) != MMSYSERR_NOERROR) {
    const LONG end = mmioSeek(h, 0, MMIO_SEEK_CUR);
    if (end >= static_cast<LONG>(Rec.dwDataOffset)) {
      Rec.dwDataBytes = static_cast<DWORD>(end) - Rec.dwDataOffset;
      Rec.dwTotalSamples =
          WaveBytesToSamples(Rec.pwfx.get(), static_cast<int32_t>(Rec.dwDataBytes));
    }
    RepairHeader(Rec, static_cast<int64_t>(Rec.dwDataOffset) + Rec.dwDataBytes);
    return WIOERR_FILEERROR;
  }
  const int64_t dataEnd = static_cast<int64_t>(Rec.dwDataOffset) + Rec.dwDataBytes;
  int64_t goodEnd = dataEnd;
  if (mmioSeek(h, static_cast<LONG>(dataEnd), MMIO_SEEK_SET) != dataEnd ||
      mmioAscend(h, &Rec.ckData, 0) != MMSYSERR_NOERROR) {
    RepairHeader(Rec, goodEnd);
    return WIOERR_FILEERROR;
  }
  goodEnd = dataEnd + (dataEnd & 1);
  // The fact chunk in one write, so that a full disk leaves all of it or none.
  uint8_t fact[12];
  PutLE32(fact, kFact);
  PutLE32(fact + 4, 4);
  PutLE32(fact + 8, static_cast<DWORD>(Rec.dwTotalSamples.load()));
  if (mmioWrite(h, fact, sizeof fact) != static_cast<LONG>(sizeof fact) ||
      mmioFlush(h) != MMSYSERR_NOERROR) {
    RepairHeader(Rec, goodEnd);
    return WIOERR_FILEERROR;
  }
  goodEnd += sizeof fact;
  if (RIFFDispWrite(h, Rec.pDisp) != RIFFERR_NOERROR ||
      RIFFInfoWrite(h, Rec.pInfo) != RIFFERR_NOERROR ||
      mmioAscend(h, &Rec.ckRIFF, 0) != MMSYSERR_NOERROR) {
    RepairHeader(Rec, goodEnd);
    return WIOERR_FILEERROR;
  }
  const LONG length = mmioSeek(h, 0, MMIO_SEEK_END);
  if (length < 0) return WIOERR_FILEERROR;
  Rec.dwFileSize = static_cast<DWORD>(length);
  Rec.dwLastSample = Rec.dwTotalSamples;
  return WIOERR_NOERROR;
}

}  // namespace

bool WaveIOPathValid(const std::string& Name) {
  return UsableName(Name) && mmioOpenA(Name.c_str(), nullptr, MMIO_PARSE) != nullptr;
}

bool WaveIOFileExists(const std::string& Name) {
  return UsableName(Name) && mmioOpenA(Name.c_str(), nullptr, MMIO_EXIST) != nullptr;
}

void WaveIODeleteFile(const std::string& Name) {
  if (UsableName(Name)) mmioOpenA(Name.c_str(), nullptr, MMIO_DELETE);
}

bool WaveIOIsWaveFile(const std::string& Name) {
  PMMWaveIORecord rec = nullptr;
  if (WaveIOOpen(rec, Name) != WIOERR_NOERROR) return false;
  WaveIOFree(rec);
  return true;
}

int WaveIOOpen(PMMWaveIORecord& Rec, const std::string& Name, FOURCC FormType, DWORD Mode) {
  Rec = nullptr;
  if (!UsableName(Name)) return WIOERR_BADPARAMS;
  HMMIO h = nullptr;
  MMCKINFO ckRIFF{};
  int r = OpenRIFF(Name, FormType, h, ckRIFF);
  if (r != WIOERR_NOERROR) return r;
  TRecordPtr rec(new (std::nothrow) TMMWaveIORecord);
  if (!rec) {
    mmioClose(h, 0);
    return WIOERR_NOMEM;
  }
  try {
    rec->szFileName = Name;
    rec->dwOpenMode = Mode;
    r = Parse(*rec, h, ckRIFF);
  } catch (const std::bad_alloc&) {
    r = WIOERR_NOMEM;
  }
  mmioClose(h, 0);
  if (r != WIOERR_NOERROR) return r;
  Rec = rec.release();
  return WIOERR_NOERROR;
}

int WaveIOMakeRecord(PMMWaveIORecord& Rec, const WAVEFORMATEX* Format) {
  Rec = nullptr;
  if (!Format) return WIOERR_BADPARAMS;
  TRecordPtr rec(new (std::nothrow) TMMWaveIORecord);
  if (!rec) return WIOERR_NOMEM;
  try {
    rec->pwfx = CopyWaveFormat(Format);
  } catch (const std::bad_alloc&) {
    return WIOERR_NOMEM;
  }
  rec->cbFormat = SizeOfWaveFormat(rec->pwfx.get());
  rec->dwSize = static_cast<DWORD>(sizeof(TMMWaveIORecord) + rec->cbFormat);
  if (RIFFInfoInit(rec->pInfo) != RIFFERR_NOERROR || RIFFDispInit(rec->pDisp) != RIFFERR_NOERROR)
    return WIOERR_NOMEM;
  Rec = rec.release();
  return WIOERR_NOERROR;
}

int WaveIOCreate(PMMWaveIORecord Rec, const std::string& Name) {
  if (!Rec || !Rec->pwfx || !UsableName(Name)) return WIOERR_BADPARAMS;
  if (Rec->hmmio) return WIOERR_ERROR;
  HMMIO h = mmioOpenA(Name.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  if (!h) return WIOERR_FILEERROR;
  MMCKINFO ckRIFF{};
  ckRIFF.fccType = FOURCC_WAVE;
  MMCKINFO ckFmt{};
  ckFmt.ckid = kFmt;
  ckFmt.cksize = static_cast<DWORD>(SizeOfWaveFormat(Rec->pwfx.get()));
  MMCKINFO ckData{};
  ckData.ckid = kData;
  const LONG fmtSize = static_cast<LONG>(ckFmt.cksize);
  bool ok = mmioCreateChunk(h, &ckRIFF, MMIO_CREATERIFF) == MMSYSERR_NOERROR &&
            mmioCreateChunk(h, &ckFmt, 0) == MMSYSERR_NOERROR &&
            mmioWrite(h, Rec->pwfx.get(), fmtSize) == fmtSize &&
            mmioAscend(h, &ckFmt, 0) == MMSYSERR_NOERROR &&
            mmioCreateChunk(h, &ckData, 0) == MMSYSERR_NOERROR;
  if (ok) {
    try {
      Rec->szFileName = Name;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    mmioClose(h, 0);
    WaveIODeleteFile(Name);
    return WIOERR_FILEERROR;
  }
  Rec->hmmio = h;
  Rec->ckRIFF = ckRIFF;
  Rec->ckData = ckData;
  Rec->dwDataOffset = ckData.dwDataOffset;
  Rec->dwDataBytes = 0;
  Rec->dwFileSize = 0;
  Rec->dwTotalSamples = WaveBytesToSamples(Rec->pwfx.get(), 0);
  Rec->dwFirstSample = 0;
  Rec->dwLastSample = Rec->dwTotalSamples;
  Rec->dwBytesLeft = 0;
  Rec->dwPosition = 0;
  return WIOERR_NOERROR;
}

int WaveIOReopen(PMMWaveIORecord Rec) {
  if (!Rec) return WIOERR_BADPARAMS;
  bool opened = false;
  if (!Rec->hmmio) {
    HMMIO h = nullptr;
    if (OpenRIFF(Rec->szFileName, FOURCC_WAVE, h, Rec->ckRIFF) != WIOERR_NOERROR)
      return WIOERR_FILEERROR;
    Rec->hmmio = h;
    opened = true;
  }
  if (WaveIOSeek(Rec, Rec->dwPosition) != WIOERR_NOERROR) {
    if (opened) {
      mmioClose(Rec->hmmio, 0);
      Rec->hmmio = nullptr;
    }
    return WIOERR_FILEERROR;
  }
  return WIOERR_NOERROR;
}

int WaveIOSetBuffer(PMMWaveIORecord Rec, int32_t Size) {
  if (!Rec) return WIOERR_BADPARAMS;
  if (!Rec->hmmio || Size < 0) return WIOERR_ERROR;
  return mmioSetBuffer(Rec->hmmio, nullptr, Size, 0) == MMSYSERR_NOERROR ? WIOERR_NOERROR
                                                                         : WIOERR_FILEERROR;
}

int WaveIOSeek(PMMWaveIORecord Rec, int32_t Sample) {
  if (!Rec || Sample < 0) return WIOERR_FILEERROR;
  const WAVEFORMATEX* f = Rec->pwfx.get();
  const int32_t window = Rec->dwLastSample - Rec->dwFirstSample;
  // An empty window positions at the data start.
  const int32_t s = std::clamp(Sample, 0, std::max(window - 1, 0));
  int64_t b = WaveSamplesToBytes(f, Rec->dwFirstSample + s);
  if (Rec->hmmio) {
    HMMIO h = Rec->hmmio;
    const LONG header = static_cast<LONG>(Rec->dwDataOffset) - 8;
    if (header < 0 || mmioSeek(h, header, MMIO_SEEK_SET) != header) return WIOERR_FILEERROR;
    MMCKINFO ck{};
    if (mmioDescend(h, &ck, nullptr, 0) != MMSYSERR_NOERROR || ck.ckid != kData)
      return WIOERR_FILEERROR;
    Rec->ckData = ck;
    b = WholeBlocks(std::min<int64_t>(b, Rec->dwDataBytes), BlockAlign(Rec));
    if (mmioSeek(h, static_cast<LONG>(b), MMIO_SEEK_CUR) < 0) return WIOERR_FILEERROR;
    // Never past the data, whatever the rounding of samples to bytes gives; a window
    // that ends with the data ends at its last byte.
    const int64_t end =
        Rec->dwLastSample >= Rec->dwTotalSamples
            ? static_cast<int64_t>(Rec->dwDataBytes)
            : std::min<int64_t>(WaveSamplesToBytes(f, Rec->dwLastSample), Rec->dwDataBytes);
    Rec->dwBytesLeft = static_cast<int32_t>(std::max<int64_t>(end - b, 0));
  }
  Rec->dwPosition = WaveBytesToSamples(f, static_cast<int32_t>(b)) - Rec->dwFirstSample;
  return WIOERR_NOERROR;
}

int32_t WaveIORead(PMMWaveIORecord Rec, void* Buffer, int32_t Count) {
  if (!Rec || !Rec->hmmio) return -1;
  const int32_t left = Rec->dwBytesLeft;
  if (left <= 0) return -1;
  if (Count <= 0 || !Buffer) return 0;
  const int32_t want = std::min(Count, left);
  const LONG n = mmioRead(Rec->hmmio, Buffer, want);
  int32_t nowLeft = left;
  if (n < want) nowLeft = 0;  // the data is exhausted
  if (n > 0) {
    nowLeft = std::max(nowLeft - n, 0);
    Rec->dwBytesLeft = nowLeft;
    Rec->dwPosition =
        (Rec->dwLastSample - Rec->dwFirstSample) - WaveBytesToSamples(Rec->pwfx.get(), nowLeft);
  } else {
    Rec->dwBytesLeft = nowLeft;
  }
  return n;
}

int32_t WaveIOWrite(PMMWaveIORecord Rec, const void* Buffer, int32_t Count) {
  if (!Rec || !Rec->hmmio || Count <= 0 || !Buffer) return -1;
  const LONG n = mmioWrite(Rec->hmmio, Buffer, Count);
  if (n > 0) {
    const DWORD bytes = Rec->dwDataBytes + static_cast<DWORD>(n);
    Rec->dwDataBytes = bytes;
    const WAVEFORMATEX* f = Rec->pwfx.get();
    int32_t samples;
    if (f->wFormatTag == WAVE_FORMAT_PCM && f->nBlockAlign > 0) {
      // Whole sample frames of all data written, also when a piece ends inside one.
      samples = static_cast<int32_t>(bytes / f->nBlockAlign) - Rec->dwTotalSamples;
    } else {
      samples = WaveBytesToSamples(f, n);
    }
    Rec->dwTotalSamples += samples;
    Rec->dwPosition += samples;
  }
  return n;
}

int WaveIOFinish(PMMWaveIORecord Rec) {
  if (!Rec || !Rec->hmmio) return WIOERR_NOERROR;
  int result = WIOERR_FILEERROR;
  MMIOINFO info{};
  if (mmioGetInfo(Rec->hmmio, &info, 0) == MMSYSERR_NOERROR) {
    result = (info.dwFlags & MMIO_CREATE) ? FinishCreated(*Rec) : WIOERR_NOERROR;
  }
  mmioClose(Rec->hmmio, 0);
  Rec->hmmio = nullptr;
  Rec->dwBytesLeft = 0;
  Rec->dwPosition = 0;
  return result;
}

int WaveIOFree(PMMWaveIORecord& Rec) {
  if (!Rec) return WIOERR_BADPARAMS;
  if (Rec->hmmio) mmioClose(Rec->hmmio, 0);
  RIFFInfoFree(Rec->pInfo);
  RIFFDispFree(Rec->pDisp, true);
  delete Rec;
  Rec = nullptr;
  return WIOERR_NOERROR;
}
