// The TwinVQ decoder library over libavformat's VQF demuxer and libavcodec's TwinVQ
// decoder. DllDecoderStart starts a worker that decodes, resamples to 44100 Hz 16-bit
// stereo and plays each frame's PCM through the waveform imports of its import table;
// DllDecoderStop stops it and waits for it. Only regular files are read: the others
// (a FIFO, a device, a folder) are refused without waiting.
#include "platform/codecs/twinvq.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codecs/imagehlp.h"
#include "platform/codecs/regularfile.h"

// C linkage keeps the names unmangled for lookup by name; default visibility exports them even
// from a build that hides symbols.
#define TWINVQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The waveform functions of the import table as bound: a device that plays nothing.
MMRESULT NullWrite(HWAVEOUT, WAVEHDR* h, unsigned) {
  // Done at once, so the wait in TPlayer::Play ends at its first test; a replacement must set this
  // flag too, or playing halts on that block until Stop.
  if (h) h->dwFlags |= WHDR_DONE;
  return MMSYSERR_NOERROR;
}
MMRESULT NullSetVolume(HWAVEOUT, DWORD) { return MMSYSERR_NOERROR; }
MMRESULT NullReset(HWAVEOUT) { return MMSYSERR_NOERROR; }
MMRESULT NullClose(HWAVEOUT) { return MMSYSERR_NOERROR; }
MMRESULT NullPrepare(HWAVEOUT, WAVEHDR* h, unsigned) {
  if (h) h->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT NullUnprepare(HWAVEOUT, WAVEHDR* h, unsigned) {
  if (h) h->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT NullOpen(HWAVEOUT* h, unsigned, const WAVEFORMATEX*, uintptr_t, uintptr_t, DWORD) {
  // A non-null dummy handle; the functions here ignore it and never dereference it.
  if (h) *h = reinterpret_cast<HWAVEOUT>(1);
  return MMSYSERR_NOERROR;
}
MMRESULT NullGetVolume(HWAVEOUT, DWORD* v) {
  // Full volume on both channels, one 16-bit half each.
  if (v) *v = 0xFFFFFFFFu;
  return MMSYSERR_NOERROR;
}
MMRESULT NullGetId(HWAVEOUT, unsigned* id) {
  if (id) *id = 0;
  return MMSYSERR_NOERROR;
}

// The other libraries the decoder imports from; it never calls them through the table.
int ImportedElsewhere() { return 0; }

void* const kElsewhere = reinterpret_cast<void*>(&ImportedElsewhere);
// Slots are untyped, so the function's type is dropped here and put back by Import.
#define WAVE(f) reinterpret_cast<void*>(&f)

// Four groups before the waveform group, each ended by a null slot.
constexpr size_t kWaveFirst = 12;
// Not const, so that a caller can replace slots. The groups take 4, 3, 2 and 3 slots with their
// nulls, which puts the waveform group at 12; adding an entry before it means changing kWaveFirst.
void* gTable[] = {
    kElsewhere,        kElsewhere,
    kElsewhere,        nullptr,  // KERNEL32.dll
    kElsewhere,        kElsewhere,
    nullptr,                     // USER32.dll
    kElsewhere,        nullptr,  // ADVAPI32.dll
    kElsewhere,        kElsewhere,
    nullptr,  // MSVCRT.dll
    WAVE(NullWrite),   WAVE(NullSetVolume),
    WAVE(NullReset),   WAVE(NullClose),
    WAVE(NullPrepare), WAVE(NullUnprepare),
    WAVE(NullOpen),    WAVE(NullGetVolume),
    WAVE(NullGetId),
    nullptr,  // WINMM.dll
};

// Parallel to gTable: entry k names slot k, null ends included, so both lists must change together
// and in the same order.
const TImageImport kImports[] = {
    {"KERNEL32.dll", "CreateThread", kElsewhere},
    {"KERNEL32.dll", "CloseHandle", kElsewhere},
    {"KERNEL32.dll", "Sleep", kElsewhere},
    {"KERNEL32.dll", nullptr, nullptr},
    {"USER32.dll", "PostMessageA", kElsewhere},
    {"USER32.dll", "SendMessageA", kElsewhere},
    {"USER32.dll", nullptr, nullptr},
    {"ADVAPI32.dll", "RegQueryValueExA", kElsewhere},
    {"ADVAPI32.dll", nullptr, nullptr},
    {"MSVCRT.dll", "fopen", kElsewhere},
    {"MSVCRT.dll", "fread", kElsewhere},
    {"MSVCRT.dll", nullptr, nullptr},
    {"WINMM.dll", "waveOutWrite", WAVE(NullWrite)},
    {"WINMM.dll", "waveOutSetVolume", WAVE(NullSetVolume)},
    {"WINMM.dll", "waveOutReset", WAVE(NullReset)},
    {"WINMM.dll", "waveOutClose", WAVE(NullClose)},
    {"WINMM.dll", "waveOutPrepareHeader", WAVE(NullPrepare)},
    {"WINMM.dll", "waveOutUnprepareHeader", WAVE(NullUnprepare)},
    {"WINMM.dll", "waveOutOpen", WAVE(NullOpen)},
    {"WINMM.dll", "waveOutGetVolume", WAVE(NullGetVolume)},
    {"WINMM.dll", "waveOutGetID", WAVE(NullGetId)},
    {"WINMM.dll", nullptr, nullptr},
};
// Compares the lengths only (22 each); a swapped pair of entries would pass.
static_assert(sizeof gTable / sizeof gTable[0] == sizeof kImports / sizeof kImports[0]);

template <typename F>
F Import(int Slot) {
  // Reads the slot at each call, so a replaced function is used from the next call on. Slot counts
  // within the waveform group: 6 gives gTable[18], the open function. F must be the type twinvq.h
  // lists for that slot, since the cast checks nothing.
  return reinterpret_cast<F>(gTable[kWaveFirst + Slot]);
}

// To must have room for VqTextBytes: strncpy pads short texts with zeros up to 259 bytes. A tag
// the file lacks leaves To as the caller had it.
void CopyText(char* To, const AVDictionary* Meta, const char* Key) {
  if (!To) return;
  const AVDictionaryEntry* e = av_dict_get(Meta, Key, nullptr, 0);
  if (!e || !e->value) return;
  std::strncpy(To, e->value, VqTextBytes - 1);
  // strncpy adds no terminator when the text has 259 bytes or more.
  To[VqTextBytes - 1] = 0;
}

// A VQF file read through libavformat from a descriptor of our own: opened without
// blocking and taken only when it is a regular file, so that a FIFO or a device never holds
// the caller. Each opening reads from the start of the file with the demuxer's state fresh.
class TVqfInput {
 public:
  TVqfInput() = default;
  // FIo keeps this object's address for its callbacks, and the descriptor has one owner, so a copy
  // would read through the wrong object and close twice.
  TVqfInput(const TVqfInput&) = delete;
  TVqfInput& operator=(const TVqfInput&) = delete;
  ~TVqfInput() { Close(); }

  // VqStatusRead, VqStatusNoFile or VqStatusNotVqf.
  int32_t Open(const char* Path) {
    // Makes the object reusable: a second Open drops the old demuxer and starts again at offset 0.
    // Every failure below closes too, so Format() is null unless the result was VqStatusRead.
    Close();
    FFd = codecs::OpenRegularFile(Path);
    if (FFd < 0) {
      Close();
      return VqStatusNoFile;
    }
    const AVInputFormat* vqf = av_find_input_format("vqf");
    constexpr int kBufferBytes = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer) FIo = avio_alloc_context(buffer, kBufferBytes, 0, this, &Read, nullptr, &Seek);
    // The context takes over the buffer only when it was created; until then it is ours to free.
    if (!FIo) av_free(buffer);
    if (FIo) FFormat = avformat_alloc_context();
    if (!vqf || !FFormat) {
      Close();
      return VqStatusNotVqf;
    }
    FFormat->pb = FIo;
    // With pb set and the format given, no name is needed: all bytes come through Read and Seek.
    if (avformat_open_input(&FFormat, nullptr, vqf, nullptr) < 0) {  // frees FFormat
      Close();
      return VqStatusNotVqf;
    }
    if (avformat_find_stream_info(FFormat, nullptr) < 0 || FFormat->nb_streams < 1 ||
        FFormat->streams[0]->codecpar->codec_id != AV_CODEC_ID_TWINVQ) {
      Close();
      return VqStatusNotVqf;
    }
    return VqStatusRead;
  }

  // The demuxer goes first because it reads through FIo, and it leaves a caller's own FIo alone.
  // The buffer is freed through FIo->buffer, since libavformat may have replaced the one first
  // allocated. Works on a half-opened or closed object as well.
  void Close() {
    if (FFormat) avformat_close_input(&FFormat);
    if (FIo) {
      av_freep(&FIo->buffer);
      avio_context_free(&FIo);
    }
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FPos = 0;
  }

  AVFormatContext* Format() const { return FFormat; }

 private:
  static int Read(void* Opaque, uint8_t* Buffer, int Size) {
    auto* in = static_cast<TVqfInput*>(Opaque);
    ssize_t n;
    do n = ::pread(in->FFd, Buffer, static_cast<size_t>(Size), in->FPos);
    while (n < 0 && errno == EINTR);
    if (n < 0) return AVERROR(errno);
    // The end must be reported as AVERROR_EOF; libavformat does not take 0 bytes for it.
    if (n == 0) return AVERROR_EOF;
    in->FPos += n;
    return static_cast<int>(n);
  }
  static int64_t Seek(void* Opaque, int64_t Offset, int Whence) {
    auto* in = static_cast<TVqfInput*>(Opaque);
    struct stat st {};
    if (::fstat(in->FFd, &st) != 0) return AVERROR(errno);
    int64_t to;
    // AVSEEK_FORCE is only a hint added to Whence and would keep the cases from matching.
    // AVSEEK_SIZE asks for the size and must not move FPos.
    switch (Whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return st.st_size;
      case SEEK_SET:
        to = Offset;
        break;
      case SEEK_CUR:
        to = in->FPos + Offset;
        break;
      case SEEK_END:
        to = st.st_size + Offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    // In a file of 1000 bytes, SEEK_END with -100 gives 900 and with -1001 fails here. A position
    // past the end is accepted; the next Read then reports the end.
    if (to < 0) return AVERROR(EINVAL);
    return in->FPos = to;
  }

  int FFd = -1;
  int64_t FPos = 0;
  AVIOContext* FIo = nullptr;
  AVFormatContext* FFormat = nullptr;
};

// The packets of an opened file, read to its end: one packet is one frame.
uint32_t CountFrames(TVqfInput& In) {
  // Leaves the demuxer at the end, so the input must be opened again before its packets can be
  // decoded. Any read error ends the count, not just the end of the file.
  uint32_t frames = 0;
  AVPacket* pkt = av_packet_alloc();
  while (pkt && av_read_frame(In.Format(), pkt) >= 0) {
    ++frames;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return frames;
}

// One playing of a file.
class TPlayer {
 public:
  ~TPlayer() { Stop(); }

  bool Start(const char* Path) {
    // The old worker uses the input, codec and resampler that are replaced below, so it must have
    // ended first.
    Stop();
    // Stays 0 when the start fails.
    FFrame.store(0, std::memory_order_release);
    // The count takes a reading of its own: the demuxer carries bits from frame to frame,
    // which no seek back would reset.
    if (FInput.Open(Path) != VqStatusRead) return false;
    FFrames = CountFrames(FInput);
    if (FInput.Open(Path) != VqStatusRead) return false;
    const AVCodecParameters* par = FInput.Format()->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_TWINVQ);
    FCodec = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (!FCodec || avcodec_parameters_to_context(FCodec, par) < 0 ||
        avcodec_open2(FCodec, codec, nullptr) < 0 ||
        swr_alloc_set_opts2(&FResample, &stereo, AV_SAMPLE_FMT_S16, 44100, &FCodec->ch_layout,
                            FCodec->sample_fmt, FCodec->sample_rate, 0, nullptr) < 0 ||
        swr_init(FResample) < 0) {
      Free();
      return false;
    }
    // Stop left the flag set. Flag and counter are written before the thread exists; a later store
    // of 1 could overwrite the worker's own progress.
    FStop = false;
    FFrame.store(1, std::memory_order_release);
    FThread = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    // Flag, join, free, in this order: the worker uses the codec and resampler without a lock
    // until it returns. A function placed in the import table runs on the worker and must not call
    // DllDecoderStop, which would have the thread wait for itself.
    FStop = true;
    if (FThread.joinable()) FThread.join();
    Free();
  }

  uint32_t Frame() const { return FFrame.load(std::memory_order_acquire); }

 private:
  void Free() {
    // Each call accepts null and leaves null behind, so Free also serves a start that failed
    // halfway and a repeated Stop.
    swr_free(&FResample);
    avcodec_free_context(&FCodec);
    FInput.Close();
  }

  void Run() {
    HWAVEOUT device = nullptr;
    // PCM, 2 channels of 16 bits: 4 bytes a frame, 44100 x 4 = 176400 bytes a second. It must
    // agree with the resampler's output set in Start.
    const WAVEFORMATEX format = {1, 2, 44100, 176400, 4, 16, 0};
    if (Import<TWaveOutOpen>(6)(&device, WAVE_MAPPER, &format, 0, 0, 0) != MMSYSERR_NOERROR) {
      // Start has already returned success, so a device that won't open is shown as a file played
      // to its end.
      FFrame.store(FFrames, std::memory_order_release);
      return;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    uint32_t packets = 0;
    bool ended = false;
    while (!FStop && pkt && frame && !ended) {
      const int r = av_read_frame(FInput.Format(), pkt);
      if (r < 0) {
        // A null packet makes the decoder give up the frames it still holds; the loop below plays
        // them before the outer loop ends.
        avcodec_send_packet(FCodec, nullptr);  // drain
        ended = true;
      } else {
        avcodec_send_packet(FCodec, pkt);  // a damaged frame is skipped
        av_packet_unref(pkt);
        ++packets;
      }
      // A packet can yield no frame or several, so frames are taken until the decoder wants more
      // input.
      while (!FStop && avcodec_receive_frame(FCodec, frame) >= 0) {
        Play(device, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
      }
      // Kept below the total while packets remain, because reaching it tells a poller that playing
      // is over: with 10 frames, packet 3 gives 3 and packet 10 gives 9.
      if (FFrames > 1 && !ended)
        FFrame.store(std::max<uint32_t>(1, std::min(packets, FFrames - 1)),
                     std::memory_order_release);
    }
    if (!FStop) Play(device, nullptr, 0);  // what the resampler still holds
    av_frame_free(&frame);
    av_packet_free(&pkt);
    // A waveform device refuses to close while blocks are queued, so it is reset first.
    Import<TWaveOutReset>(2)(device);
    Import<TWaveOutClose>(3)(device);
    if (!FStop) FFrame.store(FFrames, std::memory_order_release);  // the last PCM is out
  }

  // Resamples and plays one decoded frame (none: the resampler's rest).
  void Play(HWAVEOUT Device, const uint8_t** In, int Count) {
    // An upper bound on the output for Count more input frames, counting what the resampler holds;
    // a null In with Count 0 drains it.
    const int room = swr_get_out_samples(FResample, Count);
    if (room <= 0) return;
    FPcm.resize(static_cast<size_t>(room) * 4);
    uint8_t* out = FPcm.data();
    const int n = swr_convert(FResample, &out, room, In, Count);
    if (n <= 0) return;
    WAVEHDR h{};
    h.lpData = reinterpret_cast<char*>(FPcm.data());
    // Only the n frames converted are sent, not the whole room; each is 4 bytes.
    h.dwBufferLength = static_cast<DWORD>(n) * 4;
    if (Import<TWaveOutPrepareHeader>(4)(Device, &h, sizeof h) != MMSYSERR_NOERROR) return;
    if (Import<TWaveOutWrite>(0)(Device, &h, sizeof h) == MMSYSERR_NOERROR) {
      // The header is on this stack and the samples are in FPcm, which the next call overwrites,
      // so the block must be finished before returning. Polling every millisecond also lets Stop
      // cut the wait short.
      while (!(h.dwFlags & WHDR_DONE) && !FStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Import<TWaveOutUnprepareHeader>(5)(Device, &h, sizeof h);
  }

  TVqfInput FInput;
  AVCodecContext* FCodec = nullptr;
  SwrContext* FResample = nullptr;
  std::vector<uint8_t> FPcm;
  // Needs no atomic: written only while no worker runs, and read by the worker after the thread's
  // start.
  uint32_t FFrames = 0;
  // Atomic because DllDecoderGetIframe reads it without gLock.
  std::atomic<uint32_t> FFrame{0};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

std::mutex gLock;  // one caller at a time
TPlayer gPlayer;
int32_t gVolume = 100;

}  // namespace

// A const object at namespace scope would have internal linkage; this extern declaration gives the
// symbol its external name and visibility.
extern "C" __attribute__((visibility("default"))) const TImageImportDirectory ImageImportDirectory;
extern "C" const TImageImportDirectory ImageImportDirectory = {
    gTable, sizeof gTable, kImports, sizeof kImports / sizeof kImports[0]};

// Takes no lock and uses an input of its own, so a file can be queried while another plays. Source
// wins over Source2. Texts are written only on success, while Frames is 0 after a failure.
TWINVQ_EXPORT int32_t DllDecoderGetInfo(TVqInfoRecord* Info) {
  if (!Info) return VqStatusBadRecord;
  Info->Frames = 0;
  const char* path = Info->Source ? Info->Source : Info->Source2;
  if (!path) return Info->Status = VqStatusBadRecord;
  av_log_set_level(AV_LOG_QUIET);
  TVqfInput in;
  if (const int32_t status = in.Open(path); status != VqStatusRead) return Info->Status = status;
  const uint32_t frames = CountFrames(in);
  const AVDictionary* meta = in.Format()->metadata;
  CopyText(Info->TextA, meta, "title");
  CopyText(Info->TextB, meta, "author");
  CopyText(Info->TextC, meta, "copyright");
  CopyText(Info->TextD, meta, "comment");
  CopyText(Info->TextE, meta, "filename");
  // The texts are copied by now; meta belongs to the demuxer and is gone after this.
  in.Close();
  Info->Frames = frames;
  return Info->Status = VqStatusRead;
}

// Returns 1 when the worker runs, else 0. A record without a path leaves the current playing
// alone, but a path that fails to open has already stopped it.
TWINVQ_EXPORT int32_t DllDecoderStart(TVqStartRecord* Start) {
  const std::lock_guard<std::mutex> lock(gLock);
  const char* path = Start ? (Start->Source ? Start->Source : Start->Source2) : nullptr;
  if (!path) return 0;
  av_log_set_level(AV_LOG_QUIET);
  return gPlayer.Start(path) ? 1 : 0;
}

// Returns only after the worker has ended, and gives 1 even when nothing was playing.
TWINVQ_EXPORT int32_t DllDecoderStop() {
  const std::lock_guard<std::mutex> lock(gLock);
  gPlayer.Stop();
  return 1;
}

// Reads without gLock, so polling does not wait while a start counts frames or a stop joins the
// worker.
TWINVQ_EXPORT uint32_t DllDecoderGetIframe() { return gPlayer.Frame(); }

TWINVQ_EXPORT int32_t DllDecoderSetVolume(int32_t Volume) {
  gVolume = Volume;
  return 1;
}
TWINVQ_EXPORT int32_t DllDecoderGetVolume() { return gVolume; }
TWINVQ_EXPORT int32_t DllDecoderRestart() { return 1; }
TWINVQ_EXPORT int32_t DllDecoderPause() { return 1; }
TWINVQ_EXPORT uint32_t DllDecoderGetCacheSize() { return 0; }
TWINVQ_EXPORT uint32_t DllDecoderGetCacheRate() { return 0; }
