#include "platform/codecs/xaudio.h"

#include <errno.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/codecs/mpegread.h"
#include "platform/codecs/resampler.h"

namespace xaudio {

struct TXaModule {
  const char* Prefix;  // names this module takes ("" takes any)
  bool Output;
};

const TXaModule xa_file_input_module = {"", false};
const TXaModule xa_file_output_module = {"wav:", true};

namespace {

// Errors in a row after which a stream counts as ended rather than damaged.
constexpr int kMaxErrorsInRow = 64;
// libmpg123's own resync limit: past the length the stream's Info frame announces, junk
// ends the stream as it does for a plain decode.
constexpr long kTrailingResyncLimit = 1024;
constexpr size_t kWriteBlock = size_t{1} << 20;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The WAV writer: a 44-byte header, the data in large blocks, the sizes set when closed.
// The sizes count only bytes the file took, so a full disk leaves a file whose header
// describes what it holds.
class TWavWriter {
 public:
  ~TWavWriter() { Close(); }

  bool Open(const std::string& Path, uint16_t Channels, uint32_t Rate, uint16_t Bits) {
    Close();
    // Not blocking on the open: a FIFO without a reader fails here instead of waiting.
    FFd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (FFd < 0) return false;
    struct stat st {};
    FRegular = ::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode);
    const int fl = ::fcntl(FFd, F_GETFL);
    if (fl >= 0) ::fcntl(FFd, F_SETFL, fl & ~O_NONBLOCK);
    FChannels = Channels;
    FRate = Rate;
    FBits = Bits;
    FTaken = 0;
    FFailed = false;
    FBuffer.clear();
    FBuffer.reserve(kWriteBlock);
    // The header goes out with the first block; its sizes are set at the close.
    FBuffer.resize(44);
    Header(FBuffer.data(), 0);
    return true;
  }
  bool Write(const void* Data, size_t Count) {
    if (FFd < 0 || FFailed) return false;
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
      const size_t n = std::min(Count, kWriteBlock - FBuffer.size());
      FBuffer.insert(FBuffer.end(), p, p + n);
      p += n;
      Count -= n;
      if (FBuffer.size() == kWriteBlock && !Drain()) return false;
    }
    return true;
  }
  // False when bytes were lost on the way (the file keeps what it took).
  bool Close() {
    if (FFd < 0) return !FFailed;
    if (!FFailed) Drain();
    // Whole sample frames only; the header states exactly the data on disk.
    const uint64_t align = std::max<uint16_t>(1, static_cast<uint16_t>(FChannels * (FBits / 8)));
    const uint64_t taken = FTaken > 44 ? FTaken - 44 : 0;
    const uint64_t data = std::min<uint64_t>(taken - taken % align, 0xFFFFFFFFu - 36);
    if (FTaken != 44 + data && FRegular && ::ftruncate(FFd, static_cast<off_t>(44 + data)) != 0)
      FFailed = true;
    uint8_t h[44];
    Header(h, static_cast<uint32_t>(data));
    if (::pwrite(FFd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) FFailed = true;
    if (::close(FFd) != 0) FFailed = true;
    FFd = -1;
    FBuffer.clear();
    return !FFailed;
  }
  bool IsOpen() const { return FFd >= 0; }

 private:
  bool Drain() {
    const uint8_t* p = FBuffer.data();
    size_t n = FBuffer.size();
    while (n > 0) {
      const ssize_t w = ::write(FFd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        FFailed = true;
        break;
      }
      FTaken += static_cast<uint64_t>(w);
      p += w;
      n -= static_cast<size_t>(w);
    }
    FBuffer.clear();
    return !FFailed;
  }
  void Header(uint8_t* h, uint32_t data) const {
    const uint16_t align = static_cast<uint16_t>(FChannels * (FBits / 8));
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, FChannels);
    Put32(h + 24, FRate);
    Put32(h + 28, FRate * align);
    Put16(h + 32, align);
    Put16(h + 34, FBits);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
  }

  int FFd = -1;
  uint16_t FChannels = 2, FBits = 16;
  uint32_t FRate = 44100;
  uint64_t FTaken = 0;  // bytes the file took, header included
  bool FFailed = false;
  bool FRegular = false;
  std::vector<uint8_t> FBuffer;
};

}  // namespace

struct TXaDecoder {
  mpg123_handle* Handle = nullptr;
  const TXaModule* InputModule = nullptr;
  const TXaModule* OutputModule = nullptr;
  std::string InputName, OutputPath;
  bool OutputNamed = false, InputNamed = false, InputOpen = false;
  TXaOutputControl Control{2, 44100, 1};
  TWavWriter Wav;
  int Fd = -1;
  std::unique_ptr<mpegread::TFileSource> Source;
  mpegread::TResampler Resampler;
  std::vector<uint8_t> Pcm;  // one step's output before it is written
  uint32_t Duration = 0;
  int64_t Announced = -1;  // samples the stream's Info frame announces; -1: none
  int64_t Decoded = 0;     // samples decoded at the stream's own rate
  uint64_t Played = 0;     // frames given to the output
  bool PastAnnounced = false;
  int ErrorsInRow = 0;

