/*
 * Offers a waveIn recording interface on top of ALSA capture devices, or of files named in
 * WAVEIN_DEVICE that stand in for a microphone. Opening a device picks a Source for it and starts
 * one capture thread, which sleeps until the device is started and has buffers. Callers append
 * buffers to a queue; the thread fills the head buffer, marks it done and reports it through the
 * callback or window message. Start, stop and reset are passed to that thread as commands, and the
 * caller waits until the command and its notices are finished. The queue, the header flags and the
 * command state are shared under the device's mutex. A caller opens, prepares and adds buffers,
 * starts, then resets and unprepares before closing.
 */
#include "platform/mm/wavein.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// Formats

bool IsRecordablePCM(const WAVEFORMATEX* f) {
  // The accepted formats also guarantee later arithmetic: the block is 1, 2 or 4 bytes and the
  // byte rate is not zero, so reads, buffer sizes and positions can divide by them.
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f->nChannels < 1 || f->nChannels > 2) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  if (f->nSamplesPerSec < 4000 || f->nSamplesPerSec > 100000) return false;
  const unsigned block = f->nChannels * (f->wBitsPerSample / 8u);
  // The derived fields must agree with the basic ones. 44100 Hz stereo at 16 bits needs a block of
  // 2 * 2 = 4 and 44100 * 4 = 176400 bytes per second; other values are refused.
  return f->nBlockAlign == block && f->nAvgBytesPerSec == f->nSamplesPerSec * block;
}

// Block size and byte rate are not compared, because they follow from these four fields once
// IsRecordablePCM has accepted both formats.
bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
         a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

// The capability bit of an 8/16-bit mono/stereo format at one of the three band rates.
DWORD CapabilityBit(DWORD rate, WORD channels, WORD bits) {
  int band;
  if (rate == 11025) {
    band = 0;
  } else if (rate == 22050) {
    band = 1;
  } else if (rate == 44100) {
    band = 2;
  } else {
    return 0;
  }
  // Each band has four bits, in the order mono 8, stereo 8, mono 16, stereo 16. 44100 Hz stereo at
  // 16 bits is band 2, index 3, so bit 2 * 4 + 3 = 11, or 0x800.
  const int index = (channels == 2 ? 1 : 0) + (bits == 16 ? 2 : 0);
  return DWORD{1} << (band * 4 + index);
}

// The capability bit of a file's own format: the bit of the band its rate lies in
// (8000-11025, 11026-22050, 22051-48000 Hz), so that a file records at its own rate,
// whatever it is. None outside those bands, where only the format query counts.
DWORD BandBit(DWORD rate, WORD channels, WORD bits) {
  int band;
  if (rate >= 8000 && rate <= 11025) {
    band = 0;
  } else if (rate <= 22050 && rate > 11025) {
    band = 1;
  } else if (rate <= 48000 && rate > 22050) {
    band = 2;
  } else {
    return 0;
  }
  // The bits are laid out as in CapabilityBit. A 16000 Hz mono 16-bit file falls in band 1 with
  // index 2, so it gets bit 6, or 0x40.
  const int index = (channels == 2 ? 1 : 0) + (bits == 16 ? 2 : 0);
  return DWORD{1} << (band * 4 + index);
}

// Bits 0 to 11: three bands of four formats. Raw files report this, as they carry no format of
// their own.
constexpr DWORD kAllFormats = 0x00000FFF;

// Opens a device file for reading without ever blocking (a FIFO would wait for a writer
// in the open): only a regular file is taken. NODRIVER when there is no such file,
// NOTSUPPORTED for a directory, a FIFO or any other kind of file.
FILE* OpenDeviceFile(const std::string& Path, MMRESULT& Result) {
  // O_NONBLOCK keeps the open from hanging on a FIFO. The kind of file is tested afterwards on the
  // descriptor, not on the path, so the file tested is the one that gets read.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Result = errno == EISDIR ? MMSYSERR_NOTSUPPORTED : MMSYSERR_NODRIVER;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Result = MMSYSERR_NOTSUPPORTED;
    return nullptr;
  }
  // On success the stream owns the descriptor and fclose releases both; on failure the descriptor
  // is still ours to close.
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    Result = MMSYSERR_NOMEM;
    return nullptr;
  }
  Result = MMSYSERR_NOERROR;
  return f;
}

// ALSA calls return negative errno values, hence the sign change: -EBUSY becomes
// MMSYSERR_ALLOCATED.
MMRESULT FromAlsaError(int err) {
  switch (-err) {
    case EBUSY:
      return MMSYSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return MMSYSERR_NODRIVER;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    case EINVAL:
      return WAVERR_BADFORMAT;
    default:
      return MMSYSERR_ERROR;
  }
}

// Replaces ALSA's default handler, which prints to stderr. Probing devices that are missing or
// busy is normal here, and the callers get the error code anyway.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaOnce() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
}

// ---------------------------------------------------------------------------------------
// The device list

struct DeviceInfo {
  // Chooses the source class in MakeSource and the meaning of target.
  bool file = false;
  std::string target;  // a file path, or an ALSA PCM name
  std::string name;
};

// Leaves room for the terminating zero in the szPname field of the capabilities.
std::string CutName(const std::string& s) { return s.substr(0, MAXPNAMELEN - 1); }

