// embrel: one 16-bit stereo PCM WAV file of 44100 Hz to MPEG audio through the ACM's
// QDesign MPEG codec, in the format the settings record's index picks from the codec's
// list; the output is the raw stream or a RIFF WAVE file holding it. The only export is
// do_qdesign_code; the host calls it on its UI thread.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/acm/msacm.h"
#include "platform/mm/mmio.h"
#include "platform/rtl/syncobjs.h"
#include "plugins/common/acmcodec.h"
#include "plugins/common/frame.h"
#include "plugins/common/pluginlog.h"
#include "plugins/common/progress.h"
#include "plugins/common/settings.h"
#include "plugins/common/wavesource.h"

using namespace plugin;

namespace {

constexpr DWORD kSourceChunk = 1024000;
// Conversions of the final pass that may still give output once the source is used up.
constexpr int kMaxFlushes = 16;
// Chunks copied from the source go through a buffer of this size.
constexpr DWORD kCopyBlock = 65536;
constexpr DWORD kSourceFrame = 4;  // bytes of one 16-bit stereo sample frame

const TFrameConfig& Config() { return TFrameConfig::For(TLibrary::Embrel); }

BOOL match_mpeg_codec_driver(HACMDRIVERID hadid, DWORD_PTR dwInstance, DWORD) {
  ACMDRIVERDETAILSA d{};
  d.cbStruct = sizeof d;
  if (acmDriverDetailsA(hadid, &d, 0) == MMSYSERR_NOERROR &&
      (d.fdwSupport & ACMDRIVERDETAILS_SUPPORTF_CODEC) && d.wMid == 194 && d.wPid == 1) {
    const std::string name(d.szShortName, strnlen(d.szShortName, sizeof d.szShortName));
    if (name.find("QDesign MPEG") != std::string::npos) {
      *reinterpret_cast<HACMDRIVERID*>(dwInstance) = hadid;
      return 0;
    }
  }
  return 1;
}

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The two files of a call. In RIFF mode the destination's chunks are closed on every path
// and its fact chunk made to count the sample frames that went in, so that the header
// always describes the data on disk.
struct TFiles {
  HMMIO src = nullptr, dst = nullptr;
  TWaveSource wave;
  MMCKINFO riff{}, data{};
  bool chunksOpen = false;
  DWORD factOffset = 0;  // file position of the fact chunk's value
  uint32_t factFrames = 0;
  uint32_t framesIn = 0;  // sample frames given to the codec so far

