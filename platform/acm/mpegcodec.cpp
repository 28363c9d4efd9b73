// The MPEG codecs: Layer-3 (tag 85) over libmp3lame and Layer II (tag 80) over libtwolame,
// both decoded by libmpg123. Formats keep the PCM side's rate; a stream whose frames are
// at another rate than its format says is decoded at its own rate and resampled to the
// PCM side's (libswresample).
#include <lame/lame.h>
#include <mpg123.h>
#include <twolame.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>

#include "platform/acm/acmdriver.h"
#include "platform/codecs/mpegread.h"
#include "platform/codecs/resampler.h"

namespace acm {

namespace {

// The encoders' set-up keeps tables that are built once; callers may open streams on
// several threads.
std::mutex& EncoderSetupLock() {
  // Built on first use, which C++ makes thread-safe, so it exists whenever the first encoder asks
  // for it.
  static std::mutex m;
  return m;
}

// Separates the MPEG-1 rates from the lower ones. The frame size of Layer-3, the table of legal
// bit rates and the version given to libtwolame all depend on this choice.
bool IsMpeg1Rate(DWORD r) { return r == 32000 || r == 44100 || r == 48000; }

// Copies a format structure as raw bytes, including the fields that follow its WAVEFORMATEX part.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

std::string DescribeMpeg(int kbps, DWORD rate, const char* mode) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d kBit/s, %s Hz, %s", kbps, RateText(rate).c_str(), mode);
  return buf;
}

int KbpsOf(const WAVEFORMATEX* f) {
  // Adding 500 rounds to the nearest kbit/s: 15999 bytes/s is 127992 bit/s and gives 128, not 127.
  return static_cast<int>((f->nAvgBytesPerSec * 8 + 500) / 1000);
}

bool PCM16(const WAVEFORMATEX* f) { return ValidPCM(f) && f->wBitsPerSample == 16; }

// The bytes are copied because the input pointer need not be aligned for int16_t. An odd last byte
// is dropped.
std::vector<int16_t> Samples(const uint8_t* in, size_t bytes) {
  std::vector<int16_t> s(bytes / 2);
  if (!s.empty()) std::memcpy(s.data(), in, s.size() * 2);
  return s;
}

// ---------------------------------------------------------------------------------------
// Decoding

class TMpegDecoder : public TCodec {
 public:
  // Only the rate and channel count of the PCM side are kept, and any count other than 1 is
  // treated as 2. When set-up fails the handle stays null, Ready() is false and IfReady discards
  // the object.
  explicit TMpegDecoder(const WAVEFORMATEX& dst)
      : FRate(static_cast<long>(dst.nSamplesPerSec)), FChannels(dst.nChannels == 1 ? 1 : 2) {
    int err = 0;
    FHandle = mpg123_new(nullptr, &err);
    if (!FHandle) return;
    mpg123_param(FHandle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(FHandle, MPG123_RESYNC_LIMIT, -1,
                 0);  // junk before audio is skipped, not an error
    // libmpg123 mixes the channels; its own rate conversion is far too coarse.
    mpegread::AcceptEveryRate(FHandle, FChannels);
    // Feed mode: the data comes in pieces through Process, and a frame may be split between two
    // calls.
    if (mpg123_open_feed(FHandle) != MPG123_OK) {
      mpg123_delete(FHandle);
      FHandle = nullptr;
    }
  }
  ~TMpegDecoder() override {
    if (FHandle) mpg123_delete(FHandle);
  }
  bool Ready() const { return FHandle != nullptr; }

  // Feeds the input, then reads until libmpg123 asks for more. Running out of input is the normal
  // end of a call; the decoder keeps an incomplete frame for the next one.
  bool Process(const uint8_t* In, size_t Count, bool End, std::vector<uint8_t>& Out) override {
    if (!FHandle) return false;
    if (Count && mpg123_feed(FHandle, In, Count) != MPG123_OK) return false;
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(FHandle, FBuffer, sizeof FBuffer, &done);
      // Delivered before the result code is looked at, because a read may return samples together
      // with MPG123_NEED_MORE; breaking first would lose them.
      if (done && !Deliver(done, Out)) return false;
      if (r == MPG123_OK || r == MPG123_NEW_FORMAT) continue;
      if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
      return false;
    }
    // The end of the stream: what the resampler still holds.
    if (End && FResampler.IsOpen()) return FResampler.Flush(Out);
    return true;
  }

  void Restart() override {
    if (!FHandle) return;
    // The resampler is closed without a flush, so its held samples are discarded and do not leak
    // into the next stream. The handle is reopened rather than remade, which keeps the parameters
    // set in the constructor.
    FResampler.Close();
    mpg123_close(FHandle);
    mpg123_open_feed(FHandle);
  }

