/*
 * Encodes a PCM WAV file to MP3 with LAME, as one job on the control's worker. StartEncoding
 * copies the settings on the UI thread; the job opens the source, sets up the encoder, creates the
 * target, then reads, splits into channels, encodes and writes until the source ends or the job is
 * cancelled. Progress is posted while the job runs, and the closing event is the function it
 * returns. The flush and then the rewrite of the first frame must follow the loop in that order.
 */
#include "platform/activex/mp3encoder.h"

#include <lame/lame.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/activex/wavfile.h"

namespace activex {

namespace {

constexpr int kChunkFrames = 4608;  // four MPEG frames of samples a read

struct TLame {
  lame_global_flags* Flags = lame_init();
  ~TLame() {
    if (Flags) lame_close(Flags);
  }
};

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Goes on after a short write or a signal until all bytes are out. With 0 bytes it succeeds
// without writing, as when the encoder has only buffered its input.
bool WriteAll(int Fd, const unsigned char* Data, int Bytes) {
  while (Bytes > 0) {
    const ssize_t n = ::write(Fd, Data, static_cast<size_t>(Bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data += n;
    Bytes -= static_cast<int>(n);
  }
  return true;
}

}  // namespace

TMP3Encoder::TMP3Encoder(TComponent* AOwner)
    : TComponent(AOwner), FThread(std::make_unique<TControlThread>()) {}

// Stops the job and joins the worker while the members that the job uses, such as FTotal, still
// exist.
TMP3Encoder::~TMP3Encoder() { FThread.reset(); }

void TMP3Encoder::SetFiles(const std::string& WavPath, const std::string& Mp3Path) {
  FWav = WavPath;
  FMp3 = Mp3Path;
}

void TMP3Encoder::StartEncoding() {
  ASSERT_UI_THREAD();
  // The old job must have left the worker before FTotal is cleared, or it could still store its
  // own total there.
  FThread->StopJob();
  FTotal.store(0);
  // The job works on copies, since the setters may change the members on the UI thread while it
  // runs.
  const std::string wavPath = FWav, mp3Path = FMp3;
  const int32_t rate = FRate, bitRate = FBitRate;
  FThread->StartJob(
      [this, wavPath, mp3Path, rate, bitRate](TJobContext& Job) -> std::function<void()> {
        auto fail = [this](int32_t Code, std::string Text) -> std::function<void()> {
          return [this, Code, Text] { Fire(OnFailure, Code, Text); };
        };
        std::string error;
        TWavReader wav;
        if (!wav.Open(wavPath, error)) return fail(ctlErrSourceOpen, error);
        const TPcmFormat format = wav.Format();
        TLame lame;
        if (!lame.Flags) return fail(ctlErrEncoder, "The MP3 encoder cannot start");
        lame_set_in_samplerate(lame.Flags, format.Rate);
        lame_set_num_channels(lame.Flags, format.Channels);
        lame_set_out_samplerate(lame.Flags, rate);
        lame_set_mode(lame.Flags, format.Channels == 1 ? MONO : JOINT_STEREO);
        lame_set_VBR(lame.Flags, vbr_off);
        // LAME takes kilobits a second: 128000 becomes 128.
        lame_set_brate(lame.Flags, bitRate / 1000);
        // The first frame tells players the encoder delay and padding (gapless playback).
        lame_set_bWriteVbrTag(lame.Flags, 1);
        lame_set_num_samples(lame.Flags, static_cast<unsigned long>(wav.Frames()));
        if (bitRate < 8000 || rate <= 0 || lame_init_params(lame.Flags) < 0)
          return fail(ctlErrEncoder, "The MP3 encoder does not take " + std::to_string(bitRate) +
                                         " bps at " + std::to_string(rate) + " Hz");
        const int32_t total = lame_get_totalframes(lame.Flags);
        FTotal.store(total);
        TFd out;
        out.Fd = CreateTargetFile(mp3Path, wavPath, error);
        if (out.Fd < 0) return fail(ctlErrTargetOpen, error);

        std::vector<uint8_t> in(static_cast<size_t>(kChunkFrames) * format.BlockAlign());
        std::vector<short> left(kChunkFrames), right(kChunkFrames);
        // LAME's worst case for one call, 1.25 bytes a sample plus 7200: 4608 * 5 / 4 + 7200 =
        // 12960 bytes.
        std::vector<unsigned char> mp3(static_cast<size_t>(kChunkFrames) * 5 / 4 + 7200);
        const int32_t step = total > 1000 ? total / 1000 : 1;
        int32_t posted = 0;
        // Last ignores the step, so the final count is reported even when less than a step has
        // passed; a frame number already posted is not sent again.
        auto progress = [&](bool Last) {
          const int32_t frame = lame_get_frameNum(lame.Flags);
          if (frame > posted && (Last || frame - posted >= step)) {
            posted = frame;
            Job.Post([this, frame] { Fire(OnActFrame, frame); });
          }
        };
        for (;;) {
          if (Job.Cancelled()) return nullptr;
          const int64_t got = wav.Read(in.data(), in.size());
          if (got < 0) return fail(ctlErrRead, "Cannot read " + wavPath);
          if (got == 0) break;
          const int frames = static_cast<int>(got / format.BlockAlign());
          for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < format.Channels; ++c) {
              // The channels of a frame lie side by side: the right sample of stereo frame 3 is
              // sample 7, at bytes 14 and 15 when samples have 16 bits.
              const size_t at = static_cast<size_t>(i * format.Channels + c);
              short v;
              if (format.Bits == 8) {
                // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
                // becomes 32512.
                v = static_cast<short>((in[at] - 128) << 8);
              } else {
                std::memcpy(&v, &in[at * 2], 2);
              }
              (c == 0 ? left : right)[static_cast<size_t>(i)] = v;
            }
          }
          const int n = lame_encode_buffer(lame.Flags, left.data(),
                                           format.Channels == 2 ? right.data() : left.data(),
                                           frames, mp3.data(), static_cast<int>(mp3.size()));
          if (n < 0) return fail(ctlErrEncoder, "The MP3 encoder refused the data");
          if (!WriteAll(out.Fd, mp3.data(), n))
            return fail(ctlErrWrite, "Cannot write " + mp3Path + ": " + std::strerror(errno));
          progress(false);
        }
        // Drains the samples that LAME still holds back; without this the end of the sound would
        // be missing.
        const int n = lame_encode_flush(lame.Flags, mp3.data(), static_cast<int>(mp3.size()));
        if (n < 0) return fail(ctlErrEncoder, "The MP3 encoder refused the data");
        if (!WriteAll(out.Fd, mp3.data(), n))
          return fail(ctlErrWrite, "Cannot write " + mp3Path + ": " + std::strerror(errno));
        progress(true);
        // The tag is complete only after the flush, so it now replaces the frame reserved at the
        // start of the file.
        const size_t tag = lame_get_lametag_frame(lame.Flags, mp3.data(), mp3.size());
        if (tag > 0 && tag <= mp3.size() &&
            ::pwrite(out.Fd, mp3.data(), tag, 0) != static_cast<ssize_t>(tag))
          return fail(ctlErrWrite, "Cannot write " + mp3Path + ": " + std::strerror(errno));
        const int fd = out.Fd;
        // The destructor must not close the descriptor again; the close is made here because it
        // can still report a write error.
        out.Fd = -1;
        if (::close(fd) != 0)
          return fail(ctlErrWrite, "Cannot write " + mp3Path + ": " + std::strerror(errno));
        return [this] { Fire(OnThreadEnded); };
      },
      [this](const std::string& Message) -> std::function<void()> {
        return [this, Message] { Fire(OnFailure, ctlErrRead, Message); };
      });
}

void TMP3Encoder::StopEncoding() {
  ASSERT_UI_THREAD();
  FThread->StopJob();
}

}  // namespace activex