// Lists each capture device of each card that can be opened. The position in the list is the
// device id, so ids follow the order in which ALSA reports cards and devices.
std::vector<DeviceInfo> AlsaCaptureDevices() {
  SilenceAlsaOnce();
  std::vector<DeviceInfo> list;
  // Both iterators, for cards and for devices of a card, start from -1 and give -1 again after the
  // last entry.
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    char ctlName[32];
    std::snprintf(ctlName, sizeof ctlName, "hw:%d", card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ctlName, 0) < 0) continue;
    snd_ctl_card_info_t* cardInfo;
    snd_ctl_card_info_alloca(&cardInfo);
    std::string cardName = ctlName;
    if (snd_ctl_card_info(ctl, cardInfo) == 0) cardName = snd_ctl_card_info_get_name(cardInfo);
    int dev = -1;
    while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
      snd_pcm_info_t* pcmInfo;
      snd_pcm_info_alloca(&pcmInfo);
      snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(dev));
      snd_pcm_info_set_subdevice(pcmInfo, 0);
      snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
      // A device without a capture stream, such as one that only plays, fails this query and gets
      // no id.
      if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;
      DeviceInfo d;
      char pcmName[48];
      // The plughw form lets ALSA convert rate, channels and sample format where the hardware
      // lacks the requested one. Device 0 of card 1 becomes "plughw:1,0".
      std::snprintf(pcmName, sizeof pcmName, "plughw:%d,%d", card, dev);
      d.target = pcmName;
      d.name = CutName(cardName + " (" + snd_pcm_info_get_name(pcmInfo) + ")");
      list.push_back(std::move(d));
    }
    snd_ctl_close(ctl);
  }
  return list;
}

// Splits a colon-separated list into devices. "/tmp/a.wav::alsa=mic" gives id 0 "File a.wav" and
// id 1 "ALSA mic"; the empty entry between them takes no id. The colon separates everywhere, so
// neither a path nor an ALSA name in the list can contain one.
std::vector<DeviceInfo> FileDevices(const char* List) {
  std::vector<DeviceInfo> list;
  std::string s = List;
  size_t start = 0;
  // For the last entry, end is s.size(), so start becomes s.size() + 1 and the loop ends. After a
  // trailing colon, start equals s.size() and yields one empty entry, which is skipped.
  while (start <= s.size() && !s.empty()) {
    size_t end = s.find(':', start);
    if (end == std::string::npos) end = s.size();
    std::string path = s.substr(start, end - start);
    if (path.rfind("alsa=", 0) == 0 && path.size() > 5) {
      DeviceInfo d;
      d.target = path.substr(5);
      d.name = CutName("ALSA " + d.target);
      list.push_back(std::move(d));
    } else if (!path.empty()) {
      DeviceInfo d;
      d.file = true;
      d.target = path;
      const size_t slash = path.find_last_of('/');
      d.name = CutName("File " + (slash == std::string::npos ? path : path.substr(slash + 1)));
      list.push_back(std::move(d));
    }
    start = end + 1;
  }
  return list;
}

// A set WAVEIN_DEVICE replaces the ALSA cards altogether. The list is built anew on each call, so
// an id refers to the list as it is at that moment.
std::vector<DeviceInfo> Devices() {
  if (const char* list = std::getenv("WAVEIN_DEVICE")) return FileDevices(list);
  return AlsaCaptureDevices();
}

// The device behind an id; false for an id that names none.
bool FindDevice(UINT id, DeviceInfo& info) {
  std::vector<DeviceInfo> list = Devices();
  // With no devices listed, the mapper id fails too, even though ALSA might know a "default" PCM.
  if (list.empty()) return false;
  if (id == WAVE_MAPPER) {
    if (std::getenv("WAVEIN_DEVICE")) {
      info = list.front();
    } else {
      info.file = false;
      info.target = "default";
      info.name = "ALSA default capture";
    }
    return true;
  }
  if (id >= list.size()) return false;
  info = list[id];
  return true;
}

// ---------------------------------------------------------------------------------------
// Sources: what a capture thread records from. Open and the destructor run on the
// caller's thread before the capture thread starts and after it ended; Start, Stop and
// Read run on the capture thread only.

class Source {
 public:
  // Sources are deleted through a pointer to this base class, and the derived destructors close
  // the file or the PCM.
  virtual ~Source() = default;
  virtual MMRESULT Open(const WAVEFORMATEX& Format) = 0;
  // Start and Stop may alternate many times on one open source.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Copies at most Want bytes (whole blocks) that are ready now. WaitMs tells how long
  // to wait before asking again when fewer were ready; 0 means ask again at once.
  virtual size_t Read(char* Dst, size_t Want, int& WaitMs) = 0;
};

// A file played in at real time (or at once). WAV files give their data chunk and
// record only their own format; other files are raw PCM in any format.
class FileSource : public Source {
 public:
  FileSource(std::string Path, bool RealTime) : FPath(std::move(Path)), FRealTime(RealTime) {}
  ~FileSource() override {
    if (FFile) std::fclose(FFile);
  }

  // Whether the file exists and can be read; the probe of a WAV file. A sound WAV file
  // in a format no device records gives WAVERR_BADFORMAT.
  static MMRESULT Check(const std::string& Path, bool& IsWave, WAVEFORMATEX& Format) {
    MMRESULT r;
    FILE* f = OpenDeviceFile(Path, r);
    if (!f) return r;
    uint64_t offset = 0, length = 0;
    // For a raw file, Format is left untouched and the result is success; the caller must look at
    // IsWave before using Format.
    IsWave = LooksLikeRiff(f);
    const MMRESULT parsed = IsWave ? ParseWave(f, Format, offset, length) : MMSYSERR_NOERROR;
    std::fclose(f);
    return parsed;
  }

