#include "ripper/audio/mp3encoder.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/win/loader.h"
#include "ripper/audio/mmres.h"

const char* const SBladeEncNotLoaded =
    "Unable to load Blade Encoder DLL\n\rYou can download the BladeEncoder at:\n\r";
// The encoder library comes with the program and needs libmp3lame at run time.
const char* const BladeEncDownloadAddress = "the libmp3lame0 package of your distribution";
const char* const SUnsupportedInputFormat = "Unsupported Input Format";
const char* const SUnableToCreateFile = "Unable to create file";
const char* const SUnableToInitStream = "Unable to initialize stream";
const char* const SUnableToEncode = "Unable to encode data";
const char* const SUnableToDeinitStream = "Unable to deinitialize stream";
const char* const SUnableToWriteFile = "Unable to write file";

namespace {

constexpr int kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// Free space a write must leave beside its own bytes.
constexpr uint64_t kFreeSpaceReserve = 10240;

}  // namespace

int BitrateKbps(TMMBitrates Value) {
  const auto i = static_cast<size_t>(Value);
  return i < std::size(kKbps) ? kKbps[i] : 128;
}

TMPEGLayer3WaveFormat MakeMP3WaveFormat(uint32_t SampleRate, uint32_t BitsPerSecond, int Channels) {
  TMPEGLayer3WaveFormat f{};
  const double frame = SampleRate ? 144.0 * BitsPerSecond / SampleRate : 0;
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = static_cast<WORD>(Channels);
  f.wfx.nSamplesPerSec = SampleRate;
  f.wfx.nAvgBytesPerSec =
      static_cast<DWORD>(std::llround(SampleRate * 100.0 / 1152.0 * frame / 100.0));
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = sizeof(TMPEGLayer3WaveFormat) - sizeof(WAVEFORMATEX);
  f.wID = 1;
  f.fdwFlags = 2;
  f.nBlockSize = static_cast<WORD>(frame);
  f.nFramesPerBlock = 1;
  f.nCodecDelay = 1393;
  return f;
}

// ---- the encoder library ---------------------------------------------------------------

namespace {

std::mutex gLibraryLock;
TLibraryOpener gOpener;
TBladeEncBinding gBinding;
bool gLoaded = false;

}  // namespace

const TBladeEncBinding& BladeEnc() { return gBinding; }

namespace {

// The library stays loaded until the program ends.
TEntryLookup LoadByName(const char* Name) {
  const HMODULE h = LoadLibrary(Name);
  if (!h) return {};
  return [h](const char* Entry) { return GetProcAddress(h, Entry); };
}

}  // namespace

bool LoadBladeEnc() {
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (gLoaded) return true;
  const TEntryLookup lookup = gOpener ? gOpener(BladeEncLibraryName) : LoadByName(BladeEncLibraryName);
  if (!lookup) return false;
  gBinding = BindBladeEnc(lookup);
  gLoaded = true;
  return true;
}

void SetBladeEncOpener(TLibraryOpener Opener) {
  std::lock_guard<std::mutex> lock(gLibraryLock);
  gOpener = std::move(Opener);
  gBinding = TBladeEncBinding();
  gLoaded = false;
}

// ---- outputs ---------------------------------------------------------------------------

