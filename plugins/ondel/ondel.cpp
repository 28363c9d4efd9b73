// ondel: one MPEG Layer-3 file (a raw stream, or RIFF WAVE holding Layer-3) to a PCM WAV
// file of 44100 Hz, 16 bits, stereo, through the ACM's Layer-3 codec. The only export is
// do_mp3_decode; the host calls it on its UI thread.
#include <sys/stat.h>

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
#include "plugins/ondel/mp3source.h"

using namespace plugin;

namespace {

constexpr DWORD kSourceChunk = 1024000;
// Conversions of the final pass that may still give output once the source is used up.
constexpr int kMaxFlushes = 16;

// The source's bit rate in bit/s: kept from one call to the next, 0 after loading. A
// source whose header sets none decodes with the previous call's. UI thread only.
uint32_t gBitrate = 0;

const TFrameConfig& Config() { return TFrameConfig::For(TLibrary::Ondel); }

BOOL match_l3_codec_driver(HACMDRIVERID hadid, DWORD_PTR dwInstance, DWORD) {
  ACMDRIVERDETAILSA d{};
  d.cbStruct = sizeof d;
  if (acmDriverDetailsA(hadid, &d, 0) == MMSYSERR_NOERROR &&
      (d.fdwSupport & ACMDRIVERDETAILS_SUPPORTF_CODEC) && d.wMid == 172 &&
      (d.wPid == 13 || d.wPid == 9)) {
    const std::string name(d.szShortName, strnlen(d.szShortName, sizeof d.szShortName));
    if (name.find("MPEG Layer-3") != std::string::npos) {
      *reinterpret_cast<HACMDRIVERID*>(dwInstance) = hadid;
      return 0;
    }
  }
  return 1;
}

struct TFormatTarget {
  WAVEFORMATEX* format;
  DWORD size;
};

bool IndexFitsBitrate(DWORD Index, uint32_t Bitrate) {
  switch (Bitrate) {
    case 40000:
      return Index == 24;
    case 48000:
      return Index == 46;
    case 56000:
      return Index == 45;
    case 64000:
      return Index == 44;
    case 96000:
      return Index == 5 || Index == 11;
    case 112000:
      return Index == 4 || Index == 10;
    case 128000:
      return Index == 3 || Index == 9;
    case 160000:
      return Index == 8;
    case 192000:
      return Index == 7;
    case 256000:
      return Index == 6;
    default:
      return false;
  }
}

BOOL match_l3_bitrate_format(HACMDRIVERID, ACMFORMATDETAILSA* pafd, DWORD_PTR dwInstance, DWORD) {
  if (gBitrate == 0) return 0;
  if (pafd->dwFormatTag != WAVE_FORMAT_MPEGLAYER3 ||
      !IndexFitsBitrate(pafd->dwFormatIndex, gBitrate))
    return 1;
  auto* target = reinterpret_cast<TFormatTarget*>(dwInstance);
  const size_t bytes = 18 + size_t{pafd->pwfx->cbSize};
  if (bytes > target->size) return 1;
  std::memcpy(target->format, pafd->pwfx, bytes);
  return 0;
}

// The two files of a call. The destination's chunks are closed on every path, so that
// its header always describes the data on disk.
struct TFiles {
  HMMIO src = nullptr, dst = nullptr;
  MMCKINFO riff{}, data{};
  bool chunksOpen = false;
  uint32_t total = 0;

