/*
 * Cuts the PCM buffers pushed into the element into chunks of the size the encoder library asks
 * for, encodes each and writes the result to a raw file or through a wave object. Open binds the
 * library, checks the input format, then makes the output and the stream; BufferReady carries an
 * incomplete chunk over to the next buffer; Stop encodes the rest and flushes the encoder; Close
 * runs Stop before it releases both. A failed write tears the encoder down from inside and raises,
 * so callers further up must expect it to be closed already. The library binding is shared by all
 * encoders of the process.
 */
#include "ripper/audio/mp3encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/mm/mmio.h"
#include "platform/win/loader.h"
#include "ripper/audio/mmres.h"

// Ends in a line break because Open appends BladeEncDownloadAddress directly. These constants are
// visible to other units only because the header declares them extern first; a const at namespace
// scope is otherwise local to its unit.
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

// Indexed by the value of TMMBitrates, so both must keep the same order: br128 has the value 8,
// and entry 8 is 128.
constexpr int kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// Free space a write must leave beside its own bytes.
constexpr uint64_t kFreeSpaceReserve = 10240;

}  // namespace

int BitrateKbps(TMMBitrates Value) {
  // A negative value turns into a huge size_t here, so the single upper bound catches it too;
  // anything out of range counts as 128.
  const auto i = static_cast<size_t>(Value);
  return i < std::size(kKbps) ? kKbps[i] : 128;
}

TMPEGLayer3WaveFormat MakeMP3WaveFormat(uint32_t SampleRate, uint32_t BitsPerSecond, int Channels) {
  TMPEGLayer3WaveFormat f{};
  // Bytes per MP3 frame, fraction included: 128000 bit/s at 44100 Hz gives 417.96. A rate of 0
  // gives 0 instead of dividing by it.
  const double frame = SampleRate ? 144.0 * BitsPerSecond / SampleRate : 0;
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = static_cast<WORD>(Channels);
  f.wfx.nSamplesPerSec = SampleRate;
  // Frames per second times bytes per frame. The sample rate cancels out (144 / 1152 = 1/8), so
  // 128000 bit/s gives 16000; rounding keeps a floating-point result just below that from becoming
  // 15999.
  f.wfx.nAvgBytesPerSec =
      static_cast<DWORD>(std::llround(SampleRate * 100.0 / 1152.0 * frame / 100.0));
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = sizeof(TMPEGLayer3WaveFormat) - sizeof(WAVEFORMATEX);
  f.wID = 1;
  f.fdwFlags = 2;
  // Truncated, not rounded: 417.96 becomes 417.
  f.nBlockSize = static_cast<WORD>(frame);
  f.nFramesPerBlock = 1;
  f.nCodecDelay = 1393;
  return f;
}

// ---- the encoder library ---------------------------------------------------------------

namespace {

// Held while the three variables below are loaded or replaced. BladeEnc reads the binding without
// it, so an encoder has to call LoadBladeEnc before it uses an entry.
std::mutex gLibraryLock;
TLibraryOpener gOpener;
TBladeEncBinding gBinding;
bool gLoaded = false;

}  // namespace

const TBladeEncBinding& BladeEnc() { return gBinding; }

namespace {

// The library stays loaded until the program ends.
TEntryResolver LoadByName(const char* Name) {
  const HMODULE h = LoadLibrary(Name);
  if (!h) return {};
  return ModuleResolver(h);
}

}  // namespace