  MMRESULT Open(const WAVEFORMATEX& Format) override {
    bool isWave = false;
    WAVEFORMATEX own{};
    const MMRESULT r = Check(FPath, isWave, own);
    if (r != MMSYSERR_NOERROR) return r;
    // There is no conversion for files: a WAV file recorded at 22050 Hz mono cannot be opened at
    // 44100 Hz or in stereo.
    if (isWave && !SameFormat(own, Format)) return WAVERR_BADFORMAT;
    MMRESULT opened;
    FFile = OpenDeviceFile(FPath, opened);
    if (!FFile) return opened;
    if (isWave) {
      uint64_t offset = 0;
      // Check closed its own stream, so the chunks are walked again on this one to get the data
      // offset and set FDataLeft.
      if (ParseWave(FFile, own, offset, FDataLeft) != MMSYSERR_NOERROR)
        return MMSYSERR_NOTSUPPORTED;
      if (std::fseek(FFile, static_cast<long>(offset), SEEK_SET) != 0) return MMSYSERR_ERROR;
    } else {
      // Raw files have no declared length; Read finds their end when fread returns nothing.
      FDataLeft = UINT64_MAX;
    }
    FFormat = Format;
    // Silence is the middle of the range: 0x80 for unsigned 8-bit samples, 0 for signed 16-bit
    // ones.
    FSilence = Format.wBitsPerSample == 8 ? 0x80 : 0x00;
    return MMSYSERR_NOERROR;
  }

  void Start() override {
    FRunning = true;
    FStartTime = Clock::now();
  }

  void Stop() override {
    // Due must be asked while FRunning is still true, since afterwards it returns the old base and
    // the run just ended would be lost.
    FDueBase = Due();
    FRunning = false;
  }