  void Close() {
    if (src) mmioClose(src);
    src = nullptr;
    if (dst && chunksOpen) {
      mmioAscend(dst, &data, 0);
      mmioAscend(dst, &riff, 0);
    }
    chunksOpen = false;
    if (dst) mmioClose(dst);
    dst = nullptr;
  }
  ~TFiles() { Close(); }
};

const WAVEFORMATEX kDestination = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// Removes the output made for nothing (only a plain file).
void RemoveOutput(const char* Path) {
  struct stat st {};
  if (lstat(Path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(Path);
}

int open_mp3_and_create_wav(const char* Source, const char* Destination, TFiles& Files) {
  Files.src = mmioOpen(Source, nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYWRITE);
  if (!Files.src) {
    ShowErrorBox(0, Format1("Can't open source file %s", Source), "VELLOR error");
    return 1;
  }
  ondel::TSourceData where;
  ondel::TOpenSource found;
  if (std::strstr(Source, ".WAV") || std::strstr(Source, ".wav"))
    found = ondel::LocateWaveData(Files.src, where);
  else
    found = ondel::LocateRawData(Files.src, where);
  if (found != ondel::TOpenSource::Ok) {
    Files.Close();
    ShowErrorBox(
        0,
        Format1(found == ondel::TOpenSource::Unsuitable ? "Unsuitable WAV format for file %s"
                                                        : "Can't open source file %s",
                Source),
        found == ondel::TOpenSource::Unsuitable ? "VELLOR Error" : "VELLOR error");
    return 1;
  }
  Files.total = where.Total;

  // Creating the destination cuts it to nothing: never the source itself.
  if (!SameFile(Source, Destination))
    Files.dst =
        mmioOpen(Destination, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE);
  bool made = Files.dst != nullptr;
  if (made) {
    Files.riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    fmt.cksize = 16;
    Files.data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    made = mmioCreateChunk(Files.dst, &Files.riff, MMIO_CREATERIFF) == MMSYSERR_NOERROR &&
           mmioCreateChunk(Files.dst, &fmt, 0) == MMSYSERR_NOERROR &&
           mmioWrite(Files.dst, &kDestination, 16) == 16 &&
           mmioAscend(Files.dst, &fmt, 0) == MMSYSERR_NOERROR &&
           mmioCreateChunk(Files.dst, &Files.data, 0) == MMSYSERR_NOERROR;
    Files.chunksOpen = made;
  }
  if (!made) {
    Files.Close();
    ShowErrorBox(0, Format1("Can't open destination file %s", Destination));
    return 1;
  }
  return 0;
}

}  // namespace

PLUGIN_EXPORT int32_t do_mp3_decode(HWND Dialog, const char* Source, const char* Destination,
                                    const int32_t* AbortFlag, const uint8_t* Record,
                                    const char* Title, int32_t Compact) {
  if (!Source || !Destination) return ResultFailed;
  const TSettingsView settings(Record);
  TProgress progress(Config(), Dialog, Compact != 0, AbortFlag);
  auto fail = [&](const char* Text) {
    ShowErrorBox(Dialog, Text);
    return ResultFailed;
  };

  // Source recognition. A source that can't be read is reported now: further on, a
  // codec set-up from no header would fail first with a misleading box.
  // Only a regular file is opened (mmio never waits on a FIFO or device).
  const bool raw = std::strstr(Source, ".MP3") || std::strstr(Source, ".mp3");
  HMMIO probe = mmioOpen(Source, nullptr, MMIO_READ | MMIO_DENYWRITE);
  if (!probe) {
    ShowErrorBox(0, Format1("Can't open source file %s", Source), "VELLOR error");
    return ResultFailed;
  }
  uint8_t head[4];
  const bool headRead = mmioRead(probe, head, 4) == 4;
  mmioClose(probe);
  std::vector<uint8_t> waveFormat;
  bool waveFormatRead = false;
  if (raw) {
    if (headRead) ondel::TestRawFrameHeader(head, gBitrate);
    if (gBitrate > 256000) return fail("Unsuitable bitrate for l3codec. Max. <= 128 kb!");
  } else {
    // The largest format the codec can take is not known yet; 64 KiB bounds any fmt chunk.
    switch (ondel::ReadWaveSourceFormat(Source, waveFormat, 18 + 0xFFFF)) {
      case ondel::TWaveFormat::Read:
        waveFormatRead = true;
        if (const uint32_t b = ondel::WaveFormatBitrate(waveFormat)) gBitrate = b;
        break;
      case ondel::TWaveFormat::Unsuitable:
        ShowErrorBox(0, Format1("Unsuitable WAV format for file %s", Source));
        return ResultFailed;
      case ondel::TWaveFormat::NotRead:
        break;
    }
  }

  TPluginLog log(Config());
  log.Start(settings, Source);

  TAcmCodec codec;
  HACMDRIVERID id = nullptr;
  acmDriverEnum(match_l3_codec_driver, reinterpret_cast<DWORD_PTR>(&id), 0);
  if (!id) return fail("Can't find L3CODEC!");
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
  auto* details = reinterpret_cast<WAVEFORMATEX*>(codec.dstFormat.get());

  if (waveFormatRead) {
    if (waveFormat.size() > maxFormat) {
      ShowErrorBox(0, Format1("Unsuitable WAV format for file %s", Source));
      return ResultFailed;
    }
    std::memcpy(src, waveFormat.data(), waveFormat.size());
    ACMFORMATDETAILSA fd{};
    fd.cbStruct = sizeof fd;
    fd.dwFormatTag = src->wFormatTag;
    fd.pwfx = src;
    fd.cbwfx = maxFormat;
    if (acmFormatDetailsA(codec.driver, &fd, ACM_FORMATDETAILSF_FORMAT) != MMSYSERR_NOERROR)
      return fail("Can' find an appropriate driver!");
  } else {
    details->nChannels = 2;
    details->nSamplesPerSec = gBitrate >= 48000 ? 44100 : 22050;
    ACMFORMATDETAILSA fd{};
    fd.cbStruct = sizeof fd;
    fd.dwFormatTag = WAVE_FORMAT_MPEGLAYER3;
    fd.pwfx = details;
    fd.cbwfx = maxFormat;
    TFormatTarget target{src, maxFormat};
    // Nothing matched: the stream open below fails on the empty format.
    acmFormatEnumA(codec.driver, &fd, match_l3_bitrate_format, reinterpret_cast<DWORD_PTR>(&target),
                   ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_NSAMPLESPERSEC |
                       ACM_FORMATENUMF_WBITSPERSAMPLE);
  }

  WAVEFORMATEX dst = kDestination;
  const DWORD openFlags = settings.RealTimeStream() ? 0 : ACM_STREAMOPENF_NONREALTIME;
  if (acmStreamOpen(&codec.stream, codec.driver, src, &dst, nullptr, 0, 0, openFlags) !=
      MMSYSERR_NOERROR) {
    codec.stream = nullptr;
    return fail("Can't open stream for L3CODEC!");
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
  if (open_mp3_and_create_wav(Source, Destination, files) != 0) return ResultFailed;
  const uint32_t total = files.total;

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

  // Main pass.
  uint32_t done = 0;
  while (done < total) {
    if (progress.Step(done, total))
      return Config().AbortResult;  // aborted: everything closes on the way out
    const LONG n = mmioRead(files.src, h.pbSrc,
                            static_cast<LONG>(std::min<uint32_t>(total - done, kSourceChunk)));
    if (n <= 0) break;
    h.cbSrcLength = static_cast<DWORD>(n);
    if (!codec.Convert(ACM_STREAMCONVERTF_BLOCKALIGN)) break;
    mmioSeek(files.src, -static_cast<LONG>(static_cast<DWORD>(n) - h.cbSrcLengthUsed),
             MMIO_SEEK_CUR);
    done += h.cbSrcLengthUsed;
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
    if (used == 0 && chunk > 0 && ++flushes > kMaxFlushes) break;
  }

  const bool decoded =
      mmioSeek(files.dst, 0, MMIO_SEEK_CUR) > static_cast<LONG>(files.data.dwDataOffset);
  files.Close();
  priority.Restore();
  if (!decoded) {
    // Nothing decoded: no empty WAV is left behind as if it were the result.
    RemoveOutput(Destination);
    ShowErrorBox(Dialog, Format1("No MPEG audio found in file %s", Source));
    return ResultFailed;
  }
  log.End(AbortFlag && *AbortFlag != 0, progress.ElapsedSeconds(), 0);
  return ResultDone;
}