 private:
  bool Deliver(size_t Bytes, std::vector<uint8_t>& Out) {
    long rate = 0;
    int channels = 0, encoding = 0;
    // Asked for at each delivery, because the rate may change in the middle of a stream.
    if (mpg123_getformat(FHandle, &rate, &channels, &encoding) != MPG123_OK) return false;
    // The tail of the old rate is written before any samples of the new one, so the output stays
    // in order. This also covers a return to FRate: the resampler is opened only for other rates,
    // so its input rate then differs.
    if (FResampler.IsOpen() && FResampler.InRate() != rate && !FResampler.Flush(Out)) return false;
    // At the expected rate the samples pass through unchanged and the resampler is not involved.
    if (rate == FRate) {
      Out.insert(Out.end(), FBuffer, FBuffer + Bytes);
      return true;
    }
    if (!FResampler.IsOpen() && !FResampler.Open(rate, FRate, FChannels)) return false;
    // Convert counts frames, not bytes: 4608 bytes of 16-bit stereo are 4608 / 4 = 1152 frames.
    return FResampler.Convert(reinterpret_cast<const int16_t*>(FBuffer),
                              Bytes / (2 * static_cast<size_t>(FChannels)), Out);
  }

  mpg123_handle* FHandle = nullptr;
  const long FRate;
  const int FChannels;
  mpegread::TResampler FResampler;
  // Aligned for int16_t because Deliver hands the same bytes to the resampler as samples.
  alignas(int16_t) unsigned char FBuffer[32768];
};

// ---------------------------------------------------------------------------------------
// Encoding

// What both encoders share: whole source frames in, one flush at the end, and a new stream
// when audio follows the flush.
class TPcmEncoder : public TCodec {
 public:
  virtual bool Ready() const = 0;

  bool Process(const uint8_t* In, size_t Count, bool End, std::vector<uint8_t>& Out) override {
    if (FFlushed && Count) Restart();  // more audio after the end: a new stream
    if (!Ready()) return false;
    // Only whole frames are encoded; the bytes of an incomplete last frame are not kept for the
    // next call.
    const int frames = static_cast<int>(Count / FSrc.nBlockAlign);
    if (frames > 0) {
      std::vector<int16_t> pcm = Samples(In, static_cast<size_t>(frames) * FSrc.nBlockAlign);
      // Room for the worst case of one call: 1152 frames with a slack of 7200 give 1440 + 7200 =
      // 8640 bytes.
      std::vector<unsigned char> buf(static_cast<size_t>(frames) * 5 / 4 + FSlack);
      const int n = Encode(pcm.data(), frames, buf.data(), static_cast<int>(buf.size()));
      // Zero is a normal answer, since an encoder holds samples until a frame is full; only a
      // negative result is a failure.
      if (n < 0) return false;
      Out.insert(Out.end(), buf.begin(), buf.begin() + n);
      FFed = true;
    }
    // Flushes once per stream. A second End without new audio writes nothing, and so does an End
    // before any audio.
    if (End && FFed && !FFlushed) {
      std::vector<unsigned char> buf(16384);
      const int n = Flush(buf.data(), static_cast<int>(buf.size()));
      if (n < 0) return false;
      Out.insert(Out.end(), buf.begin(), buf.begin() + n);
      FFlushed = true;
    }
    return true;
  }

  void Restart() override {
    // Drop must come before Build, which overwrites the encoder pointer and would leak the old
    // one. If Build fails, the next Process sees Ready() false and returns false.
    Drop();
    FFlushed = false;
    FFed = false;
    Build();
  }

 protected:
  // Slack: what the encoder may give out beyond 5/4 of the frames it gets.
  TPcmEncoder(const WAVEFORMATEX& src, size_t slack) : FSrc(src), FSlack(slack) {}

  // Build makes the encoder (Ready() tells whether it could), Drop frees it; Encode and
  // Flush return the bytes written, negative on failure.
  virtual void Build() = 0;
  // Must accept an encoder that is already gone: it runs in the destructor and in Restart, also
  // after a failed Build.
  virtual void Drop() = 0;
  virtual int Encode(int16_t* Pcm, int Frames, unsigned char* Buf, int Size) = 0;
  virtual int Flush(unsigned char* Buf, int Size) = 0;

  // A copy, so the caller's format need not outlive the codec. Only the WAVEFORMATEX part is
  // taken, which is all that PCM needs.
  const WAVEFORMATEX FSrc;

 private:
  const size_t FSlack;
  // Set by the flush and cleared by Restart; audio that arrives while it is set starts a new
  // stream.
  bool FFlushed = false;
  bool FFed = false;  // audio came since the start; an empty stream flushes nothing
};

// Layer-3 over libmp3lame.
class TLameEncoder : public TPcmEncoder {
 public:
  TLameEncoder(const WAVEFORMATEX& src, int kbps, bool high)
      : TPcmEncoder(src, 7200), FKbps(kbps), FHigh(high) {
    // Called here and not in the base constructor, where a virtual call would not reach this
    // class. The destructor calls Drop itself for the same reason.
    Build();
  }
  ~TLameEncoder() override { Drop(); }
  bool Ready() const override { return FLame != nullptr; }