  // Paces the file by the clock: at most the bytes due since the first Start, less those already
  // delivered, are handed out. Without real time the whole request is filled at once. Time that
  // passes while no buffer is queued still counts as due, so the next buffers then fill faster.
  size_t Read(char* Dst, size_t Want, int& WaitMs) override {
    const size_t block = FFormat.nBlockAlign;
    WaitMs = 0;
    size_t n = Want - Want % block;
    if (FRealTime) {
      const uint64_t due = Due();
      const uint64_t ready = due > FDelivered ? due - FDelivered : 0;
      if (ready < n) {
        // Example at 176400 bytes per second with 4-byte blocks: 17640 bytes wanted and 3530 ready
        // give n = 3528. The missing 14112 bytes take 80 ms, plus 1 for rounding, and the wait is
        // cut to 20 ms.
        n = static_cast<size_t>(ready - ready % block);
        // Wake when the rest of the request is due, but check back often.
        const double missing = static_cast<double>(Want - n);
        const int ms = static_cast<int>(missing * 1000.0 / FFormat.nAvgBytesPerSec) + 1;
        WaitMs = std::clamp(ms, 1, 20);
      }
    }
    size_t got = 0;
    while (got < n && FDataLeft > 0 && FFile) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(n - got, FDataLeft));
      const size_t r = std::fread(Dst + got, 1, want, FFile);
      // End of file or a read error ends the data for good; later reads skip fread and give only
      // silence.
      if (r == 0) {
        FDataLeft = 0;
        break;
      }
      got += r;
      FDataLeft -= r;
    }
    // After its data the file goes on as a silent microphone, so buffers keep completing at the
    // normal pace.
    if (got < n) std::memset(Dst + got, FSilence, n - got);
    // Counts n and not got, because silence uses up due bytes just as data does.
    FDelivered += n;
    return n;
  }

 private:
  // Tests bytes 0 to 3 and 8 to 11; the RIFF size between them is ignored. The file position is
  // moved, so callers seek before they read on.
  static bool LooksLikeRiff(FILE* f) {
    unsigned char h[12];
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(h, 1, 12, f) != 12) return false;
    return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0;
  }

  // Reads byte by byte, independent of the machine's byte order and alignment. The cast on the top
  // byte keeps a value of 0x80 or more from being shifted into the sign bit of an int.
  static uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  static uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

  // Walks the chunks of a RIFF WAVE file: the fmt chunk and the data chunk, cut to whole
  // blocks. A data chunk that claims more than the file holds is a file cut short:
  // refused (NOTSUPPORTED), not played in with silence for its missing part. A length
  // never patched (0) runs to the end of the file. A sound file whose format is not
  // 8/16-bit mono/stereo PCM (plain, or extensible with the PCM sub-format) gives
  // WAVERR_BADFORMAT.
  static MMRESULT ParseWave(FILE* f, WAVEFORMATEX& Format, uint64_t& Offset, uint64_t& Length) {
    if (!LooksLikeRiff(f)) return MMSYSERR_NOTSUPPORTED;
    if (std::fseek(f, 0, SEEK_END) != 0) return MMSYSERR_NOTSUPPORTED;
    const long end = std::ftell(f);
    if (end < 0) return MMSYSERR_NOTSUPPORTED;
    const uint64_t fileSize = static_cast<uint64_t>(end);
    // The first chunk follows the 12-byte RIFF header. Positions are 64-bit, so adding a chunk
    // size near 4 GiB cannot wrap.
    uint64_t pos = 12;
    bool haveFormat = false, recordable = false;
    while (pos + 8 <= fileSize) {
      unsigned char h[8];
      if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8)
        return MMSYSERR_NOTSUPPORTED;
      const uint64_t size = Le32(h + 4);
      const uint64_t data = pos + 8;
      if (std::memcmp(h, "fmt ", 4) == 0) {
        unsigned char b[kExtensibleSize] = {};
        // Reads at most the 40 bytes of the extensible form. A plain 16-byte chunk leaves the rest
        // of b zero, and want tells IsExtensiblePCM how much was really there.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size, sizeof b));
        if (size < 16 || std::fread(b, 1, want, f) != want) return MMSYSERR_NOTSUPPORTED;
        Format = WAVEFORMATEX{};
        Format.wFormatTag = Le16(b);
        Format.nChannels = Le16(b + 2);
        Format.nSamplesPerSec = Le32(b + 4);
        Format.nAvgBytesPerSec = Le32(b + 8);
        Format.nBlockAlign = Le16(b + 12);
        Format.wBitsPerSample = Le16(b + 14);
        // From here on an extensible PCM file looks like plain PCM, so IsRecordablePCM and
        // SameFormat need no case for it. Other sub-formats keep their tag and are not recordable.
        if (Format.wFormatTag == kFormatExtensible && IsExtensiblePCM(b, want))
          Format.wFormatTag = WAVE_FORMAT_PCM;
        recordable = IsRecordablePCM(&Format);
        haveFormat = true;
      } else if (std::memcmp(h, "data", 4) == 0) {
        // The fmt chunk must come before the data chunk, as the block size is needed to cut the
        // length.
        if (!haveFormat) return MMSYSERR_NOTSUPPORTED;
        // The loop condition ensures data <= fileSize, so the subtraction cannot underflow. This
        // test comes before the format test: a truncated file is reported as such whatever its
        // format.
        if (size > fileSize - data) return MMSYSERR_NOTSUPPORTED;
        if (!recordable) return WAVERR_BADFORMAT;
        Offset = data;
        Length = size == 0 ? fileSize - data : size;
        // A length of 1001 with 4-byte blocks becomes 1000. The block is not zero here because
        // recordable was tested above.
        Length -= Length % Format.nBlockAlign;
        return MMSYSERR_NOERROR;
      }
      // Chunks start at even offsets, so an odd size is followed by a pad byte: a 5-byte chunk at
      // 12 has data at 20, and the next one starts at 20 + 5 + 1 = 26.
      pos = data + size + (size & 1);
    }
    return MMSYSERR_NOTSUPPORTED;
  }

  // WAVE_FORMAT_EXTENSIBLE: after the 16 bytes of the format, cbSize (at least 22), the
  // valid bits, the channel mask and the sub-format. Integer PCM whose valid bits fit its
  // samples is the plain PCM it stands for.
  static constexpr WORD kFormatExtensible = 0xFFFE;
  static constexpr size_t kExtensibleSize = 40;
  // cbSize is at offset 16, the valid bits at 18 and the sub-format at 24. 12 valid bits in 16-bit
  // samples pass; 24 in 16 do not.
  static bool IsExtensiblePCM(const unsigned char* b, size_t Size) {
    static constexpr unsigned char kPCMSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                        0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                                        0x00, 0x38, 0x9B, 0x71};
    if (Size < kExtensibleSize || Le16(b + 16) < 22) return false;
    return Le16(b + 18) <= Le16(b + 14) && std::memcmp(b + 24, kPCMSubFormat, 16) == 0;
  }

  // Bytes due over all runs, without the pauses between them. At 22050 bytes per second, a run of
  // 2 s leaves a base of 44100; 1 s into the next run the result is 66150.
  uint64_t Due() const {
    if (!FRunning) return FDueBase;
    const double s = std::chrono::duration<double>(Clock::now() - FStartTime).count();
    return FDueBase + static_cast<uint64_t>(s * FFormat.nAvgBytesPerSec);
  }

  std::string FPath;
  bool FRealTime;
  FILE* FFile = nullptr;
  WAVEFORMATEX FFormat{};
  // Sound bytes not yet read from the file; 0 means only silence is left.
  uint64_t FDataLeft = 0;
  int FSilence = 0;
  // capture thread only
  bool FRunning = false;
  Clock::time_point FStartTime;
  uint64_t FDueBase = 0;    // bytes due when the clock last stopped
  uint64_t FDelivered = 0;  // bytes handed out
};

// An ALSA capture PCM, non-blocking; reads wait in snd_pcm_wait for a short while.
class AlsaSource : public Source {
 public:
  explicit AlsaSource(std::string Name) : FName(std::move(Name)) {}
  ~AlsaSource() override {
    if (FPcm) snd_pcm_close(FPcm);
  }

