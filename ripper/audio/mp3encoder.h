// The MP3 encoder element: a chain sink that encodes 16-bit PCM to MPEG Layer 3 through
// the encoder library ("BLADEENC.DLL", bound by name) and writes a raw MPEG stream or a
// RIFF WAVE file holding it.
//
// Open and Close run on the UI thread, BufferReady on the thread that pushes into the
// element, Stop on the UI thread after the pushing thread has finished. A failed write
// (too little free space, a write error) closes the element, keeps what was written, fires OnError
// and raises EMMMP3EncoderError, so that a truncated file never passes for a whole one. The
// texts of a file that cannot be made or written name the file and the system's reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/bladebinding.h"
#include "platform/mm/mmio.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/dspobj.h"
#include "ripper/audio/wave.h"

enum class TMMChannelMode { cmStereo, cmDualChannel, cmMono };

enum class TMMBitrates {
  br32,
  br40,
  br48,
  br56,
  br64,
  br80,
  br96,
  br112,
  br128,
  br160,
  br192,
  br224,
  br256,
  br320
};

enum class TMMFileType { ftWAV, ftRAW };

// kbit/s of a bit-rate value.
int BitrateKbps(TMMBitrates Value);

class EMMMP3EncoderError : public Exception {
 public:
  using Exception::Exception;
};

// The element's texts.
extern const char* const SBladeEncNotLoaded;  // followed by BladeEncDownloadAddress
extern const char* const BladeEncDownloadAddress;
extern const char* const SUnsupportedInputFormat;
extern const char* const SUnableToCreateFile;
extern const char* const SUnableToInitStream;
extern const char* const SUnableToEncode;
extern const char* const SUnableToDeinitStream;
extern const char* const SUnableToWriteFile;

#pragma pack(push, 1)
// The MPEG Layer-3 wave format written as the format of a RIFF output file.
struct TMPEGLayer3WaveFormat {
  WAVEFORMATEX wfx;  // tag 85, cbSize 12
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(TMPEGLayer3WaveFormat) == 30);

// The format for an output at SampleRate with BitsPerSecond and Channels.
TMPEGLayer3WaveFormat MakeMP3WaveFormat(uint32_t SampleRate, uint32_t BitsPerSecond, int Channels);

// ---- the encoder library ---------------------------------------------------------------

// Loads a library by its name and gives the lookup of its entries; an empty lookup when it
// cannot be loaded.
using TLibraryOpener = std::function<TEntryResolver(const char* Name)>;

// The entries of the loaded encoder library (unset before LoadBladeEnc succeeds).
const TBladeEncBinding& BladeEnc();

// Loads the encoder library on first use and binds its entries; true when it is loaded.
// The library stays loaded until the program ends.
bool LoadBladeEnc();

// Replaces how the library is found (an empty opener restores the default: the loader of
// libraries by their Windows names) and forgets the library bound so far, so that the next
// LoadBladeEnc loads again. For tests; call it only while no encoder is open.
void SetBladeEncOpener(TLibraryOpener Opener);

// ---- outputs ---------------------------------------------------------------------------

// Where the encoded bytes go: a raw file, or a RIFF WAVE file with the MP3 format.
class TMP3Output {
 public:
  virtual ~TMP3Output() = default;
  // Writes Count bytes; false unless all of them were written.
  virtual bool Write(const uint8_t* Data, uint32_t Count) = 0;
  // Completes and closes the file; false when that failed.
  virtual bool Close() = 0;
};

// Creates FileName (replacing a file of that name); null when it cannot be created.
std::unique_ptr<TMP3Output> CreateRawOutput(const std::string& FileName);
// The same through a wave object, which writes the RIFF layout; closing the output closes
// the wave's file and empties the wave.
std::unique_ptr<TMP3Output> CreateWaveOutput(TMMWave& Wave, const std::string& FileName,
                                             const TMPEGLayer3WaveFormat& Format);

// ---- the element -----------------------------------------------------------------------

using TMMErrorEvent = std::function<void(TObject* Sender, const std::string& Message)>;

class TMMMP3Encoder : public TMMDSPComponent {
 public:
  explicit TMMMP3Encoder(TComponent* AOwner = nullptr);
  ~TMMMP3Encoder() override;

  // Options, read at Open.
  TMMChannelMode ChannelMode = TMMChannelMode::cmStereo;
  TMMBitrates Bitrate = TMMBitrates::br128;
  bool Copyright = false;
  bool Privat = false;
  bool CRC = false;
  bool Original = false;

  const std::string& GetFileName() const { return FFileName; }
  void SetFileName(const std::string& Value);
  TMMFileType GetFileType() const { return FFileType; }
  void SetFileType(TMMFileType Value);

  // The encoder's own state: a file and a stream are open / it takes buffers.
  bool EncoderOpened() const { return FEncOpened; }
  bool EncoderStarted() const { return FEncStarted; }
  // The last run lost data: a write failed and the file is incomplete.
  bool WriteFailed() const { return FWriteFailed; }

  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void BufferReady(PMMWaveHdr lpWaveHdr) override;

  // Fired on the thread that failed to write, before the error is raised.
  TMMErrorEvent OnError;

 protected:
  void Destroy() override;

 private:
  void CloseOutput();
  void ReleaseStream();
  bool WriteOutput(const uint8_t* Data, uint32_t Count);
  // Encodes Count 16-bit samples and stores the output; raises when the encoder refuses
  // or the output cannot be stored (the element is then closed).
  void EncodeAndWrite(const int16_t* Samples, uint32_t Count);
  // Stores the first Count bytes the encoder left in its output buffer (at most all of it).
  void StoreEncoded(uint32_t Count);
  [[noreturn]] void WriteFailure();

  std::unique_ptr<TMMWave> FWave;  // writes the ftWAV output
  std::unique_ptr<TMP3Output> FOutput;
  TFreeSpaceGauge FFreeSpace;
  std::atomic<bool> FEncOpened{false};
  std::atomic<bool> FEncStarted{false};
  std::atomic<bool> FWriteFailed{false};
  int FWriteError = 0;  // the system's error code of the failed write
  std::string FFileName;
  TMMFileType FFileType = TMMFileType::ftRAW;
  uint32_t FSamplesPerChunk = 0;
  uint32_t FChunkBytes = 0;
  std::vector<uint8_t> FChunk;
  uint32_t FChunkFill = 0;
  std::vector<uint8_t> FOutBuffer;
  HBE_STREAM FStream = 0;
};