 protected:
  void Build() override {
    std::lock_guard<std::mutex> g(EncoderSetupLock());
    FLame = lame_init();
    if (!FLame) return;
    lame_set_num_channels(FLame, FSrc.nChannels);
    lame_set_in_samplerate(FLame, static_cast<int>(FSrc.nSamplesPerSec));
    // Set explicitly, because LAME may otherwise choose a lower output rate for a low bit rate,
    // and the stream would no longer match its format.
    lame_set_out_samplerate(FLame, static_cast<int>(FSrc.nSamplesPerSec));
    lame_set_mode(FLame, FSrc.nChannels == 1 ? MONO : JOINT_STEREO);
    // Constant bit rate, in line with the fixed nAvgBytesPerSec that the format announces.
    lame_set_VBR(FLame, vbr_off);
    lame_set_brate(FLame, FKbps);
    // Without this LAME puts an information frame at the start that is meant to be rewritten at
    // the end, which a stream of appended bytes does not allow.
    lame_set_bWriteVbrTag(FLame, 0);
    // Otherwise LAME's own default quality applies.
    if (FHigh) lame_set_quality(FLame, 2);
    if (lame_init_params(FLame) < 0) {
      // Closed directly and not through Drop: the set-up lock is held here and std::mutex is not
      // recursive, so Drop would deadlock.
      lame_close(FLame);
      FLame = nullptr;
    }
  }
  void Drop() override {
    if (!FLame) return;
    // Taken only for the close. Restart runs Drop and then Build, each with its own lock, so a
    // caller must not hold it around them.
    std::lock_guard<std::mutex> g(EncoderSetupLock());
    lame_close(FLame);
    FLame = nullptr;
  }
  int Encode(int16_t* Pcm, int Frames, unsigned char* Buf, int Size) override {
    // The interleaved entry expects two channels. For mono the same samples are passed as left and
    // right.
    return FSrc.nChannels == 2 ? lame_encode_buffer_interleaved(FLame, Pcm, Frames, Buf, Size)
                               : lame_encode_buffer(FLame, Pcm, Pcm, Frames, Buf, Size);
  }
  int Flush(unsigned char* Buf, int Size) override { return lame_encode_flush(FLame, Buf, Size); }

 private:
  int FKbps;
  bool FHigh;
  lame_global_flags* FLame = nullptr;
};

// Layer II over libtwolame.
class TTwoLameEncoder : public TPcmEncoder {
 public:
  TTwoLameEncoder(const WAVEFORMATEX& src, int kbps, WORD mode)
      : TPcmEncoder(src, 16384), FKbps(kbps), FMode(mode) {
    Build();
  }
  ~TTwoLameEncoder() override { Drop(); }
  bool Ready() const override { return FOpts != nullptr; }

 protected:
  void Build() override {
    std::lock_guard<std::mutex> g(EncoderSetupLock());
    FOpts = twolame_init();
    if (!FOpts) return;
    twolame_set_num_channels(FOpts, FSrc.nChannels);
    twolame_set_in_samplerate(FOpts, static_cast<int>(FSrc.nSamplesPerSec));
    twolame_set_out_samplerate(FOpts, static_cast<int>(FSrc.nSamplesPerSec));
    twolame_set_version(FOpts, IsMpeg1Rate(FSrc.nSamplesPerSec) ? TWOLAME_MPEG1 : TWOLAME_MPEG2);
    // The later tests win: a one-channel source ends as mono whatever mode was asked for, and an
    // unrecognised mode stays plain stereo.
    TWOLAME_MPEG_mode mode = TWOLAME_STEREO;
    if (FMode == ACM_MPEG_JOINTSTEREO) mode = TWOLAME_JOINT_STEREO;
    if (FMode == ACM_MPEG_DUALCHANNEL) mode = TWOLAME_DUAL_CHANNEL;
    if (FMode == ACM_MPEG_SINGLECHANNEL || FSrc.nChannels == 1) mode = TWOLAME_MONO;
    twolame_set_mode(FOpts, mode);
    twolame_set_bitrate(FOpts, FKbps);
    twolame_set_verbosity(FOpts, 0);
    // twolame_close also sets the pointer to null, so Ready() turns false without a separate
    // assignment. As in the Layer-3 encoder, Drop cannot be used while the lock is held.
    if (twolame_init_params(FOpts) != 0) twolame_close(&FOpts);
  }
  void Drop() override {
    if (!FOpts) return;
    std::lock_guard<std::mutex> g(EncoderSetupLock());
    twolame_close(&FOpts);
  }
  int Encode(int16_t* Pcm, int Frames, unsigned char* Buf, int Size) override {
    return twolame_encode_buffer_interleaved(FOpts, Pcm, Frames, Buf, Size);
  }
  int Flush(unsigned char* Buf, int Size) override {
    return twolame_encode_flush(FOpts, Buf, Size);
  }