  MMRESULT Open(const WAVEFORMATEX& Format) override {
    SilenceAlsaOnce();
    // In non-blocking mode a device in use fails at once with EBUSY instead of making the caller
    // wait for it.
    int err = snd_pcm_open(&FPcm, FName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) {
      // Keeps the destructor from closing a PCM that was never opened. On the later failures FPcm
      // stays set and the destructor closes it.
      FPcm = nullptr;
      return FromAlsaError(err);
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = Format.nSamplesPerSec;
    unsigned bufferTime = 500000;
    // Each call narrows the same set of configurations, and the rate must match exactly (direction
    // 0). A failure in any of them means the device cannot deliver this format.
    if ((err = snd_pcm_hw_params_any(FPcm, hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(FPcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(
             FPcm, hw, Format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE)) <
            0 ||
        (err = snd_pcm_hw_params_set_channels(FPcm, hw, Format.nChannels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(FPcm, hw, rate, 0)) < 0) {
      return WAVERR_BADFORMAT;
    }
    // Asks for half a second of buffer, in microseconds; at 44100 Hz that is 22050 frames. This is
    // the slack the capture thread has while it runs callbacks. The result is ignored because the
    // size is only a preference.
    snd_pcm_hw_params_set_buffer_time_near(FPcm, hw, &bufferTime, nullptr);
    if ((err = snd_pcm_hw_params(FPcm, hw)) < 0) return FromAlsaError(err);
    FBlock = Format.nBlockAlign;
    return MMSYSERR_NOERROR;
  }

  void Start() override {
    // Stop drops the stream, which must be prepared again before it can start.
    snd_pcm_prepare(FPcm);
    snd_pcm_start(FPcm);
  }

  // Frames still in ALSA's buffer are discarded, which is why Execute reads once more before it
  // calls Stop.
  void Stop() override { snd_pcm_drop(FPcm); }

  size_t Read(char* Dst, size_t Want, int& WaitMs) override {
    WaitMs = 0;
    const snd_pcm_uframes_t frames = Want / FBlock;
    if (frames == 0) return 0;
    // This wait of up to 10 ms paces the capture loop, so WaitMs can stay 0 when nothing was
    // ready. It also bounds how long a command waits for a read to end.
    snd_pcm_wait(FPcm, 10);
    snd_pcm_sframes_t r = snd_pcm_readi(FPcm, Dst, frames);
    if (r == -EAGAIN) return 0;
    if (r < 0) {
      // An overrun or a suspend: recover and go on; the lost stretch is a gap.
      if (snd_pcm_recover(FPcm, static_cast<int>(r), 1) == 0) {
        // snd_pcm_recover prepares the stream again but does not start a capture stream.
        snd_pcm_start(FPcm);
      } else {
        // The error could not be recovered; the pause keeps the capture loop from spinning on it.
        WaitMs = 10;
      }
      return 0;
    }
    return static_cast<size_t>(r) * FBlock;
  }

  // The formats the device can record at the three band rates.
  static DWORD Formats(const std::string& Name, WORD& Channels) {
    SilenceAlsaOnce();
    snd_pcm_t* pcm = nullptr;
    Channels = 0;
    // A device that cannot be opened now, for instance because it is in use, reports no formats
    // and no channels.
    if (snd_pcm_open(&pcm, Name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return 0;
    snd_pcm_hw_params_t* any;
    snd_pcm_hw_params_t* test;
    snd_pcm_hw_params_alloca(&any);
    snd_pcm_hw_params_alloca(&test);
    DWORD bits = 0;
    if (snd_pcm_hw_params_any(pcm, any) >= 0) {
      unsigned maxChannels = 0;
      if (snd_pcm_hw_params_get_channels_max(any, &maxChannels) == 0)
        Channels = static_cast<WORD>(std::min(maxChannels, 2u));
      for (DWORD rate : {11025u, 22050u, 44100u})
        for (WORD ch : {1, 2})
          for (WORD b : {8, 16}) {
            // Every trial starts from a fresh copy, because each setting narrows the set it is
            // applied to and would spoil the next combination.
            snd_pcm_hw_params_copy(test, any);
            if (snd_pcm_hw_params_set_access(pcm, test, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
                snd_pcm_hw_params_set_format(
                    pcm, test, b == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE) == 0 &&
                snd_pcm_hw_params_set_channels(pcm, test, ch) == 0 &&
                snd_pcm_hw_params_set_rate(pcm, test, rate, 0) == 0)
              bits |= CapabilityBit(rate, ch, b);
          }
    }
    snd_pcm_close(pcm);
    return bits;
  }

 private:
  std::string FName;
  snd_pcm_t* FPcm = nullptr;
  size_t FBlock = 1;
};

// Files play in at real time unless WAVEIN_REALTIME is exactly "0".
std::unique_ptr<Source> MakeSource(const DeviceInfo& Info) {
  if (Info.file) {
    const char* rt = std::getenv("WAVEIN_REALTIME");
    const bool realTime = !(rt && std::strcmp(rt, "0") == 0);
    return std::make_unique<FileSource>(Info.target, realTime);
  }
  return std::make_unique<AlsaSource>(Info.target);
}

// ---------------------------------------------------------------------------------------
// An open device and its capture thread

enum class Command { None, Start, Stop, Reset };

}  // namespace

// What a device handle points to. waveInOpen creates it and waveInClose deletes it. The fields
// above the mutex are set before the thread starts, and after that only the thread uses source
// until it has been joined.
struct HWAVEIN__ {
  UINT id = 0;
  WAVEFORMATEX format{};
  std::unique_ptr<Source> source;
  DWORD callbackType = CALLBACK_NULL;
  uintptr_t callback = 0;
  uintptr_t instance = 0;

  std::mutex mutex;
  std::condition_variable cv;
  // guarded by mutex
  std::deque<WAVEHDR*> queue;
  // Changed only by the capture thread, in Execute.
  bool running = false;
  bool quit = false;
  Command command = Command::None;
  // Number of the last command issued; doneSeq is the last one finished. Run compares the two to
  // know when its own command is over.
  uint64_t commandSeq = 0;
  uint64_t doneSeq = 0;
  // Bytes recorded since the device was opened; stop and reset do not clear it.
  uint64_t recorded = 0;

  std::thread thread;

  // Must be called without the mutex, since a callback commonly calls waveInAddBuffer, which locks
  // it. WIM_DATA arrives on the capture thread, so a callback must not start, stop, reset or close
  // the device there: those calls wait for that very thread.
  void Notify(UINT Msg, WAVEHDR* Hdr) {
    switch (callbackType) {
      case CALLBACK_FUNCTION:
        if (callback)
          reinterpret_cast<LPWAVEINCALLBACK>(callback)(this, Msg, instance,
                                                       reinterpret_cast<uintptr_t>(Hdr), 0);
        break;
      case CALLBACK_WINDOW:
        PostMessage(static_cast<HWND>(callback), Msg, reinterpret_cast<uintptr_t>(this),
                    reinterpret_cast<intptr_t>(Hdr));
        break;
      default:
        break;
    }
  }

  // Only whole blocks are recorded: 1001 bytes with 4-byte blocks give 1000. A buffer shorter than
  // one block has 0 usable bytes and is handed back empty.
  size_t Usable(const WAVEHDR* h) const {
    return h->dwBufferLength - h->dwBufferLength % format.nBlockAlign;
  }

  // Marks a buffer done; called with the lock held, before its notice.
  static void Finish(WAVEHDR* h) { h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE; }

  // Runs a command on the capture thread and waits until its buffers were handed back.
  void Run(Command C) {
    std::unique_lock lock(mutex);
    // One command at a time: a second caller waits here until the first command is finished. So
    // commandSeq cannot move while a command is being executed.
    cv.wait(lock, [&] { return command == Command::None; });
    command = C;
    const uint64_t seq = ++commandSeq;
    cv.notify_all();
    // Tests for at least seq, not equality, because another caller's command may have finished
    // before this thread wakes up.
    cv.wait(lock, [&] { return doneSeq >= seq; });
  }

  // The capture thread. Each round handles a command first, then quit, then recording, and sleeps
  // when there is nothing to do. The lock is released inside TopUp and handBack, so after them the
  // loop goes back to the top and looks at the state afresh.
  void Execute() {
    std::unique_lock lock(mutex);
    std::vector<WAVEHDR*> done;
    // Sends the notices without the lock, so that callbacks can queue buffers again. The done list
    // is local to this thread, and its headers have already left the queue.
    auto handBack = [&] {
      if (done.empty()) return;
      lock.unlock();
      for (WAVEHDR* h : done) Notify(WIM_DATA, h);
      lock.lock();
      done.clear();
    };
    while (true) {
      if (command != Command::None) {
        const Command c = command;
        if (running && (c == Command::Stop || c == Command::Reset)) {
          // Collects what the source has up to this moment, as stopping it may discard the rest.
          if (!queue.empty()) TopUp(lock);
          source->Stop();
          running = false;
          if (c == Command::Stop) {
            // Stop returns only a partly filled head buffer. With A holding 500 bytes and B empty,
            // A is handed back and B stays queued for the next start; an empty head stays too.
            if (!queue.empty() && queue.front()->dwBytesRecorded > 0) {
              Finish(queue.front());
              done.push_back(queue.front());
              queue.pop_front();
            }
          }
        } else if (c == Command::Start && !running) {
          source->Start();
          running = true;
        }
        // Reset hands back every queued buffer, filled or not, and does so even when the device
        // was not running.
        if (c == Command::Reset) {
          for (WAVEHDR* h : queue) {
            Finish(h);
            done.push_back(h);
          }
          queue.clear();
        }
        // The notices go out before the command is marked done, so when Run returns the callbacks
        // have run or the messages have been posted.
        handBack();
        command = Command::None;
        doneSeq = commandSeq;
        cv.notify_all();
        continue;
      }
      // Tested after the command, so a command already issued is still completed and its caller is
      // released.
      if (quit) break;
      if (running && !queue.empty()) {
        const int waitMs = TopUp(lock);
        WAVEHDR* h = queue.front();
        // Also true at once for a buffer with no usable bytes, which would otherwise block the
        // queue forever.
        if (h->dwBytesRecorded >= Usable(h)) {
          queue.pop_front();
          Finish(h);
          done.push_back(h);
          handBack();
          continue;
        }
        // A command or quit cuts the wait short. With a hint of 0 the source has more ready or has
        // already waited itself, so it is asked again immediately.
        if (waitMs > 0)
          cv.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [&] { return command != Command::None || quit; });
        continue;
      }
      // Sleeps while stopped, or while running with no buffers; waveInAddBuffer wakes it in the
      // second case.
      cv.wait(lock,
              [&] { return command != Command::None || quit || (running && !queue.empty()); });
    }
  }

  // Records into the head buffer what the source has now. The head buffer belongs to
  // this thread while it is queued: other threads only append to the queue. Returns the
  // source's wait hint.
  int TopUp(std::unique_lock<std::mutex>& lock) {
    WAVEHDR* h = queue.front();
    const size_t have = h->dwBytesRecorded;
    // With no space left the source is not asked at all, and the wait hint stays 0.
    const size_t space = Usable(h) > have ? Usable(h) - have : 0;
    int waitMs = 0;
    // The read may wait or touch the disk, so it runs without the lock and callers can add buffers
    // or ask for the position meanwhile.
    lock.unlock();
    const size_t n = space ? source->Read(h->lpData + have, space, waitMs) : 0;
    lock.lock();
    // Both counters change under the lock, since waveInGetPosition reads recorded from other
    // threads.
    h->dwBytesRecorded += static_cast<DWORD>(n);
    recorded += n;
    return waitMs;
  }
};

namespace {

// Guards the set of open handles. It is held only for lookups and changes, never together with a
// device's own mutex.
std::mutex gHandlesMutex;
std::set<HWAVEIN>& Handles() {
  static std::set<HWAVEIN> handles;
  return handles;
}

// Looks the pointer up by value and does not follow it, so numbers that were never handles can be
// tested as well.
bool Valid(HWAVEIN h) {
  std::lock_guard lock(gHandlesMutex);
  return h && Handles().count(h) != 0;
}

}  // namespace

UINT waveInGetNumDevs() { return static_cast<UINT>(Devices().size()); }

MMRESULT waveInGetDevCapsA(uintptr_t uDeviceID, WAVEINCAPSA* pwic, UINT cbwic) {
  if (!pwic || cbwic == 0) return MMSYSERR_INVALPARAM;
  DeviceInfo info;
  UINT id = static_cast<UINT>(uDeviceID);
  // The argument may be a device id or an open handle; a handle is replaced by the id it was
  // opened with.
  if (Valid(reinterpret_cast<HWAVEIN>(uDeviceID))) id = reinterpret_cast<HWAVEIN>(uDeviceID)->id;
  if (!FindDevice(id, info)) return MMSYSERR_BADDEVICEID;
  WAVEINCAPSA caps{};
  caps.wMid = 1;
  caps.wPid = info.file ? 2 : 1;
  caps.vDriverVersion = 0x0100;
  std::snprintf(caps.szPname, sizeof caps.szPname, "%s", info.name.c_str());
  if (info.file) {
    bool isWave = false;
    WAVEFORMATEX own{};
    // A file that cannot be read or recorded still gets its name reported, with no formats and 0
    // channels.
    if (FileSource::Check(info.target, isWave, own) == MMSYSERR_NOERROR) {
      caps.dwFormats =
          isWave ? BandBit(own.nSamplesPerSec, own.nChannels, own.wBitsPerSample) : kAllFormats;
      caps.wChannels = isWave ? own.nChannels : 2;
    }
  } else {
    caps.dwFormats = AlsaSource::Formats(info.target, caps.wChannels);
  }
  // A caller with a smaller structure gets just the first cbwic bytes.
  std::memcpy(pwic, &caps, std::min<size_t>(cbwic, sizeof caps));
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText) {
  const char* text = nullptr;
  switch (mmrError) {
    case MMSYSERR_NOERROR:
      text = "No error.";
      break;
    case MMSYSERR_ERROR:
      text = "An unspecified error occurred in the sound device.";
      break;
    case MMSYSERR_BADDEVICEID:
      text = "The device number is out of range.";
      break;
    case MMSYSERR_NOTENABLED:
      text = "The sound driver is not enabled.";
      break;
    case MMSYSERR_ALLOCATED:
      text = "The sound device is already in use by another program.";
      break;
    case MMSYSERR_INVALHANDLE:
      text = "The device handle is not valid.";
      break;
    case MMSYSERR_NODRIVER:
      text = "The sound device is not present or cannot be opened.";
      break;
    case MMSYSERR_NOMEM:
      text = "Not enough memory for the sound device.";
      break;
    case MMSYSERR_NOTSUPPORTED:
      text = "The sound device cannot be read: not a regular file, or a wave file cut short.";
      break;
    case MMSYSERR_BADERRNUM:
      text = "The error number is out of range.";
      break;
    case MMSYSERR_INVALFLAG:
      text = "An invalid flag was passed to the sound device.";
      break;
    case MMSYSERR_INVALPARAM:
      text = "An invalid parameter was passed to the sound device.";
      break;
    case MMSYSERR_HANDLEBUSY:
      text = "The device handle is in use by another thread.";
      break;
    case WAVERR_BADFORMAT:
      text = "The sound device cannot record in this format.";
      break;
    case WAVERR_STILLPLAYING:
      text = "Buffers are still queued on the sound device.";
      break;
    case WAVERR_UNPREPARED:
      text = "The buffer header has not been prepared.";
      break;
    case WAVERR_SYNC:
      text = "The sound device is synchronous and cannot do this.";
      break;
    default:
      break;
  }
  // An unknown code is reported before the buffer is checked, so MMSYSERR_BADERRNUM comes back
  // even with a null buffer.
  if (!text) return MMSYSERR_BADERRNUM;
  if (!pszText || cchText == 0) return MMSYSERR_INVALPARAM;
  // Cuts the text to fit and terminates it: "No error." with cchText 3 becomes "No".
  std::snprintf(pszText, cchText, "%s", text);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, uintptr_t dwCallback,
                    uintptr_t dwInstance, DWORD fdwOpen) {
  const bool query = (fdwOpen & WAVE_FORMAT_QUERY) != 0;
  // Only a format query may come without a place for the handle. A given one is cleared first, so
  // it holds null after any failure.
  if (!query && !phwi) return MMSYSERR_INVALPARAM;
  if (phwi) *phwi = nullptr;
  const DWORD type = fdwOpen & CALLBACK_TYPEMASK;
  if (type != CALLBACK_NULL && type != CALLBACK_WINDOW && type != CALLBACK_FUNCTION)
    return MMSYSERR_INVALFLAG;
  if (!pwfx) return MMSYSERR_INVALPARAM;
  DeviceInfo info;
  if (!FindDevice(uDeviceID, info)) return MMSYSERR_BADDEVICEID;
  if (!IsRecordablePCM(pwfx)) return WAVERR_BADFORMAT;

  std::unique_ptr<Source> source = MakeSource(info);
  const MMRESULT r = source->Open(*pwfx);
  // A query really opens the source, so it also finds a busy device or a WAV file of another
  // format. The source is closed again on return.
  if (r != MMSYSERR_NOERROR || query) return r;

  auto* dev = new HWAVEIN__;
  // The mapper is recorded as device 0, and that is what waveInGetID reports.
  dev->id = uDeviceID == WAVE_MAPPER ? 0 : uDeviceID;
  dev->format = *pwfx;
  dev->format.cbSize = 0;
  dev->source = std::move(source);
  dev->callbackType = type;
  dev->callback = dwCallback;
  dev->instance = dwInstance;
  try {
    // The thread goes to sleep at once, as running is false. If it cannot be created, deleting dev
    // also closes the source.
    dev->thread = std::thread([dev] { dev->Execute(); });
  } catch (...) {
    delete dev;
    return MMSYSERR_NOMEM;
  }
  {
    std::lock_guard lock(gHandlesMutex);
    // The handle is registered before WIM_OPEN goes out, so a callback can already use it in other
    // calls.
    Handles().insert(dev);
  }
  *phwi = dev;
  // Sent on the caller's thread before waveInOpen returns.
  dev->Notify(WIM_OPEN, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard lock(hwi->mutex);
    // Queued buffers belong to the caller and must come back first; waveInReset returns them all.
    if (!hwi->queue.empty()) return WAVERR_STILLPLAYING;
  }
  {
    std::lock_guard lock(gHandlesMutex);
    // From here on other calls refuse the handle, before the thread is told to end.
    Handles().erase(hwi);
  }
  {
    std::lock_guard lock(hwi->mutex);
    // Set under the lock, so the thread cannot test its condition, miss the change and then sleep
    // through the notice.
    hwi->quit = true;
    hwi->cv.notify_all();
  }
  hwi->thread.join();
  // Execute leaves a running source running when it quits. After the join no other thread uses
  // these fields, so no lock is needed.
  if (hwi->running) hwi->source->Stop();
  hwi->source.reset();
  // The source is already closed, so the device can be opened again from the callback, while the
  // handle object still exists until the callback returns.
  hwi->Notify(WIM_CLOSE, nullptr);
  delete hwi;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR) || !pwh->lpData) return MMSYSERR_INVALPARAM;
  // The capture thread changes the flags of queued headers under this mutex, so flag changes here
  // need it too.
  std::lock_guard lock(hwi->mutex);
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(hwi->mutex);
  // The capture thread may still write into a queued buffer, so it has to be handed back first.
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cbwh < sizeof(WAVEHDR) || !pwh->lpData) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(hwi->mutex);
  if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  // Queuing a header twice would put it in the queue two times and hand it back twice.
  if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  pwh->dwBytesRecorded = 0;
  // The queue keeps the caller's pointer, so header and data must stay in place until the buffer
  // is marked done. Buffers are filled in the order they were added, and may be added before the
  // start.
  hwi->queue.push_back(pwh);
  hwi->cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN hwi) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  // Starting a running device changes nothing but still waits for the capture thread to answer.
  hwi->Run(Command::Start);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN hwi) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  // Returns after the partly filled buffer has been reported; the untouched ones stay queued.
  hwi->Run(Command::Stop);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  hwi->Run(Command::Reset);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetPosition(HWAVEIN hwi, MMTIME* pmmt, UINT cbmmt) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  if (!pmmt || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  uint64_t bytes;
  {
    std::lock_guard lock(hwi->mutex);
    bytes = hwi->recorded;
  }
  const WAVEFORMATEX& f = hwi->format;
  switch (pmmt->wType) {
    case TIME_MS:
      // 88200 bytes of 44100 Hz stereo at 16 bits are 88200 * 1000 / 176400 = 500 ms, or 22050
      // samples in the case below. The product is 64-bit; only the result is cut to 32 bits.
      pmmt->u.ms = static_cast<DWORD>(bytes * 1000 / f.nAvgBytesPerSec);
      break;
    case TIME_SAMPLES:
      pmmt->u.sample = static_cast<DWORD>(bytes / f.nBlockAlign);
      break;
    default:
      // Any other requested unit is answered in bytes, and wType is changed to tell the caller so.
      pmmt->wType = TIME_BYTES;
      pmmt->u.cb = static_cast<DWORD>(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetID(HWAVEIN hwi, UINT* puDeviceID) {
  if (!Valid(hwi)) return MMSYSERR_INVALHANDLE;
  if (!puDeviceID) return MMSYSERR_INVALPARAM;
  *puDeviceID = hwi->id;
  return MMSYSERR_NOERROR;
}
