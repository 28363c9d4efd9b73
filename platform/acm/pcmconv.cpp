// The PCM converter: 8 or 16 bits, 1 or 2 channels and the sample rate, over libswresample.
// Mono becomes stereo by copying the channel, stereo mono by averaging both.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>

#include "platform/acm/acmdriver.h"

namespace acm {
namespace {

// Holds one SwrContext whose resampling state carries over between calls. If Build fails, FCtx
// stays null and Process returns false, since the constructor itself reports nothing.
class TPCMCodec : public TCodec {
 public:
  TPCMCodec(const WAVEFORMATEX& src, const WAVEFORMATEX& dst) : FSrc(src), FDst(dst) { Build(); }
  ~TPCMCodec() override { swr_free(&FCtx); }

  // Appends to Out without clearing it. Only whole source blocks are converted: 10 bytes at 4
  // bytes a block give 2 frames, and the last 2 bytes are left out.
  bool Process(const uint8_t* In, size_t Count, bool End, std::vector<uint8_t>& Out) override {
    if (!FCtx) return false;
    const int frames = static_cast<int>(Count / FSrc.nBlockAlign);
    if (frames > 0 && !Convert(&In, frames, Out)) return false;
    if (End) {
      // Null input makes swr_convert hand out the frames it still holds; a round that adds nothing
      // ends the loop.
      for (int guard = 0; guard < 64; ++guard) {
        const size_t before = Out.size();
        if (!Convert(nullptr, 0, Out)) return false;
        if (Out.size() == before) break;
      }
    }
    return true;
  }

  // Replacing the whole context drops held frames and filter history, so nothing of the earlier
  // sound reaches the next.
  void Restart() override {
    swr_free(&FCtx);
    Build();
  }

 private:
  static AVSampleFormat SampleFormat(const WAVEFORMATEX& f) {
    return f.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  }

  void Build() {
    AVChannelLayout in, out;
    av_channel_layout_default(&in, FSrc.nChannels);
    av_channel_layout_default(&out, FDst.nChannels);
    if (swr_alloc_set_opts2(&FCtx, &out, SampleFormat(FDst), static_cast<int>(FDst.nSamplesPerSec),
                            &in, SampleFormat(FSrc), static_cast<int>(FSrc.nSamplesPerSec), 0,
                            nullptr) < 0) {
      FCtx = nullptr;
      return;
    }
    // The matrix must be set before swr_init. Weights of 0.5 turn a stereo frame of 1000 and 3000
    // into 2000.
    if (FSrc.nChannels == 1 && FDst.nChannels == 2) {
      const double m[2] = {1.0, 1.0};
      swr_set_matrix(FCtx, m, 1);
    } else if (FSrc.nChannels == 2 && FDst.nChannels == 1) {
      const double m[2] = {0.5, 0.5};
      swr_set_matrix(FCtx, m, 2);
    }
    if (swr_init(FCtx) < 0) swr_free(&FCtx);
  }

  bool Convert(const uint8_t** in, int frames, std::vector<uint8_t>& Out) {
    // An upper bound that also counts frames held from earlier calls. Out grows by it and is then
    // cut back to the frames written; dst is taken after the resize, which may move the buffer.
    const int cap = swr_get_out_samples(FCtx, frames);
    if (cap < 0) return false;
    if (cap == 0) return true;
    const size_t at = Out.size();
    Out.resize(at + static_cast<size_t>(cap) * FDst.nBlockAlign);
    uint8_t* dst = Out.data() + at;
    const int got = swr_convert(FCtx, &dst, cap, in, frames);
    if (got < 0) {
      Out.resize(at);
      return false;
    }
    Out.resize(at + static_cast<size_t>(got) * FDst.nBlockAlign);
    return true;
  }

  WAVEFORMATEX FSrc, FDst;
  SwrContext* FCtx = nullptr;
};

class TPCMConverter : public TDriver {
 public:
  TPCMConverter() {
    // The loop order fixes each format's index: 0 is 8000 Hz 8-bit mono, 1 the same in stereo, 4
    // is 11025 Hz 8-bit mono, 19 is 48000 Hz 16-bit stereo.
    for (DWORD rate : {8000u, 11025u, 22050u, 44100u, 48000u})
      for (WORD bits : {8, 16})
        for (WORD ch : {1, 2}) {
          WAVEFORMATEX f{};
          f.wFormatTag = WAVE_FORMAT_PCM;
          f.nChannels = ch;
          f.nSamplesPerSec = rate;
          f.wBitsPerSample = bits;
          f.nBlockAlign = static_cast<WORD>(ch * bits / 8);
          f.nAvgBytesPerSec = rate * f.nBlockAlign;
          const auto* p = reinterpret_cast<const uint8_t*>(&f);
          FList.emplace_back(p, p + sizeof f);
        }
  }