  void Close() {
    if (src) mmioClose(src);
    src = nullptr;
    if (dst && chunksOpen && mmioAscend(dst, &data, 0) == MMSYSERR_NOERROR &&
        mmioAscend(dst, &riff, 0) == MMSYSERR_NOERROR && framesIn != factFrames) {
      uint8_t v[4];
      PutLE32(v, framesIn);
      if (mmioSeek(dst, static_cast<LONG>(factOffset), MMIO_SEEK_SET) >= 0) mmioWrite(dst, v, 4);
    }
    chunksOpen = false;
    if (dst) mmioClose(dst);
    dst = nullptr;
  }
  ~TFiles() { Close(); }
};

// Copies one sub-chunk of the source into the destination, in bounded blocks. A chunk
// that fails part-way stays as far as it was copied (its header says so).
bool copy_riff_subchunk(HMMIO Src, HMMIO Dst, const TWaveChunk& Chunk) {
  MMCKINFO ck{};
  ck.ckid = Chunk.Id;
  ck.cksize = Chunk.Size;
  if (mmioSeek(Src, static_cast<LONG>(Chunk.Offset), MMIO_SEEK_SET) < 0 ||
      mmioCreateChunk(Dst, &ck, 0) != MMSYSERR_NOERROR)
    return false;
  std::vector<uint8_t> block(std::min(Chunk.Size, kCopyBlock));
  bool ok = true;
  for (DWORD left = Chunk.Size; left > 0 && ok;) {
    const LONG n = static_cast<LONG>(std::min<DWORD>(left, kCopyBlock));
    ok = mmioRead(Src, block.data(), n) == n && mmioWrite(Dst, block.data(), n) == n;
    if (ok) left -= static_cast<DWORD>(n);
  }
  return mmioAscend(Dst, &ck, 0) == MMSYSERR_NOERROR && ok;
}

// Opens the source at its data and creates the destination (raw, or RIFF with the
// source's DISP and plst chunks, fmt, fact and an open data chunk). Boxes of its own, no
// owner; 1 on failure.
int open_wav_and_create_mp2(const char* Source, const char* Destination, bool Riff,
                            const WAVEFORMATEX* Format, TFiles& Files) {
  Files.src = OpenPcmWaveSource(Source, 2, Files.wave);
  if (!Files.src) return 1;
  if (!SameFile(Source, Destination))
    Files.dst =
        mmioOpen(Destination, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE);
  bool made = Files.dst != nullptr;
  if (made && Riff) {
    Files.riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    made = mmioCreateChunk(Files.dst, &Files.riff, MMIO_CREATERIFF) == MMSYSERR_NOERROR;
    for (const TWaveChunk& c : Files.wave.Chunks)
      if (made &&
          (c.Id == mmioFOURCC('D', 'I', 'S', 'P') || c.Id == mmioFOURCC('p', 'l', 's', 't')))
        copy_riff_subchunk(Files.src, Files.dst, c);  // a chunk that fails is dropped
    const LONG formatBytes = static_cast<LONG>(18 + Format->cbSize);
    MMCKINFO fmt{}, fact{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    fmt.cksize = static_cast<DWORD>(formatBytes);
    fact.ckid = mmioFOURCC('f', 'a', 'c', 't');
    fact.cksize = 4;
    Files.data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The fact chunk counts sample frames of the source, as readers expect.
    Files.factFrames = Files.wave.DataSize / kSourceFrame;
    uint8_t frames[4];
    PutLE32(frames, Files.factFrames);
    made = made && mmioCreateChunk(Files.dst, &fmt, 0) == MMSYSERR_NOERROR &&
           mmioWrite(Files.dst, Format, formatBytes) == formatBytes &&
           mmioAscend(Files.dst, &fmt, 0) == MMSYSERR_NOERROR &&
           mmioCreateChunk(Files.dst, &fact, 0) == MMSYSERR_NOERROR &&
           mmioWrite(Files.dst, frames, 4) == 4 &&
           mmioAscend(Files.dst, &fact, 0) == MMSYSERR_NOERROR &&
           mmioCreateChunk(Files.dst, &Files.data, 0) == MMSYSERR_NOERROR;
    Files.factOffset = fact.dwDataOffset;
    Files.framesIn = Files.factFrames;
    Files.chunksOpen = made;
  }
  if (!made) {
    Files.Close();
    ShowErrorBox(0, Format1("Can't open destination file %s", Destination));
    return 1;
  }
  if (mmioSeek(Files.src, static_cast<LONG>(Files.wave.DataOffset), MMIO_SEEK_SET) < 0) {
    Files.Close();
    ShowErrorBox(0, Format1("Can't open source file %s", Source));
    return 1;
  }
  Files.framesIn = 0;
  return 0;
}

}  // namespace

PLUGIN_EXPORT int32_t do_qdesign_code(HWND Dialog, const char* Source, const char* Destination,
                                      const int32_t* AbortFlag, const uint8_t* Record,
                                      const char* Title) {
  if (!Source || !Destination) return ResultFailed;
  const TSettingsView settings(Record);
  TPluginLog log(Config());
  log.Start(settings, Source);
  TProgress progress(Config(), Dialog, false, AbortFlag);
  auto fail = [&](const char* Text) {
    ShowErrorBox(Dialog, Text);
    return ResultFailed;
  };

  TAcmCodec codec;
  HACMDRIVERID id = nullptr;
  acmDriverEnum(match_mpeg_codec_driver, reinterpret_cast<DWORD_PTR>(&id), 0);
  if (!id) return fail("Can't find QDesign Codec!");
  if (acmDriverOpen(&codec.driver, id, 0) != MMSYSERR_NOERROR) {
    codec.driver = nullptr;
    return fail("Can't open driver!");
  }

  DWORD maxFormat = 0;
  if (acmMetrics(codec.driver, ACM_METRIC_MAX_SIZE_FORMAT, &maxFormat) != MMSYSERR_NOERROR ||
      maxFormat < 18)
    maxFormat = 0;
  if (maxFormat) {
    codec.srcFormat = AllocateZeroed(maxFormat);
    codec.dstFormat = AllocateZeroed(maxFormat);
  }
  if (!codec.srcFormat || !codec.dstFormat) return fail("Error allocating temporary buffer!");
  auto* src = reinterpret_cast<WAVEFORMATEX*>(codec.srcFormat.get());
  auto* dst = reinterpret_cast<WAVEFORMATEX*>(codec.dstFormat.get());
  *src = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

  // The destination format by its index in the codec's list. An index the list does not
  // have ends here: a zeroed format is no format to open a stream to.
  const int index = settings.FormatIndex();
  dst->wFormatTag = WAVE_FORMAT_MPEG;
  ACMFORMATDETAILSA fd{};
  fd.cbStruct = sizeof fd;
  fd.dwFormatTag = WAVE_FORMAT_MPEG;
  fd.dwFormatIndex = static_cast<DWORD>(index);
  fd.pwfx = dst;
  fd.cbwfx = maxFormat;
  if (index < 0 ||
      acmFormatDetailsA(codec.driver, &fd, ACM_FORMATDETAILSF_INDEX) != MMSYSERR_NOERROR ||
      dst->wFormatTag != WAVE_FORMAT_MPEG || size_t{18} + dst->cbSize > maxFormat)
    return fail("Can't determine encoding parameter");

  const DWORD openFlags = settings.RealTimeStream() ? 0 : ACM_STREAMOPENF_NONREALTIME;
  if (acmStreamOpen(&codec.stream, codec.driver, src, dst, nullptr, 0, 0, openFlags) !=
      MMSYSERR_NOERROR) {
    codec.stream = nullptr;
    return fail("Can't determine encoding parameter");
  }

  DWORD outSize = 0;
  if (acmStreamSize(codec.stream, kSourceChunk, &outSize, ACM_STREAMSIZEF_SOURCE) !=
          MMSYSERR_NOERROR ||
      outSize == 0)
    return fail("Error computing destination buffer!");
  codec.output = AllocateZeroed(outSize);
  if (!codec.output) return fail("Error allocating output buffer!");
  codec.input = AllocateZeroed(kSourceChunk);
  if (!codec.input) return fail("Error allocating input buffer!");

  ACMSTREAMHEADER& h = codec.header;
  h.cbStruct = sizeof h;
  h.pbSrc = codec.input.get();
  h.cbSrcLength = kSourceChunk;
  h.pbDst = codec.output.get();
  h.cbDstLength = outSize;
  if (acmStreamPrepareHeader(codec.stream, &h, 0) != MMSYSERR_NOERROR)
    return fail("Error preparing header buffer!");

  TFiles files;
  if (open_wav_and_create_mp2(Source, Destination, settings.RiffOutput(), dst, files) != 0)
    return ResultFailed;
  progress.SetAudioSeconds(files.wave.AudioSeconds());
  const uint32_t total = files.wave.DataSize;

  progress.Start(Title ? Title : "");
  TPriorityRaise priority(Config());
  priority.Raise(settings.PriorityCode());

  // Appends the step's output; false (after its box) when the disk did not take it.
  auto append = [&]() {
    if (mmioWrite(files.dst, h.pbDst, static_cast<LONG>(h.cbDstLengthUsed)) ==
        static_cast<LONG>(h.cbDstLengthUsed))
      return true;
    ShowErrorBox(Dialog, Format1("Can't write destination file %s", Destination));
    return false;
  };
  // After an abort: the codec's held frames go out too, so that the file ends with the
  // audio that went in and its fact chunk can count it.
  auto drain = [&]() {
    h.cbSrcLength = 0;
    if (codec.Convert(ACM_STREAMCONVERTF_END) && h.cbDstLengthUsed) append();
    return Config().AbortResult;
  };
  auto took = [&](DWORD Bytes) { files.framesIn += Bytes / kSourceFrame; };

  // Main pass.
  uint32_t done = 0;
  while (done < total) {
    if (progress.Step(done, total)) return drain();
    const LONG n = mmioRead(files.src, h.pbSrc,
                            static_cast<LONG>(std::min<uint32_t>(total - done, kSourceChunk)));
    if (n <= 0) break;
    h.cbSrcLength = static_cast<DWORD>(n);
    if (!codec.Convert(ACM_STREAMCONVERTF_BLOCKALIGN)) break;
    mmioSeek(files.src, -static_cast<LONG>(static_cast<DWORD>(n) - h.cbSrcLengthUsed),
             MMIO_SEEK_CUR);
    done += h.cbSrcLengthUsed;
    took(h.cbSrcLengthUsed);
    if (h.cbDstLengthUsed == 0) break;
    if (!append()) return ResultFailed;
    if (h.cbSrcLengthUsed == 0) break;  // a codec that takes nothing would never end
  }

  // Final pass: the rest of the source, marked as its end, then the codec drained.
  int flushes = 0;
  while (total > 0) {
    const uint32_t chunk = std::min<uint32_t>(total - done, kSourceChunk);
    LONG n = 0;
    if (chunk > 0) {
      n = mmioRead(files.src, h.pbSrc, static_cast<LONG>(chunk));
      if (n <= 0) break;
    } else if (++flushes > kMaxFlushes) {
      break;
    }
    h.cbSrcLength = static_cast<DWORD>(n);
    if (!codec.Convert(ACM_STREAMCONVERTF_END | ACM_STREAMCONVERTF_BLOCKALIGN)) break;
    DWORD used = h.cbSrcLengthUsed;
    if (h.cbDstLengthUsed == 0) {
      // Once more marked as the end only, with nothing new to take.
      h.cbSrcLength = 0;
      if (!codec.Convert(ACM_STREAMCONVERTF_END) || h.cbDstLengthUsed == 0) break;
    }
    if (!append()) return ResultFailed;
    mmioSeek(files.src, -static_cast<LONG>(static_cast<DWORD>(n) - used), MMIO_SEEK_CUR);
    done += used;
    took(used);
    if (used == 0 && chunk > 0 && ++flushes > kMaxFlushes) break;
  }

  files.Close();
  priority.Restore();
  log.End(AbortFlag && *AbortFlag != 0, progress.ElapsedSeconds(), progress.SpeedFactor());
  return ResultDone;
}
