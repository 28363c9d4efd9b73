#include "platform/codecs/xaudio.h"

#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The WAV writer: a 44-byte header, the data, the sizes set when closed.
class TWavWriter {
 public:
  ~TWavWriter() { Close(); }

  bool Open(const std::string& Path, uint16_t Channels, uint32_t Rate, uint16_t Bits) {
    FFile = std::fopen(Path.c_str(), "wb");
    if (!FFile) return false;
    FChannels = Channels;
    FRate = Rate;
    FBits = Bits;
    FData = 0;
    uint8_t h[44];
    Header(h);
    if (std::fwrite(h, 1, sizeof h, FFile) != sizeof h) {
      Close();
      return false;
    }
    return true;
  }
  bool Write(const void* Data, size_t Count) {
    if (!FFile) return false;
    if (std::fwrite(Data, 1, Count, FFile) != Count) return false;
    FData += Count;
    return true;
  }
  void Close() {
    if (!FFile) return;
    uint8_t h[44];
    Header(h);
    if (std::fseek(FFile, 0, SEEK_SET) == 0) std::fwrite(h, 1, sizeof h, FFile);
    std::fclose(FFile);
    FFile = nullptr;
  }
  bool IsOpen() const { return FFile != nullptr; }

 private:
  void Header(uint8_t* h) const {
    const uint32_t data =
        FData > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(FData);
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

  std::FILE* FFile = nullptr;
  uint16_t FChannels = 2, FBits = 16;
  uint32_t FRate = 44100;
  uint64_t FData = 0;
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
  std::vector<unsigned char> Buffer;
  long Rate = 44100;
  uint32_t Duration = 0;
  int ErrorsInRow = 0;
};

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
  // A damaged stretch longer than the default limit would end the stream.
  mpg123_param(d->Handle, MPG123_RESYNC_LIMIT, -1, 0);
  *Decoder = d;
  return XA_SUCCESS;
}

void xa_decoder_delete(TXaDecoder* d) {
  if (!d) return;
  if (d->InputOpen) mpg123_close(d->Handle);
  mpg123_delete(d->Handle);
  d->Wav.Close();
  delete d;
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
  // The header of an output opened before is written again with these values at close.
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
  if (d->InputOpen) {
    mpg123_close(d->Handle);
    d->InputOpen = false;
  }
  mpg123_handle* h = d->Handle;
  const long rate = static_cast<long>(d->Control.SampleRate);
  mpg123_param(h, MPG123_FORCE_RATE, rate, 0);
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_FORCE_STEREO | MPG123_FORCE_MONO, 0);
  mpg123_param(h, MPG123_ADD_FLAGS, d->Control.Stereo ? MPG123_FORCE_STEREO : MPG123_FORCE_MONO, 0);
  mpg123_format_none(h);
  const int enc = d->Control.BytesPerSample == 1 ? MPG123_ENC_UNSIGNED_8 : MPG123_ENC_SIGNED_16;
  if (mpg123_format(h, rate, d->Control.Stereo ? MPG123_STEREO : MPG123_MONO, enc) != MPG123_OK)
    return XA_FAILURE;
  if (mpg123_open(h, d->InputName.c_str()) != MPG123_OK) return XA_ERROR_OPEN_FAILED;
  d->InputOpen = true;
  d->Rate = rate;
  d->ErrorsInRow = 0;
  // The length comes from a scan of the whole stream; the position is kept.
  if (mpg123_scan(h) == MPG123_OK) {
    const off_t samples = mpg123_length(h);
    if (samples > 0) d->Duration = static_cast<uint32_t>(samples / rate);
  }
  d->Buffer.assign(mpg123_outblock(h), 0);
  return XA_SUCCESS;
}

uint32_t xa_decoder_input_duration(const TXaDecoder* d) { return d ? d->Duration : 0; }

void xa_decoder_position(const TXaDecoder* d, uint32_t* Minutes, uint32_t* Seconds) {
  uint64_t s = 0;
  if (d && d->InputOpen) {
    const off_t at = mpg123_tell(d->Handle);
    if (at > 0) s = static_cast<uint64_t>(at) / static_cast<uint64_t>(d->Rate);
  }
  if (Minutes) *Minutes = static_cast<uint32_t>(s / 60);
  if (Seconds) *Seconds = static_cast<uint32_t>(s % 60);
}

int xa_decoder_decode(TXaDecoder* d) {
  if (!d || !d->InputOpen) return XA_ERROR_NO_INPUT;
  size_t done = 0;
  const int r = mpg123_read(d->Handle, d->Buffer.data(), d->Buffer.size(), &done);
  if (done && !d->Wav.Write(d->Buffer.data(), done)) return XA_ERROR_WRITE_FAILED;
  switch (r) {
    case MPG123_OK:
    case MPG123_NEW_FORMAT:
      d->ErrorsInRow = 0;
      return done ? XA_SUCCESS : XA_ERROR_TRY_AGAIN;
    case MPG123_DONE:
      return XA_ERROR_END_OF_INPUT;
    default:
      if (++d->ErrorsInRow > kMaxErrorsInRow) return XA_ERROR_END_OF_INPUT;
      return XA_ERROR_INVALID_FRAME;
  }
}

}  // namespace xaudio
