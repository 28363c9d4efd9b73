#include "platform/activex/mp3decoder.h"

#include <mpg123.h>

#include <mutex>
#include <vector>

#include "platform/activex/wavfile.h"

namespace activex {

namespace {

struct THandle {
  mpg123_handle* H = nullptr;
  bool Opened = false;
  ~THandle() {
    if (Opened) mpg123_close(H);
    if (H) mpg123_delete(H);
  }
};

bool InitLibrary() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
  return ok;
}

}  // namespace

TMP3Decoder::TMP3Decoder(TComponent* AOwner)
    : TComponent(AOwner), FThread(std::make_unique<TControlThread>()) {}

TMP3Decoder::~TMP3Decoder() { FThread.reset(); }

void TMP3Decoder::SetFiles(const std::string& Mp3Path, const std::string& WavPath) {
  FMp3 = Mp3Path;
  FWav = WavPath;
}

void TMP3Decoder::StartDecoding() {
  ASSERT_UI_THREAD();
  FThread->StopJob();
  FTotal.store(0);
  const std::string mp3Path = FMp3, wavPath = FWav;
  FThread->StartJob(
      [this, mp3Path, wavPath](TJobContext& Job) -> std::function<void()> {
        auto fail = [this](int32_t Code, std::string Text) -> std::function<void()> {
          return [this, Code, Text] { Fire(OnFailure, Code, Text); };
        };
        const std::string notMpeg = mp3Path + " holds no MPEG audio";
        if (!InitLibrary()) return fail(ctlErrEncoder, "The MP3 decoder cannot start");
        THandle m;
        int rc = MPG123_OK;
        m.H = mpg123_new(nullptr, &rc);
        if (!m.H) return fail(ctlErrEncoder, "The MP3 decoder cannot start");
        mpg123_param(m.H, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // One output format for the whole file: 16-bit at the stream's own rate.
        mpg123_format_none(m.H);
        for (const long r : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
          mpg123_format(m.H, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(m.H, mp3Path.c_str()) != MPG123_OK)
          return fail(ctlErrSourceOpen, "Cannot open " + mp3Path);
        m.Opened = true;
        if (mpg123_scan(m.H) != MPG123_OK) return fail(ctlErrSourceOpen, notMpeg);
        const off_t frames = mpg123_framelength(m.H);
        long rate = 0;
        int channels = 0, encoding = 0;
        if (frames <= 0 || mpg123_getformat(m.H, &rate, &channels, &encoding) != MPG123_OK)
          return fail(ctlErrSourceOpen, notMpeg);
        // Later changes of the stream's format are converted to the first one.
        mpg123_format_none(m.H);
        mpg123_format(m.H, rate, channels, MPG123_ENC_SIGNED_16);
        FTotal.store(static_cast<int32_t>(frames));

        std::string error;
        TWavWriter wav;
        TPcmFormat format;
        format.Rate = static_cast<int32_t>(rate);
        format.Channels = static_cast<int16_t>(channels);
        if (!wav.Create(wavPath, mp3Path, format, error)) return fail(ctlErrTargetOpen, error);
        std::vector<unsigned char> buffer(1152 * 2 * 2 * 8);
        const auto total = static_cast<int32_t>(frames);
        const int32_t step = total > 1000 ? total / 1000 : 1;
        int32_t posted = 0;
        for (;;) {
          if (Job.Cancelled()) return nullptr;
          size_t done = 0;
          rc = mpg123_read(m.H, buffer.data(), buffer.size(), &done);
          if (done > 0 && !wav.Write(buffer.data(), done, error)) return fail(ctlErrWrite, error);
          if (rc == MPG123_DONE) break;
          if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
            return fail(ctlErrRead, mp3Path + ": " + mpg123_strerror(m.H));
          const auto frame = static_cast<int32_t>(mpg123_tellframe(m.H));
          if (frame > posted && frame - posted >= step) {
            posted = frame;
            Job.Post([this, frame] { Fire(OnActFrame, frame); });
          }
        }
        if (posted < total) {
          Job.Post([this, total] { Fire(OnActFrame, total); });
        }
        if (!wav.Finish(error)) return fail(ctlErrWrite, error);
        return [this] { Fire(OnThreadEnded); };
      },
      [this](const std::string& Message) -> std::function<void()> {
        return [this, Message] { Fire(OnFailure, ctlErrRead, Message); };
      });
}

void TMP3Decoder::StopDecoding() {
  ASSERT_UI_THREAD();
  FThread->StopJob();
}

}  // namespace activex