namespace {

std::mutex gFreeLock;
TDiskFreeQuery gFreeQuery;

bool StatFree(const std::string& Path, uint64_t& FreeBytes) {
  struct statvfs s;
  if (statvfs(Path.c_str(), &s) != 0) {
    const std::string dir = std::filesystem::path(Path).parent_path().string();
    if (statvfs(dir.empty() ? "." : dir.c_str(), &s) != 0) return false;
  }
  FreeBytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return true;
}

// Writes all Count bytes unless the system refuses; gives the bytes written.
size_t WriteAll(int Fd, const void* Data, size_t Count) {
  const auto* p = static_cast<const uint8_t*>(Data);
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = ::write(Fd, p + done, Count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int CreateFileFd(const std::string& FileName) {
  // The name is replaced, never followed: a link or file of that name goes first.
  ::unlink(FileName.c_str());
  return ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
}

class TRawOutput : public TMP3Output {
 public:
  explicit TRawOutput(int Fd) : FFd(Fd) {}
  ~TRawOutput() override {
    if (FFd >= 0) ::close(FFd);
  }
  bool Write(const uint8_t* Data, uint32_t Count) override {
    return FFd >= 0 && WriteAll(FFd, Data, Count) == Count;
  }
  bool Close() override {
    if (FFd < 0) return true;
    const int r = ::close(FFd);
    FFd = -1;
    return r == 0;
  }

 private:
  int FFd;
};

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// RIFF "WAVE": the fmt chunk holding the MP3 format, the data chunk, a pad byte for an odd
// length, then the fact chunk with the sample count. The lengths are written at Close.
class TWaveOutput : public TMP3Output {
 public:
  TWaveOutput(int Fd, const TMPEGLayer3WaveFormat& Format) : FFd(Fd), FFormat(Format) {}
  ~TWaveOutput() override {
    if (FFd >= 0) ::close(FFd);
  }

  bool WriteHeader() {
    uint8_t h[kDataOffset];
    std::memcpy(h, "RIFF", 4);
    PutLE32(h + 4, 0);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, sizeof FFormat);
    std::memcpy(h + 20, &FFormat, sizeof FFormat);
    std::memcpy(h + 50, "data", 4);
    PutLE32(h + 54, 0);
    return WriteAll(FFd, h, sizeof h) == sizeof h;
  }

  bool Write(const uint8_t* Data, uint32_t Count) override {
    if (FFd < 0) return false;
    // The RIFF length counts everything after its own field and must stay 32 bits.
    const uint64_t riff = kDataOffset - 8 + FData + Count + 1 + kFactChunk;
    if (riff > 0xFFFFFFFFu) return false;
    const size_t n = WriteAll(FFd, Data, Count);
    FData += n;
    FSamples += static_cast<uint64_t>(WaveBytesToSamples(&FFormat.wfx, static_cast<int32_t>(n)));
    return n == Count;
  }

  bool Close() override {
    if (FFd < 0) return true;
    bool ok = true;
    uint8_t tail[1 + kFactChunk] = {};
    size_t pos = 0;
    if (FData & 1) tail[pos++] = 0;
    std::memcpy(tail + pos, "fact", 4);
    PutLE32(tail + pos + 4, 4);
    PutLE32(tail + pos + 8, static_cast<uint32_t>(std::min<uint64_t>(FSamples, 0xFFFFFFFFu)));
    pos += kFactChunk;
    ok = WriteAll(FFd, tail, pos) == pos && ok;
    uint8_t len[4];
    PutLE32(len, static_cast<uint32_t>(kDataOffset - 8 + FData + (FData & 1) + kFactChunk));
    ok = ::pwrite(FFd, len, 4, 4) == 4 && ok;
    PutLE32(len, static_cast<uint32_t>(FData));
    ok = ::pwrite(FFd, len, 4, 54) == 4 && ok;
    ok = ::close(FFd) == 0 && ok;
    FFd = -1;
    return ok;
  }

 private:
  static constexpr uint64_t kDataOffset = 58;  // 12 RIFF + 8 + 30 fmt + 8 data header
  static constexpr uint64_t kFactChunk = 12;
  int FFd;
  TMPEGLayer3WaveFormat FFormat;
  uint64_t FData = 0;
  uint64_t FSamples = 0;  // the count field saturates
};

}  // namespace

void SetDiskFreeQuery(TDiskFreeQuery Query) {
  std::lock_guard<std::mutex> lock(gFreeLock);
  gFreeQuery = std::move(Query);
}

bool GetDiskFreeBytes(const std::string& Path, uint64_t& FreeBytes) {
  TDiskFreeQuery q;
  {
    std::lock_guard<std::mutex> lock(gFreeLock);
    q = gFreeQuery;
  }
  return q ? q(Path, FreeBytes) : StatFree(Path, FreeBytes);
}

std::unique_ptr<TMP3Output> CreateRawOutput(const std::string& FileName) {
  const int fd = CreateFileFd(FileName);
  if (fd < 0) return nullptr;
  return std::make_unique<TRawOutput>(fd);
}

std::unique_ptr<TMP3Output> CreateWaveOutput(const std::string& FileName,
                                             const TMPEGLayer3WaveFormat& Format) {
  const int fd = CreateFileFd(FileName);
  if (fd < 0) return nullptr;
  auto out = std::make_unique<TWaveOutput>(fd, Format);
  if (!out->WriteHeader()) {
    out.reset();
    ::unlink(FileName.c_str());
    return nullptr;
  }
  return out;
}

// ---- the element -----------------------------------------------------------------------

TMMMP3Encoder::TMMMP3Encoder(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  SetExposedLinks(true, false);
}

TMMMP3Encoder::~TMMMP3Encoder() {
  // Reached without Destroy only when deleted directly: let nothing stay open.
  FOutput.reset();
  ReleaseStream();
}

void TMMMP3Encoder::Destroy() {
  try {
    Close();
  } catch (...) {
    // Freeing never raises; the failure was reported through OnError.
  }
  TMMDSPComponent::Destroy();
}

void TMMMP3Encoder::SetFileName(const std::string& Value) {
  if (Value == FFileName) return;
  if (FEncOpened) throw EMMMP3EncoderError(LoadResString(SChangePropertyWhileOpen));
  FFileName = Value;
}

void TMMMP3Encoder::SetFileType(TMMFileType Value) {
  if (Value == FFileType) return;
  if (FEncOpened) throw EMMMP3EncoderError(LoadResString(SChangePropertyWhileOpen));
  FFileType = Value;
}

void TMMMP3Encoder::Open() {
  TMMDSPComponent::Open();
  if (FEncOpened) return;
  const WAVEFORMATEX* f = GetWaveFormat();
  if (!f || !GetInput() || FFileName.empty()) return;

  if (!LoadBladeEnc()) throw EMMMP3EncoderError(std::string(SBladeEncNotLoaded) + BladeEncDownloadAddress);
  const TBladeEncBinding& be = BladeEnc();
  if (!be.beInitStream || !be.beEncodeChunk || !be.beDeinitStream || !be.beCloseStream)
    throw EMMMP3EncoderError(std::string(SBladeEncNotLoaded) + BladeEncDownloadAddress);

  const uint32_t rate = f->nSamplesPerSec;
  if (f->wFormatTag != WAVE_FORMAT_PCM || f->wBitsPerSample != 16 ||
      (f->nChannels != 1 && f->nChannels != 2) ||
      (rate != 48000 && rate != 44100 && rate != 32000))
    throw EMMMP3EncoderError(SUnsupportedInputFormat);

  BE_CONFIG cfg{};
  cfg.dwConfig = BE_CONFIG_MP3;
  cfg.dwSampleRate = rate;
  if (f->nChannels == 1)
    cfg.byMode = BE_MP3_MODE_MONO;
  else
    cfg.byMode = ChannelMode == TMMChannelMode::cmDualChannel ? BE_MP3_MODE_DUALCHANNEL
                                                              : BE_MP3_MODE_STEREO;
  const int kbps = BitrateKbps(Bitrate);
  cfg.wBitrate = static_cast<uint16_t>(kbps);
  cfg.bPrivate = Privat ? 0xFFFFFFFFu : 0;
  cfg.bCRC = CRC ? 0xFFFFFFFFu : 0;
  cfg.bCopyright = Copyright ? 0xFFFFFFFFu : 0;
  cfg.bOriginal = Original ? 0xFFFFFFFFu : 0;

  FWriteFailed = false;
  if (FFileType == TMMFileType::ftRAW)
    FOutput = CreateRawOutput(FFileName);
  else
    FOutput = CreateWaveOutput(FFileName,
                               MakeMP3WaveFormat(rate, static_cast<uint32_t>(kbps) * 1000, f->nChannels));
  if (!FOutput) throw EMMMP3EncoderError(SUnableToCreateFile);

  uint32_t samples = 0, outSize = 0;
  HBE_STREAM stream = 0;
  if (be.beInitStream(&cfg, &samples, &outSize, &stream) != BE_ERR_SUCCESSFUL || samples == 0) {
    if (stream) be.beCloseStream(stream);
    // Nothing was encoded: the file just made goes again.
    FOutput->Close();
    FOutput.reset();
    ::unlink(FFileName.c_str());
    throw EMMMP3EncoderError(SUnableToInitStream);
  }
  FStream = stream;
  FSamplesPerChunk = samples;
  FChunkBytes = samples * 2;
  FOutBuffer.assign(outSize, 0);
  FChunk.assign(FChunkBytes, 0);
  FChunkFill = 0;
  FEncOpened = true;
}

void TMMMP3Encoder::Start() {
  TMMDSPComponent::Start();
  if (FEncOpened && !FEncStarted) {
    FEncStarted = true;
    FChunkFill = 0;
  }
}

bool TMMMP3Encoder::WriteOutput(const uint8_t* Data, uint32_t Count) {
  uint64_t free = 0;
  if (!GetDiskFreeBytes(FFileName, free) || free < Count + kFreeSpaceReserve) return false;
  return FOutput && FOutput->Write(Data, Count);
}

void TMMMP3Encoder::WriteFailure() {
  FWriteFailed = true;
  FEncStarted = false;
  // The file keeps what was written; it is closed so that it can be looked at.
  CloseOutput();
  ReleaseStream();
  FEncOpened = false;
  TMMDSPComponent::Stop();
  const std::string text = SUnableToWriteFile;
  if (OnError) OnError(this, text);
  throw EMMMP3EncoderError(text);
}

void TMMMP3Encoder::EncodeAndWrite(const int16_t* Samples, uint32_t Count) {
  uint32_t written = 0;
  if (BladeEnc().beEncodeChunk(FStream, Count, const_cast<int16_t*>(Samples), FOutBuffer.data(),
                               &written) != BE_ERR_SUCCESSFUL)
    throw EMMMP3EncoderError(SUnableToEncode);
  written = std::min<uint32_t>(written, static_cast<uint32_t>(FOutBuffer.size()));
  if (written > 0 && !WriteOutput(FOutBuffer.data(), written)) WriteFailure();
}

void TMMMP3Encoder::BufferReady(PMMWaveHdr lpWaveHdr) {
  if (FEncStarted && GetInput() && !FFileName.empty() && lpWaveHdr &&
      lpWaveHdr->dwBytesRecorded > 0 && lpWaveHdr->lpData) {
    const auto* data = reinterpret_cast<const uint8_t*>(lpWaveHdr->lpData);
    uint32_t remaining = std::min(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength);
    uint32_t offset = 0;
    auto* chunk = FChunk.data();
    if (FChunkFill > 0) {
      const uint32_t n = std::min(FChunkBytes - FChunkFill, remaining);
      std::memcpy(chunk + FChunkFill, data, n);
      FChunkFill += n;
      offset += n;
      remaining -= n;
      if (FChunkFill == FChunkBytes) {
        EncodeAndWrite(reinterpret_cast<const int16_t*>(chunk), FSamplesPerChunk);
        FChunkFill = 0;
      }
    }
    while (remaining >= FChunkBytes) {
      const uint8_t* p = data + offset;
      if (reinterpret_cast<uintptr_t>(p) % alignof(int16_t) == 0) {
        EncodeAndWrite(reinterpret_cast<const int16_t*>(p), FSamplesPerChunk);
      } else {
        std::memcpy(chunk, p, FChunkBytes);
        EncodeAndWrite(reinterpret_cast<const int16_t*>(chunk), FSamplesPerChunk);
      }
      offset += FChunkBytes;
      remaining -= FChunkBytes;
    }
    // Only an empty chunk buffer takes the tail; a partial one kept all of it above.
    if (remaining > 0) {
      std::memcpy(chunk, data + offset, remaining);
      FChunkFill = remaining;
    }
  }
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMMP3Encoder::Stop() {
  if (FEncOpened && FEncStarted) {
    FEncStarted = false;
    if (FChunkFill > 0) {
      const uint32_t samples = FChunkFill / 2;
      FChunkFill = 0;
      EncodeAndWrite(reinterpret_cast<const int16_t*>(FChunk.data()), samples);
    }
    uint32_t written = 0;
    if (BladeEnc().beDeinitStream(FStream, FOutBuffer.data(), &written) != BE_ERR_SUCCESSFUL)
      throw EMMMP3EncoderError(SUnableToDeinitStream);
    written = std::min<uint32_t>(written, static_cast<uint32_t>(FOutBuffer.size()));
    if (written > 0 && !WriteOutput(FOutBuffer.data(), written)) WriteFailure();
  }
  TMMDSPComponent::Stop();
}

void TMMMP3Encoder::CloseOutput() {
  if (!FOutput) return;
  const bool ok = FOutput->Close();
  FOutput.reset();
  if (!ok) FWriteFailed = true;
}

void TMMMP3Encoder::ReleaseStream() {
  if (FStream && BladeEnc().beCloseStream) BladeEnc().beCloseStream(FStream);
  FStream = 0;
}

void TMMMP3Encoder::Close() {
  if (FEncOpened) {
    std::exception_ptr failure;
    try {
      Stop();
    } catch (...) {
      failure = std::current_exception();
    }
    if (FEncOpened) {  // not closed already by a failed write
      const bool failedBefore = FWriteFailed;
      CloseOutput();
      ReleaseStream();
      FOutBuffer.clear();
      FChunk.clear();
      FChunkFill = 0;
      FEncOpened = false;
      if (!failure && FWriteFailed && !failedBefore) {
        // The file could not be completed (its lengths or its last bytes are missing).
        const std::string text = SUnableToWriteFile;
        if (OnError) OnError(this, text);
        failure = std::make_exception_ptr(EMMMP3EncoderError(text));
      }
    }
    TMMDSPComponent::Close();
    if (failure) std::rethrow_exception(failure);
    return;
  }
  TMMDSPComponent::Close();
}