 private:
  int FKbps;
  WORD FMode;
  twolame_options* FOpts = nullptr;
};

// A codec that could be made, or none.
template <class T>
std::unique_ptr<TCodec> IfReady(std::unique_ptr<T> c) {
  // Callers get either a working codec or null, never an object whose set-up failed; the failed
  // one is destroyed here.
  if (!c->Ready()) return nullptr;
  return c;
}

// Decoding and encoding keep the PCM side's rate and channels.
bool PcmPeer(const WAVEFORMATEX* Pcm, const WAVEFORMATEX* Mpeg) {
  // The PCM side must be 16-bit and agree with the MPEG side in both channels and rate: 44100 Hz
  // stereo pairs only with 44100 Hz stereo.
  return PCM16(Pcm) && Pcm->nChannels == Mpeg->nChannels &&
         Pcm->nSamplesPerSec == Mpeg->nSamplesPerSec;
}

// The source's bit rate is not checked, since the decoder takes it from the frames themselves.
MMRESULT QueryDecode(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) {
  return PcmPeer(Dst, Src) && LegalMpegRate(Src->nSamplesPerSec) ? MMSYSERR_NOERROR
                                                                 : ACMERR_NOTPOSSIBLE;
}

DWORD DecodeBound(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, DWORD Bytes) {
  // The floor of 1000 bytes/s (8 kbit/s) keeps a zero or tiny average from dividing by zero or
  // inflating the bound.
  const uint64_t avg = std::max<DWORD>(Src->nAvgBytesPerSec, 1000);
  // Playing time multiplied by PCM bytes per second, plus two frames of 1152 samples. For 16000
  // bytes at 16000 bytes/s to 44100 Hz 16-bit stereo: 176400 + 9216 = 185616. The product is
  // formed in 64 bits because it can exceed a DWORD, and the result is capped below.
  const uint64_t out = uint64_t{Bytes} * Dst->nSamplesPerSec * Dst->nBlockAlign / avg +
                       2 * 1152 * uint64_t{Dst->nBlockAlign};
  return static_cast<DWORD>(std::min<uint64_t>(out, 0x7fffffff));
}

// The answer of a codec to a suggestion: PCM for its own tag; its own tag, at the default
// bit rate, for 16-bit PCM.
MMRESULT SuggestFor(
    WORD ownTag, const WAVEFORMATEX* Src, WAVEFORMATEX* Dst, DWORD cbDst, DWORD Flags,
    const std::function<bool(const WAVEFORMATEX&, std::vector<uint8_t>&)>& MakeOwn) {
  // Fields of Dst count only when their flag is set; they are read here, before Dst is
  // overwritten.
  const bool tagGiven = Flags & ACM_FORMATSUGGESTF_WFORMATTAG;
  const DWORD channels = (Flags & ACM_FORMATSUGGESTF_NCHANNELS) ? Dst->nChannels : Src->nChannels;
  const DWORD rate =
      (Flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? Dst->nSamplesPerSec : Src->nSamplesPerSec;
  // Neither codec changes the rate or the channels, so a request for other values is refused at
  // once.
  if (channels != Src->nChannels || rate != Src->nSamplesPerSec) return ACMERR_NOTPOSSIBLE;
  // Decoding direction: the answer is 16-bit PCM at the source's rate and channels, and any tag or
  // sample size the caller fixed must agree with that.
  if (Src->wFormatTag == ownTag) {
    if (tagGiven && Dst->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
    if ((Flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && Dst->wBitsPerSample != 16)
      return ACMERR_NOTPOSSIBLE;
    if (Src->nChannels != 1 && Src->nChannels != 2) return ACMERR_NOTPOSSIBLE;
    // Zeroed first, so cbSize is 0 and says that no extra bytes follow.
    WAVEFORMATEX r{};
    r.wFormatTag = WAVE_FORMAT_PCM;
    r.nChannels = Src->nChannels;
    r.nSamplesPerSec = Src->nSamplesPerSec;
    r.wBitsPerSample = 16;
    r.nBlockAlign = static_cast<WORD>(2 * r.nChannels);
    r.nAvgBytesPerSec = r.nSamplesPerSec * r.nBlockAlign;
    *Dst = r;
    return MMSYSERR_NOERROR;
  }
  // Encoding is offered only when the caller names this codec's tag; for PCM with no tag given,
  // the codec does not volunteer.
  if (!tagGiven || Dst->wFormatTag != ownTag || !PCM16(Src)) return ACMERR_NOTPOSSIBLE;
  std::vector<uint8_t> own;
  if (!MakeOwn(*Src, own)) return ACMERR_NOTPOSSIBLE;
  // A buffer that is too small gets its own error, so the caller can tell it from an impossible
  // conversion. Dst is left untouched.
  if (cbDst < own.size()) return MMSYSERR_INVALPARAM;
  std::memcpy(Dst, own.data(), own.size());
  return MMSYSERR_NOERROR;
}

// ---------------------------------------------------------------------------------------
// The Layer-3 driver

MPEGLAYER3WAVEFORMAT Layer3Format(int kbps, DWORD rate, WORD channels) {
  MPEGLAYER3WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = channels;
  f.wfx.nSamplesPerSec = rate;
  // 1 kbit/s is 125 bytes/s, so 128 kbit/s gives 16000. Query relies on this when it asks for a
  // multiple of 125.
  f.wfx.nAvgBytesPerSec = static_cast<DWORD>(kbps) * 125;
  // A block is one byte, so compressed data may be cut anywhere and need not be handed over frame
  // by frame.
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  f.wID = MPEGLAYER3_ID_MPEG;
  f.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
  // Bytes in one frame, rounded down: 144 * 128 * 1000 / 44100 = 417 for MPEG-1. Below 32000 Hz a
  // Layer-3 frame holds 576 samples instead of 1152, hence 72: 64 kbit/s at 22050 Hz gives 208.
  f.nBlockSize = static_cast<WORD>((IsMpeg1Rate(rate) ? 144 : 72) * kbps * 1000 / rate);
  f.nFramesPerBlock = 1;
  f.nCodecDelay = 1393;
  return f;
}

struct TEntry {
  int kbps;
  DWORD rate;
  WORD channels;
};

// The list's order is part of the interface: the configuration window and the plug-ins
// select entries by index and by text.
const TEntry Layer3List[] = {
    {320, 44100, 2}, {224, 44100, 2}, {80, 44100, 2},                    // 0-2
    {128, 44100, 2}, {112, 44100, 2}, {96, 44100, 2},                    // 3-5
    {256, 44100, 2}, {192, 44100, 2}, {160, 44100, 2},                   // 6-8
    {128, 48000, 2}, {112, 48000, 2}, {96, 48000, 2},                    // 9-11
    {320, 48000, 2}, {256, 48000, 2}, {192, 48000, 2}, {160, 48000, 2},  // 12-15
    {64, 48000, 2},  {128, 32000, 2}, {96, 32000, 2},  {64, 32000, 2},   // 16-19
    {64, 22050, 2},  {56, 22050, 2},  {48, 22050, 2},  {80, 22050, 2},   // 20-23
    {40, 22050, 2},  {32, 22050, 2},  {64, 22050, 1},  {48, 22050, 1},   // 24-27
    {40, 22050, 1},  {32, 22050, 1},  {24, 22050, 1},  {16, 22050, 1},   // 28-31
    {64, 24000, 2},  {48, 24000, 2},  {32, 24000, 1},  {32, 16000, 2},   // 32-35
    {24, 16000, 1},  {16, 16000, 1},  {24, 11025, 1},  {16, 11025, 1},   // 36-39
    {8, 8000, 1},    {16, 8000, 1},   {16, 12000, 1},  {32, 44100, 2},   // 40-43
    {64, 44100, 2},  {56, 44100, 2},  {48, 44100, 2},                    // 44-46
    {160, 44100, 1}, {128, 44100, 1}, {96, 44100, 1},  {64, 44100, 1},   // 47-50
    {56, 44100, 1},  {48, 44100, 1},  {32, 44100, 1},                    // 51-53
};

// The formats are built once in the constructor and do not change afterwards. The other methods
// are const and work from their arguments; the state of a conversion lives in the codec that Open
// returns.
class TLayer3Codec : public TDriver {
 public:
  TLayer3Codec() {
    for (const TEntry& e : Layer3List) {
      const MPEGLAYER3WAVEFORMAT f = Layer3Format(e.kbps, e.rate, e.channels);
      FList.push_back(Bytes(&f, sizeof f));
    }
  }

  void Details(ACMDRIVERDETAILSA& d) const override {
    d.fccType = 0x63647561;  // "audc"
    d.wMid = 172;
    d.wPid = 13;
    d.vdwACM = ACM_VERSION;
    d.vdwDriver = 0x01000000;
    d.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    // Must equal the number of entries Tags returns.
    d.cFormatTags = 2;
    CopyText(d.szShortName, sizeof d.szShortName, "MPEG Layer-3 Codec");
    CopyText(d.szLongName, sizeof d.szLongName, "MPEG Layer-3 Codec (libmp3lame, libmpg123)");
    CopyText(d.szFeatures, sizeof d.szFeatures,
             "Encodes 16-bit PCM to MPEG Layer-3 and decodes it.");
  }

  std::vector<TFormatTag> Tags() const override {
    // The sizes are 18 bytes for WAVEFORMATEX alone and 18 + 12 = 30 with the Layer-3 fields.
    return {{WAVE_FORMAT_PCM, 18, "PCM"}, {WAVE_FORMAT_MPEGLAYER3, 30, "MPEG Layer-3"}};
  }

  const std::vector<std::vector<uint8_t>>& Formats(WORD Tag) const override {
    // The result is a reference, so other tags need a real empty list to refer to. PCM gets the
    // empty list too, although Tags names it.
    return Tag == WAVE_FORMAT_MPEGLAYER3 ? FList : FNone;
  }

  bool Describe(const WAVEFORMATEX* f, std::string& Text) const override {
    if (!f) return false;
    if (f->wFormatTag == WAVE_FORMAT_PCM) return DescribePCM(f, Text);
    if (f->wFormatTag != WAVE_FORMAT_MPEGLAYER3 || (f->nChannels != 1 && f->nChannels != 2))
      return false;
    // List entry 3 reads "128 kBit/s, 44,100 Hz, Stereo".
    Text = DescribeMpeg(KbpsOf(f), f->nSamplesPerSec, f->nChannels == 1 ? "Mono" : "Stereo");
    return true;
  }

  MMRESULT Suggest(const WAVEFORMATEX* Src, WAVEFORMATEX* Dst, DWORD cbDst,
                   DWORD Flags) const override {
    return SuggestFor(WAVE_FORMAT_MPEGLAYER3, Src, Dst, cbDst, Flags,
                      [](const WAVEFORMATEX& pcm, std::vector<uint8_t>& out) {
                        // Default bit rates: 128 for stereo and 64 for mono at MPEG-1 rates, half
                        // of that below. 22050 Hz mono gets 32. The check that follows rejects
                        // rates outside MPEG, such as 96000 Hz, and more than two channels.
                        const bool one = IsMpeg1Rate(pcm.nSamplesPerSec);
                        const int kbps = pcm.nChannels == 2 ? (one ? 128 : 64) : (one ? 64 : 32);
                        if (!LegalMpegBitrate(3, pcm.nSamplesPerSec, pcm.nChannels, kbps))
                          return false;
                        const MPEGLAYER3WAVEFORMAT f =
                            Layer3Format(kbps, pcm.nSamplesPerSec, pcm.nChannels);
                        out = Bytes(&f, sizeof f);
                        return true;
                      });
  }

  MMRESULT Query(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const override {
    if (Src->wFormatTag == WAVE_FORMAT_MPEGLAYER3) return QueryDecode(Src, Dst);
    if (Dst->wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
      // KbpsOf rounds, so the exact multiple is tested as well: 16001 bytes/s would round to a
      // legal 128 but is refused.
      return PcmPeer(Src, Dst) && Dst->nAvgBytesPerSec % 125 == 0 &&
                     LegalMpegBitrate(3, Dst->nSamplesPerSec, Dst->nChannels, KbpsOf(Dst))
                 ? MMSYSERR_NOERROR
                 : ACMERR_NOTPOSSIBLE;
    }
    return ACMERR_NOTPOSSIBLE;
  }

  std::unique_ptr<TCodec> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst,
                               bool High) const override {
    // The source tag alone gives the direction. The formats are not checked again here, so the
    // pair should have passed Query first. High affects only the encoder.
    if (Src->wFormatTag == WAVE_FORMAT_MPEGLAYER3) return MakeMpegDecoder(Dst);
    return IfReady(std::make_unique<TLameEncoder>(*Src, KbpsOf(Dst), High));
  }

  DWORD OutputBound(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, DWORD Bytes) const override {
    if (Src->wFormatTag == WAVE_FORMAT_MPEGLAYER3) return DecodeBound(Src, Dst, Bytes);
    const uint64_t frames = Bytes / Src->nBlockAlign;
    // The same sum as the buffer in TPcmEncoder::Process: 5/4 of the frames plus the slack of
    // 7200. The two must be changed together.
    return static_cast<DWORD>(frames * 5 / 4 + 7200);
  }

 private:
  std::vector<std::vector<uint8_t>> FList, FNone;
};

// ---------------------------------------------------------------------------------------
// The Layer II driver

MPEG1WAVEFORMAT Layer2Format(int kbps, DWORD rate, WORD mode) {
  MPEG1WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  // The channel count follows from the mode, so the two cannot disagree in a format built here.
  f.wfx.nChannels = mode == ACM_MPEG_SINGLECHANNEL ? 1 : 2;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.nAvgBytesPerSec = static_cast<DWORD>(kbps) * 125;
  // One whole frame, rounded down: 144 * 192 * 1000 / 44100 = 626. The factor is 144 at every
  // rate, because a Layer II frame holds 1152 samples at the lower rates too.
  f.wfx.nBlockAlign = static_cast<WORD>(144 * kbps * 1000 / rate);
  f.wfx.wBitsPerSample = 0;
  // Counts the fields after the WAVEFORMATEX part; ModeOf and Layer2Kbps read those fields only
  // when cbSize is at least this.
  f.wfx.cbSize = 22;
  f.fwHeadLayer = ACM_MPEG_LAYER2;
  f.dwHeadBitrate = static_cast<DWORD>(kbps) * 1000;
  f.fwHeadMode = mode;
  f.fwHeadModeExt = mode == ACM_MPEG_JOINTSTEREO ? 0x0f : 0;
  f.wHeadEmphasis = 1;
  f.fwHeadFlags = IsMpeg1Rate(rate) ? ACM_MPEG_ID_MPEG1 : 0;
  return f;
}

const char* ModeName(WORD mode) {
  switch (mode) {
    case ACM_MPEG_JOINTSTEREO:
      return "Joint Stereo";
    case ACM_MPEG_DUALCHANNEL:
      return "Dual Channel";
    case ACM_MPEG_SINGLECHANNEL:
      return "Mono";
    default:
      return "Stereo";
  }
}

// The mode of a tag-80 format: from its own field when it carries one, else its channels.
WORD ModeOf(const WAVEFORMATEX* f) {
  // The cast is allowed only when cbSize says the bytes are there; a shorter format would be read
  // past its end. A mode field that is zero or holds several modes at once falls through to the
  // channel count.
  if (f->cbSize >= 22) {
    const auto* m = reinterpret_cast<const MPEG1WAVEFORMAT*>(f);
    if (m->fwHeadMode == ACM_MPEG_STEREO || m->fwHeadMode == ACM_MPEG_JOINTSTEREO ||
        m->fwHeadMode == ACM_MPEG_DUALCHANNEL || m->fwHeadMode == ACM_MPEG_SINGLECHANNEL)
      return m->fwHeadMode;
  }
  return f->nChannels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
}

int Layer2Kbps(const WAVEFORMATEX* f) {
  if (f->cbSize >= 22) {
    const auto* m = reinterpret_cast<const MPEG1WAVEFORMAT*>(f);
    // A header bit rate of 0 counts as not given, and the average byte rate is used instead.
    if (m->dwHeadBitrate) return static_cast<int>(m->dwHeadBitrate / 1000);
  }
  return KbpsOf(f);
}

class TLayer2Codec : public TDriver {
 public:
  // Layer II at 44,100 Hz: indexes 0-9 stereo, 10-19 joint stereo, 20-29 dual channel,
  // 30-39 mono; then 48,000 Hz stereo and joint stereo.
  TLayer2Codec() {
    // Each list has ten rates, and each mono rate is half the stereo rate at the same place. The
    // order of the loops fixes the indexes: three times ten, then mono, then 48,000 Hz stereo at
    // 40-42 and joint stereo at 43-45.
    const int two[] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    const int one[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
    for (WORD mode : {ACM_MPEG_STEREO, ACM_MPEG_JOINTSTEREO, ACM_MPEG_DUALCHANNEL})
      for (int k : two) Add(k, 44100, mode);
    for (int k : one) Add(k, 44100, ACM_MPEG_SINGLECHANNEL);
    for (WORD mode : {ACM_MPEG_STEREO, ACM_MPEG_JOINTSTEREO})
      for (int k : {128, 192, 256}) Add(k, 48000, mode);
  }

  void Details(ACMDRIVERDETAILSA& d) const override {
    d.fccType = 0x63647561;
    d.wMid = 194;
    d.wPid = 1;
    d.vdwACM = ACM_VERSION;
    d.vdwDriver = 0x01000000;
    d.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
    d.cFormatTags = 2;
    CopyText(d.szShortName, sizeof d.szShortName, "QDesign MPEG Codec");
    CopyText(d.szLongName, sizeof d.szLongName,
             "QDesign MPEG Codec: MPEG Layer II (libtwolame, libmpg123)");
    CopyText(d.szFeatures, sizeof d.szFeatures,
             "Encodes 16-bit PCM to MPEG Layer II and decodes MPEG audio.");
  }

  std::vector<TFormatTag> Tags() const override {
    // 40 is the 18 bytes of WAVEFORMATEX plus the 22 extra bytes of the MPEG format.
    return {{WAVE_FORMAT_PCM, 18, "PCM"}, {WAVE_FORMAT_MPEG, 40, "MPEG"}};
  }

  const std::vector<std::vector<uint8_t>>& Formats(WORD Tag) const override {
    return Tag == WAVE_FORMAT_MPEG ? FList : FNone;
  }

  bool Describe(const WAVEFORMATEX* f, std::string& Text) const override {
    if (!f) return false;
    if (f->wFormatTag == WAVE_FORMAT_PCM) return DescribePCM(f, Text);
    if (f->wFormatTag != WAVE_FORMAT_MPEG || (f->nChannels != 1 && f->nChannels != 2)) return false;
    // The mode has to be in the text: entries 0 and 10 are both 64 kbit/s at 44,100 Hz and differ
    // only in "Stereo" and "Joint Stereo".
    Text = DescribeMpeg(Layer2Kbps(f), f->nSamplesPerSec, ModeName(ModeOf(f)));
    return true;
  }

  MMRESULT Suggest(const WAVEFORMATEX* Src, WAVEFORMATEX* Dst, DWORD cbDst,
                   DWORD Flags) const override {
    return SuggestFor(WAVE_FORMAT_MPEG, Src, Dst, cbDst, Flags,
                      [](const WAVEFORMATEX& pcm, std::vector<uint8_t>& out) {
                        const WORD mode =
                            pcm.nChannels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
                        // The defaults do not fit every rate. Stereo at 22050 Hz gets no
                        // suggestion, as 192 is above the 160 allowed there, while mono at 22050
                        // Hz passes with 96.
                        const int kbps = pcm.nChannels == 1 ? 96 : 192;
                        if (!LegalMpegBitrate(2, pcm.nSamplesPerSec, pcm.nChannels, kbps))
                          return false;
                        const MPEG1WAVEFORMAT f = Layer2Format(kbps, pcm.nSamplesPerSec, mode);
                        out = Bytes(&f, sizeof f);
                        return true;
                      });
  }

  MMRESULT Query(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const override {
    if (Src->wFormatTag == WAVE_FORMAT_MPEG) return QueryDecode(Src, Dst);
    if (Dst->wFormatTag == WAVE_FORMAT_MPEG) {
      if (Dst->cbSize >= 22) {
        const auto* m = reinterpret_cast<const MPEG1WAVEFORMAT*>(Dst);
        // A layer of 0 is taken as not stated. Any other layer is refused, since the encoder
        // writes Layer II only.
        if (m->fwHeadLayer != 0 && m->fwHeadLayer != ACM_MPEG_LAYER2) return ACMERR_NOTPOSSIBLE;
      }
      const WORD mode = ModeOf(Dst);
      // Single channel must go with one channel and the other modes with two. The encoder forces
      // mono for a one-channel source, so a mismatched format would misdescribe the stream.
      const bool modeFits = (mode == ACM_MPEG_SINGLECHANNEL) == (Dst->nChannels == 1);
      return PcmPeer(Src, Dst) && modeFits &&
                     LegalMpegBitrate(2, Dst->nSamplesPerSec, Dst->nChannels, Layer2Kbps(Dst))
                 ? MMSYSERR_NOERROR
                 : ACMERR_NOTPOSSIBLE;
    }
    return ACMERR_NOTPOSSIBLE;
  }

  std::unique_ptr<TCodec> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst,
                               bool) const override {
    // The quality flag is unnamed because neither branch uses it.
    if (Src->wFormatTag == WAVE_FORMAT_MPEG) return MakeMpegDecoder(Dst);
    return IfReady(std::make_unique<TTwoLameEncoder>(*Src, Layer2Kbps(Dst), ModeOf(Dst)));
  }

  DWORD OutputBound(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, DWORD Bytes) const override {
    if (Src->wFormatTag == WAVE_FORMAT_MPEG) return DecodeBound(Src, Dst, Bytes);
    const uint64_t frames = Bytes / Src->nBlockAlign;
    // One frame with a byte added for padding; the first factor makes the product 64-bit.
    const uint64_t frame = 144ull * Layer2Kbps(Dst) * 1000 / Dst->nSamplesPerSec + 1;
    // Three frames are added for audio held from earlier calls and for the flush. 11520 source
    // frames at 192 kbit/s and 44100 Hz give (10 + 3) * 627 = 8151 bytes.
    return static_cast<DWORD>((frames / 1152 + 3) * frame);
  }

 private:
  void Add(int kbps, DWORD rate, WORD mode) {
    const MPEG1WAVEFORMAT f = Layer2Format(kbps, rate, mode);
    FList.push_back(Bytes(&f, sizeof f));
  }
  std::vector<std::vector<uint8_t>> FList, FNone;
};

}  // namespace

bool LegalMpegRate(DWORD r) {
  // The MPEG-1 rates 32000, 44100 and 48000, with their halves and their quarters.
  switch (r) {
    case 8000:
    case 11025:
    case 12000:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
      return true;
    default:
      return false;
  }
}

bool LegalMpegBitrate(int Layer, DWORD Rate, int Channels, int Kbps) {
  if (!LegalMpegRate(Rate) || (Channels != 1 && Channels != 2)) return false;
  // Below 32000 Hz both layers share this one table; the number of channels makes no difference
  // there.
  static const int lsf[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int l3[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int l2[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  auto in = [Kbps](const int* b, const int* e) { return std::find(b, e, Kbps) != e; };
  if (!IsMpeg1Rate(Rate)) {
    // This refuses 8000, 11025 and 12000 Hz for Layer II, although LegalMpegRate accepts them for
    // Layer-3.
    if (Layer == 2 && Rate < 16000) return false;  // Layer II has no MPEG-2.5
    return in(std::begin(lsf), std::end(lsf));
  }
  if (Layer == 3) return in(std::begin(l3), std::end(l3));
  if (!in(std::begin(l2), std::end(l2))) return false;
  // Layer II: some rates are for one channel only, others for two.
  if (Channels == 1) return Kbps <= 192;
  // For two channels this removes 32, 48, 56 and 80 from the table; for one channel the line above
  // removes 224 and higher.
  return Kbps >= 64 && Kbps != 80;
}

// Serves both drivers. No layer is passed in, because libmpg123 recognises it from the frame
// headers.
std::unique_ptr<TCodec> MakeMpegDecoder(const WAVEFORMATEX* Dst) {
  return IfReady(std::make_unique<TMpegDecoder>(*Dst));
}

std::unique_ptr<TDriver> MakeLayer3Codec() { return std::make_unique<TLayer3Codec>(); }
std::unique_ptr<TDriver> MakeLayer2Codec() { return std::make_unique<TLayer2Codec>(); }

}  // namespace acm