  void Details(ACMDRIVERDETAILSA& d) const override {
    d.fccType = 0x63647561;  // "audc"
    d.wMid = 0;
    d.wPid = 0;
    d.vdwACM = ACM_VERSION;
    d.vdwDriver = 0x01000000;
    d.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
    d.cFormatTags = 1;
    CopyText(d.szShortName, sizeof d.szShortName, "PCM Converter");
    CopyText(d.szLongName, sizeof d.szLongName, "PCM Converter: bits, channels and sample rate");
    CopyText(d.szFeatures, sizeof d.szFeatures, "Resampling through libswresample.");
  }

  std::vector<TFormatTag> Tags() const override { return {{WAVE_FORMAT_PCM, 18, "PCM"}}; }

  const std::vector<std::vector<uint8_t>>& Formats(WORD Tag) const override {
    return Tag == WAVE_FORMAT_PCM ? FList : FNone;
  }

  bool Describe(const WAVEFORMATEX* f, std::string& Text) const override {
    return DescribePCM(f, Text);
  }

  // Starts from the source and takes from Dst only the fields the flags fix. A 44100 Hz 16-bit
  // stereo source with the channels fixed at 1 gives 2-byte blocks and 88200 bytes a second.
  MMRESULT Suggest(const WAVEFORMATEX* Src, WAVEFORMATEX* Dst, DWORD, DWORD Flags) const override {
    if (!ValidPCM(Src)) return ACMERR_NOTPOSSIBLE;
    if ((Flags & ACM_FORMATSUGGESTF_WFORMATTAG) && Dst->wFormatTag != WAVE_FORMAT_PCM)
      return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX r = *Src;
    if (Flags & ACM_FORMATSUGGESTF_NCHANNELS) r.nChannels = Dst->nChannels;
    if (Flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) r.nSamplesPerSec = Dst->nSamplesPerSec;
    if (Flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) r.wBitsPerSample = Dst->wBitsPerSample;
    r.wFormatTag = WAVE_FORMAT_PCM;
    r.nBlockAlign = static_cast<WORD>(r.nChannels * r.wBitsPerSample / 8);
    r.nAvgBytesPerSec = r.nSamplesPerSec * r.nBlockAlign;
    r.cbSize = 0;
    // The fields taken from Dst may not form a valid format. Dst is written only after this check,
    // so a refusal leaves it unchanged.
    if (!ValidPCM(&r)) return ACMERR_NOTPOSSIBLE;
    *Dst = r;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Query(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const override {
    return ValidPCM(Src) && ValidPCM(Dst) ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
  }

  std::unique_ptr<TCodec> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst,
                               bool) const override {
    auto c = std::make_unique<TPCMCodec>(*Src, *Dst);
    std::vector<uint8_t> probe;
    // With no input and no End, this fails only when the context could not be built.
    if (!c->Process(nullptr, 0, false, probe)) return nullptr;
    return c;
  }

  // Scales the frames by the rate ratio, rounded up, and adds slack. 1600 bytes of 8000 Hz 16-bit
  // mono to 44100 Hz 16-bit stereo: 800 frames become 4410, plus 64 and 32 * 6 make 4666, or 18664
  // bytes. Src's block align and rate are divisors and must not be zero.
  DWORD OutputBound(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, DWORD Bytes) const override {
    const uint64_t frames = Bytes / Src->nBlockAlign;
    const uint64_t out =
        (frames * Dst->nSamplesPerSec + Src->nSamplesPerSec - 1) / Src->nSamplesPerSec + 64 +
        32 * (Dst->nSamplesPerSec / Src->nSamplesPerSec + 1);
    return static_cast<DWORD>(std::min<uint64_t>(out * Dst->nBlockAlign, 0x7fffffff));
  }

 private:
  std::vector<std::vector<uint8_t>> FList, FNone;
};

}  // namespace

std::unique_ptr<TDriver> MakePCMConverter() { return std::make_unique<TPCMConverter>(); }

}  // namespace acm