bool LoadBladeEnc() {
  // Held during the whole load, so that two encoders opening at once bind the library once. A
  // failed load leaves gLoaded false, and the next call tries again.
  std::lock_guard<std::mutex> lock(gLibraryLock);
  if (gLoaded) return true;
  const TEntryResolver lookup =
      gOpener ? gOpener(BladeEncLibraryName) : LoadByName(BladeEncLibraryName);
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

// Writes all Count bytes unless the system refuses; gives the bytes written.
size_t WriteAll(int Fd, const void* Data, size_t Count) {
  const auto* p = static_cast<const uint8_t*>(Data);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on with the rest. On a refusal errno
  // stays set for the caller, who recognises the failure by the short count.
  while (done < Count) {
    const ssize_t n = ::write(Fd, p + done, Count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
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
    // Cleared even when close failed: the number may already belong to another file, which a
    // second close would hit.
    FFd = -1;
    return r == 0;
  }

 private:
  int FFd;
};

// Borrows the wave object, which must outlive it; the encoder declares FWave before FOutput, so
// the wave is destroyed later.
class TWaveOutput : public TMP3Output {
 public:
  explicit TWaveOutput(TMMWave& Wave) : FWave(Wave) {}
  ~TWaveOutput() override { Close(); }
  bool Write(const uint8_t* Data, uint32_t Count) override {
    // The wave counts in int32_t, so a larger count is refused before the cast could make it
    // negative.
    return FOpen && Count <= 0x7FFFFFFFu &&
           FWave.Write(Data, static_cast<int32_t>(Count)) == static_cast<int32_t>(Count);
  }
  bool Close() override {
    if (!FOpen) return true;
    // Cleared first, so that the destructor does not finish the file a second time. Both steps
    // below run even if the first raises, and their exceptions become a false result, which keeps
    // them out of the destructor.
    FOpen = false;
    bool ok = true;
    try {
      FWave.CloseFile();  // raises when the file could not be finished
    } catch (...) {
      ok = false;
    }
    try {
      FWave.SetFileName("");
    } catch (...) {
      ok = false;
    }
    return ok;
  }

 private:
  TMMWave& FWave;
  bool FOpen = true;
};

}  // namespace

std::unique_ptr<TMP3Output> CreateRawOutput(const std::string& FileName) {
  // The name is replaced, never followed: a link or file of that name goes first.
  ::unlink(FileName.c_str());
  const int fd =
      ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<TRawOutput>(fd);
}

std::unique_ptr<TMP3Output> CreateWaveOutput(TMMWave& Wave, const std::string& FileName,
                                             const TMPEGLayer3WaveFormat& Format) {
  try {
    Wave.CreateFile(FileName, &Format.wfx);
  } catch (...) {
    // Saved because emptying the wave's name may itself change errno, which Open puts into its
    // error text.
    const int error = errno;  // the reason, for the caller
    try {
      Wave.SetFileName("");
    } catch (...) {
    }
    errno = error;
    return nullptr;
  }
  if (Wave.FileName().empty()) return nullptr;
  return std::make_unique<TWaveOutput>(Wave);
}

// ---- the element -----------------------------------------------------------------------

TMMMP3Encoder::TMMMP3Encoder(TComponent* AOwner)
    : TMMDSPComponent(AOwner), FWave(std::make_unique<TMMWave>()) {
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
  // The name must not change while open: the free-space query and the error texts still use it.
  // Setting the same name again is accepted.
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
  // Without a format, an input or a file name the element opens without an encoder, and
  // BufferReady then merely passes buffers to the base class.
  if (!f || !GetInput() || FFileName.empty()) return;
  FFreeSpace.Reset();

  // A reference to the shared binding, so the entries tested after LoadBladeEnc are those it has
  // just bound.
  const TBladeEncBinding& be = BladeEnc();
  if (!LoadBladeEnc() || !be.beInitStream || !be.beEncodeChunk || !be.beDeinitStream ||
      !be.beCloseStream)
    throw EMMMP3EncoderError(std::string(SBladeEncNotLoaded) + BladeEncDownloadAddress);

  const uint32_t rate = f->nSamplesPerSec;
  if (f->wFormatTag != WAVE_FORMAT_PCM || f->wBitsPerSample != 16 ||
      (f->nChannels != 1 && f->nChannels != 2) || (rate != 48000 && rate != 44100 && rate != 32000))
    throw EMMMP3EncoderError(SUnsupportedInputFormat);

  BE_CONFIG cfg{};
  cfg.dwConfig = BE_CONFIG_MP3;
  cfg.dwSampleRate = rate;
  // The input's channel count decides on mono, whatever ChannelMode says.
  if (f->nChannels == 1)
    cfg.byMode = BE_MP3_MODE_MONO;
  else
    cfg.byMode =
        ChannelMode == TMMChannelMode::cmDualChannel ? BE_MP3_MODE_DUALCHANNEL : BE_MP3_MODE_STEREO;
  const int kbps = BitrateKbps(Bitrate);
  cfg.wBitrate = static_cast<uint16_t>(kbps);
  cfg.bPrivate = Privat ? 0xFFFFFFFFu : 0;
  cfg.bCRC = CRC ? 0xFFFFFFFFu : 0;
  cfg.bCopyright = Copyright ? 0xFFFFFFFFu : 0;
  cfg.bOriginal = Original ? 0xFFFFFFFFu : 0;

  FWriteFailed = false;
  FWriteError = 0;
  // Keeps an older error out of the text below when the creation fails without setting errno.
  errno = 0;
  if (FFileType == TMMFileType::ftRAW)
    FOutput = CreateRawOutput(FFileName);
  else
    FOutput =
        CreateWaveOutput(*FWave, FFileName,
                         MakeMP3WaveFormat(rate, static_cast<uint32_t>(kbps) * 1000, f->nChannels));
  if (!FOutput) throw EMMMP3EncoderError(FileFailureText(SUnableToCreateFile, FFileName, errno));

  uint32_t samples = 0, outSize = 0;
  HBE_STREAM stream = 0;
  // Zero samples per chunk is refused because FChunkBytes would be 0 and the loop in BufferReady
  // would never end.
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
  // Two bytes per 16-bit sample: 2304 samples make a chunk of 4608 bytes.
  FChunkBytes = samples * 2;
  FOutBuffer.assign(outSize, 0);
  FChunk.assign(FChunkBytes, 0);
  FChunkFill = 0;
  // Set last, so that any exception above leaves the encoder closed.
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
  const std::filesystem::path parent = std::filesystem::path(FFileName).parent_path();
  // A bare name such as a.mp3 has no parent path; its directory is the current one.
  const std::string dir = parent.empty() ? std::string(".") : parent.string();
  // A failed query counts as too little.
  if (!FFreeSpace.Enough(dir, Count + kFreeSpaceReserve, Count)) {
    // No write was tried, so the error code is supplied here for the message.
    FWriteError = ENOSPC;
    return false;
  }
  errno = 0;
  if (FOutput && FOutput->Write(Data, Count)) return true;
  FWriteError = errno;
  return false;
}

void TMMMP3Encoder::WriteFailure() {
  // Set before CloseOutput, which then keeps the error of the write instead of replacing it with
  // one from closing.
  FWriteFailed = true;
  FEncStarted = false;
  // The file keeps what was written; it is closed so that it can be looked at.
  CloseOutput();
  ReleaseStream();
  // Tells Close, which may be waiting for Stop further up the call stack, that file and stream are
  // gone. The base class's Stop is called directly because the element's own would flush a stream
  // already closed.
  FEncOpened = false;
  TMMDSPComponent::Stop();
  const std::string text = FileFailureText(SUnableToWriteFile, FFileName, FWriteError);
  if (OnError) OnError(this, text);
  throw EMMMP3EncoderError(text);
}

void TMMMP3Encoder::EncodeAndWrite(const int16_t* Samples, uint32_t Count) {
  uint32_t written = 0;
  if (BladeEnc().beEncodeChunk(FStream, Count, const_cast<int16_t*>(Samples), FOutBuffer.data(),
                               &written) != BE_ERR_SUCCESSFUL)
    throw EMMMP3EncoderError(SUnableToEncode);
  StoreEncoded(written);
}

void TMMMP3Encoder::StoreEncoded(uint32_t Count) {
  // Limits the count reported by the library to the buffer, so that nothing beyond it is read. A
  // count of 0 writes nothing and is no failure.
  Count = std::min<uint32_t>(Count, static_cast<uint32_t>(FOutBuffer.size()));
  if (Count > 0 && !WriteOutput(FOutBuffer.data(), Count)) WriteFailure();
}

void TMMMP3Encoder::BufferReady(PMMWaveHdr lpWaveHdr) {
  if (FEncStarted && GetInput() && !FFileName.empty() && lpWaveHdr &&
      lpWaveHdr->dwBytesRecorded > 0 && lpWaveHdr->lpData) {
    const auto* data = reinterpret_cast<const uint8_t*>(lpWaveHdr->lpData);
    uint32_t remaining = std::min(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength);
    uint32_t offset = 0;
    auto* chunk = FChunk.data();
    // Completes the chunk begun by earlier buffers. With chunks of 4608 bytes and buffers of
    // 10000, the first buffer gives two chunks and leaves 784 bytes; the second adds 3824 to them,
    // gives one more whole chunk and leaves 1568.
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
      // The library reads 16-bit values, so data at an odd address goes through the chunk buffer,
      // which is empty whenever this loop runs.
      if (reinterpret_cast<uintptr_t>(p) % alignof(int16_t) != 0) {
        std::memcpy(chunk, p, FChunkBytes);
        p = chunk;
      }
      EncodeAndWrite(reinterpret_cast<const int16_t*>(p), FSamplesPerChunk);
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
    // Cleared before anything can raise, so that a later Stop, such as the one in Close, does not
    // flush again.
    FEncStarted = false;
    if (FChunkFill > 0) {
      // An odd last byte is dropped: 785 bytes give 392 samples.
      const uint32_t samples = FChunkFill / 2;
      FChunkFill = 0;
      EncodeAndWrite(reinterpret_cast<const int16_t*>(FChunk.data()), samples);
    }
    uint32_t written = 0;
    // Fetches what the encoder still holds back, so it has to follow the last chunk and precede
    // beCloseStream.
    if (BladeEnc().beDeinitStream(FStream, FOutBuffer.data(), &written) != BE_ERR_SUCCESSFUL)
      throw EMMMP3EncoderError(SUnableToDeinitStream);
    StoreEncoded(written);
  }
  TMMDSPComponent::Stop();
}

void TMMMP3Encoder::CloseOutput() {
  if (!FOutput) return;
  errno = 0;
  const bool ok = FOutput->Close();
  // Read before the reset, whose destructor could change errno.
  const int error = errno;
  FOutput.reset();
  if (!ok) {
    if (!FWriteFailed) FWriteError = error;
    FWriteFailed = true;
  }
}

void TMMMP3Encoder::ReleaseStream() {
  if (FStream && BladeEnc().beCloseStream) BladeEnc().beCloseStream(FStream);
  // Zeroed so that a repeated call does not close the stream twice.
  FStream = 0;
}

void TMMMP3Encoder::Close() {
  if (FEncOpened) {
    // Holds an exception from Stop until the output, the stream and the base class are closed;
    // only then is it raised again.
    std::exception_ptr failure;
    try {
      Stop();
    } catch (...) {
      failure = std::current_exception();
    }
    if (FEncOpened) {  // not closed already by a failed write
      // Separates a failure in closing the file, still to be reported, from an earlier one that
      // WriteFailure has already passed to OnError.
      const bool failedBefore = FWriteFailed;
      CloseOutput();
      ReleaseStream();
      FOutBuffer.clear();
      FChunk.clear();
      FChunkFill = 0;
      FEncOpened = false;
      if (!failure && FWriteFailed && !failedBefore) {
        // The file could not be completed (its lengths or its last bytes are missing).
        const std::string text = FileFailureText(SUnableToWriteFile, FFileName, FWriteError);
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