  void CloseInput() {
    if (InputOpen) mpg123_close(Handle);
    InputOpen = false;
    Source.reset();
    Resampler.Close();
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

namespace {

// Gives the output one step's 16-bit PCM at the output rate (8 bits when asked).
bool Play(TXaDecoder* d, const uint8_t* Pcm, size_t Bytes) {
  if (Bytes == 0) return true;
  const size_t channels = d->Control.Stereo ? 2 : 1;
  d->Played += Bytes / (2 * channels);
  if (d->Control.BytesPerSample != 1) return d->Wav.Write(Pcm, Bytes);
  std::vector<uint8_t> eight(Bytes / 2);
  for (size_t i = 0; i < eight.size(); ++i)
    eight[i] =
        static_cast<uint8_t>((static_cast<int16_t>(Pcm[2 * i] | Pcm[2 * i + 1] << 8) >> 8) + 128);
  return d->Wav.Write(eight.data(), eight.size());
}

// The step's samples at the stream's Rate, resampled when it is not the output's.
bool Deliver(TXaDecoder* d, long Rate, const unsigned char* Audio, size_t Bytes) {
  const int channels = d->Control.Stereo ? 2 : 1;
  const long out = static_cast<long>(d->Control.SampleRate);
  if (Rate == out && !d->Resampler.IsOpen()) return Play(d, Audio, Bytes);
  d->Pcm.clear();
  if (d->Resampler.IsOpen() && d->Resampler.InRate() != Rate &&
      !d->Resampler.Flush(d->Pcm))  // the stream changed its rate
    return false;
  if (Rate != out) {
    if (!d->Resampler.IsOpen() && !d->Resampler.Open(Rate, out, channels)) return false;
    if (!d->Resampler.Convert(reinterpret_cast<const int16_t*>(Audio),
                              Bytes / (2 * static_cast<size_t>(channels)), d->Pcm))
      return false;
    return Play(d, d->Pcm.data(), d->Pcm.size());
  }
  return Play(d, d->Pcm.data(), d->Pcm.size()) && Play(d, Audio, Bytes);
}

// The end of the input: what the resampler still holds.
bool Drain(TXaDecoder* d) {
  if (!d->Resampler.IsOpen()) return true;
  d->Pcm.clear();
  return d->Resampler.Flush(d->Pcm) && Play(d, d->Pcm.data(), d->Pcm.size());
}

}  // namespace

int xa_decoder_new(TXaDecoder** Decoder) {
  if (!Decoder) return XA_FAILURE;
  *Decoder = nullptr;
  auto* d = new (std::nothrow) TXaDecoder;
  if (!d) return XA_ERROR_OUT_OF_MEMORY;
  int err = MPG123_OK;
  d->Handle = mpg123_new(nullptr, &err);
  if (!d->Handle) {
    delete d;
    return XA_FAILURE;
  }
  mpg123_param(d->Handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  *Decoder = d;
  return XA_SUCCESS;
}

void xa_decoder_delete(TXaDecoder* d) {
  if (!d) return;
  d->CloseInput();
  mpg123_delete(d->Handle);
  d->Wav.Close();
  delete d;
}

int xa_decoder_close(TXaDecoder* d) {
  if (!d) return XA_FAILURE;
  d->CloseInput();
  return d->Wav.Close() ? XA_SUCCESS : XA_ERROR_WRITE_FAILED;
}

int xa_decoder_input_module_register(TXaDecoder* d, const TXaModule* Module) {
  if (!d || !Module || Module->Output) return XA_FAILURE;
  d->InputModule = Module;
  return XA_SUCCESS;
}

int xa_decoder_output_module_register(TXaDecoder* d, const TXaModule* Module) {
  if (!d || !Module || !Module->Output) return XA_FAILURE;
  d->OutputModule = Module;
  return XA_SUCCESS;
}

int xa_decoder_output_new(TXaDecoder* d, const char* Name, int) {
  if (!d || !Name) return XA_FAILURE;
  const TXaModule* m = d->OutputModule;
  const size_t n = m ? std::strlen(m->Prefix) : 0;
  if (!m || std::strncmp(Name, m->Prefix, n) != 0 || !Name[n]) return XA_ERROR_NO_MODULE;
  d->OutputPath = Name + n;
  d->OutputNamed = true;
  return XA_SUCCESS;
}

int xa_decoder_output_open(TXaDecoder* d) {
  if (!d || !d->OutputNamed) return XA_ERROR_NO_MODULE;
  d->Wav.Close();
  const uint16_t channels = d->Control.Stereo ? 2 : 1;
  const uint16_t bits = d->Control.BytesPerSample == 1 ? 8 : 16;
  return d->Wav.Open(d->OutputPath, channels, d->Control.SampleRate, bits) ? XA_SUCCESS
                                                                           : XA_ERROR_OPEN_FAILED;
}

int xa_decoder_output_set_control(TXaDecoder* d, const TXaOutputControl* Control, uint32_t Mask) {
  if (!d || !Control) return XA_FAILURE;
  if (Mask & XA_CONTROL_BYTES_PER_SAMPLE) {
    if (Control->BytesPerSample != 1 && Control->BytesPerSample != 2) return XA_FAILURE;
    d->Control.BytesPerSample = Control->BytesPerSample;
  }
  if (Mask & XA_CONTROL_SAMPLE_RATE) {
    if (Control->SampleRate < 8000 || Control->SampleRate > 48000) return XA_FAILURE;
    d->Control.SampleRate = Control->SampleRate;
  }
  if (Mask & XA_CONTROL_STEREO) d->Control.Stereo = Control->Stereo ? 1 : 0;
  // The header of an output opened before is written again with these values.
  if (d->Wav.IsOpen()) {
    d->Wav.Close();
    return xa_decoder_output_open(d);
  }
  return XA_SUCCESS;
}

int xa_decoder_input_new(TXaDecoder* d, const char* Name, int) {
  if (!d || !Name || !d->InputModule) return XA_ERROR_NO_MODULE;
  d->InputName = Name;
  d->InputNamed = true;
  return XA_SUCCESS;
}

int xa_decoder_input_open(TXaDecoder* d) {
  if (!d || !d->InputNamed) return XA_ERROR_NO_MODULE;
  d->CloseInput();
  d->Duration = 0;
  d->Announced = -1;
  d->Decoded = 0;
  d->Played = 0;
  d->PastAnnounced = false;
  d->ErrorsInRow = 0;
  mpg123_handle* h = d->Handle;
  // The stream is decoded at its own rate and resampled here; libmpg123 only mixes.
  mpegread::AcceptEveryRate(h, d->Control.Stereo ? 2 : 1);
  // A damaged stretch longer than the default limit would end the stream.
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  d->Fd = mpegread::OpenRegularFile(d->InputName.c_str());
  if (d->Fd < 0) return XA_ERROR_OPEN_FAILED;
  d->Source = std::make_unique<mpegread::TFileSource>(d->Fd);
  if (d->Source->Open(h) != MPG123_OK) {
    d->CloseInput();
    return XA_ERROR_OPEN_FAILED;
  }
  d->InputOpen = true;
  // The length from a scan on a handle of its own: a scan on this one would move its
  // gapless start. A regular file bounds the scan.
  mpegread::TStreamLength length;
  if (mpegread::ScanStream(d->Fd, -1, length) && length.Samples > 0)
    d->Duration = static_cast<uint32_t>(length.Samples / length.Rate);
  long delay = -1;
  double unused = 0;
  const off_t announced = mpg123_length(h);
  if (mpg123_getstate(h, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0 &&
      announced > 0)
    d->Announced = announced;
  return XA_SUCCESS;
}

uint32_t xa_decoder_input_duration(const TXaDecoder* d) { return d ? d->Duration : 0; }

void xa_decoder_position(const TXaDecoder* d, uint32_t* Minutes, uint32_t* Seconds) {
  uint64_t s = 0;
  if (d && d->InputOpen) s = d->Played / d->Control.SampleRate;
  if (Minutes) *Minutes = static_cast<uint32_t>(s / 60);
  if (Seconds) *Seconds = static_cast<uint32_t>(s % 60);
}

uint64_t xa_decoder_output_frames(const TXaDecoder* d) { return d ? d->Played : 0; }

int xa_decoder_decode(TXaDecoder* d) {
  if (!d || !d->InputOpen) return XA_ERROR_NO_INPUT;
  off_t frame = 0;
  unsigned char* audio = nullptr;
  size_t bytes = 0;
  const int r = mpg123_decode_frame(d->Handle, &frame, &audio, &bytes);
  switch (r) {
    case MPG123_OK: {
      d->ErrorsInRow = 0;
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(d->Handle, &rate, &channels, &encoding);
      if (bytes && !Deliver(d, rate, audio, bytes)) return XA_ERROR_WRITE_FAILED;
      d->Decoded +=
          static_cast<int64_t>(bytes / (2 * static_cast<size_t>(channels ? channels : 1)));
      if (!d->PastAnnounced && d->Announced >= 0 && d->Decoded >= d->Announced) {
        d->PastAnnounced = true;
        mpg123_param(d->Handle, MPG123_RESYNC_LIMIT, kTrailingResyncLimit, 0);
      }
      return bytes ? XA_SUCCESS : XA_ERROR_TRY_AGAIN;
    }
    case MPG123_NEW_FORMAT:
      return XA_ERROR_TRY_AGAIN;
    case MPG123_DONE:
      return Drain(d) ? XA_ERROR_END_OF_INPUT : XA_ERROR_WRITE_FAILED;
    default:
      // Past the announced length junk is the end, as for a plain decode.
      if (d->PastAnnounced || ++d->ErrorsInRow > kMaxErrorsInRow)
        return Drain(d) ? XA_ERROR_END_OF_INPUT : XA_ERROR_WRITE_FAILED;
      return XA_ERROR_INVALID_FRAME;
  }
}

}  // namespace xaudio
