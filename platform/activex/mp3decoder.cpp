#include "platform/activex/mp3decoder.h"

#include <mpg123.h>
#include <unistd.h>

#include <vector>

#include "platform/activex/wavfile.h"
#include "platform/codecs/mpegread.h"

namespace activex {

namespace {

// libmpg123's default: how far a plain decode looks for the next frame.
constexpr long kResyncLimit = 1024;

struct THandle {
  mpg123_handle* H = nullptr;
  bool Opened = false;
  int Fd = -1;
  ~THandle() {
    if (Opened) mpg123_close(H);
    if (H) mpg123_delete(H);
    if (Fd >= 0) ::close(Fd);
  }
};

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
        if (!mpegread::InitLibrary()) return fail(ctlErrEncoder, "The MP3 decoder cannot start");
        // Only a regular file: a FIFO would block the open, and with it Abort and close.
        const int fd = mpegread::OpenRegularFile(mp3Path.c_str());
        if (fd < 0) return fail(ctlErrSourceOpen, "Cannot open " + mp3Path);
        THandle m;
        m.Fd = fd;
        // The frames are counted on a handle of their own: a scan on the decoding handle
        // would move its gapless start on a damaged or cut-short file.
        mpegread::TStreamLength length;
        if (!mpegread::ScanStream(fd, kResyncLimit, length)) return fail(ctlErrSourceOpen, notMpeg);
        int rc = MPG123_OK;
        m.H = mpg123_new(nullptr, &rc);
        if (!m.H) return fail(ctlErrEncoder, "The MP3 decoder cannot start");
        mpg123_param(m.H, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // One output format for the whole file: 16-bit at the first frame's rate and
        // channels; later changes of the stream's format are converted to it.
        mpg123_format_none(m.H);
        mpg123_format(m.H, length.Rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpegread::TFileSource source(fd);
        if (source.Open(m.H) != MPG123_OK) return fail(ctlErrSourceOpen, "Cannot open " + mp3Path);
        m.Opened = true;
        const off_t frames = length.Frames;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m.H, &rate, &channels, &encoding) != MPG123_OK)
          return fail(ctlErrSourceOpen, notMpeg);
        mpg123_format_none(m.H);
        mpg123_format(m.H, rate, channels, MPG123_ENC_SIGNED_16);
        FTotal.store(static_cast<int32_t>(frames));
        long delay = -1;
        double unused = 0;
        int64_t announced = -1, decoded = 0;
        if (mpg123_getstate(m.H, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0)
          announced = mpg123_length(m.H);

        std::string error;
        TWavWriter wav;
        TPcmFormat format;
        format.Rate = static_cast<int32_t>(rate);
        format.Channels = static_cast<int16_t>(channels);
        if (!wav.Create(wavPath, mp3Path, format, error)) return fail(ctlErrTargetOpen, error);
        const auto total = static_cast<int32_t>(frames);
        const int32_t step = total > 1000 ? total / 1000 : 1;
        int32_t posted = 0;
        for (;;) {
          if (Job.Cancelled()) return nullptr;
          // Frame by frame, as a plain decode goes: a frame's sound is kept once it decoded.
          off_t number = 0;
          unsigned char* audio = nullptr;
          size_t done = 0;
          rc = mpg123_decode_frame(m.H, &number, &audio, &done);
          if (rc != MPG123_OK) done = 0;
          if (done > 0 && !wav.Write(audio, done, error)) return fail(ctlErrWrite, error);
          decoded += static_cast<int64_t>(done / (2 * static_cast<size_t>(channels)));
          if (rc == MPG123_DONE) break;
          // Junk after the length that the Info frame announces ends the stream, as it
          // does for a plain decode.
          if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT && announced >= 0 && decoded >= announced)
            break;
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
