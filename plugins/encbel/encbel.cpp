// encbel: one 16-bit PCM WAV file of 44100 Hz (mono or stereo) to a raw MP3 stream
// through the encoder library "BLADEENC.DLL", loaded for the time of the call. The only
// export is do_blade_mp3_code; the host calls it on its UI thread.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/codecs/bladebinding.h"
#include "platform/mm/mmio.h"
#include "platform/win/loader.h"
#include "plugins/common/frame.h"
#include "plugins/common/pluginlog.h"
#include "plugins/common/progress.h"
#include "plugins/common/settings.h"
#include "plugins/common/wavesource.h"

using namespace plugin;

namespace {

const TFrameConfig& Config() { return TFrameConfig::For(TLibrary::Encbel); }

// The encoder library for the time of a call; unloaded on every exit.
struct TLibraryHandle {
  HMODULE h = nullptr;
  ~TLibraryHandle() {
    if (h) FreeLibrary(h);
  }
};

// The files of a call: the source at its data, and the raw destination.
struct TFiles {
  HMMIO src = nullptr, dst = nullptr;
  TWaveSource wave;
  void Close() {
    if (src) mmioClose(src);
    if (dst) mmioClose(dst);
    src = dst = nullptr;
  }
  ~TFiles() { Close(); }
};

// Opens the source at its data and creates the destination. Boxes of its own (no owner)
// for the files; 1 on failure.
int open_wav_and_create_mp3(const char* Source, const char* Destination, TFiles& Files) {
  Files.src = OpenPcmWaveSource(Source, 1, Files.wave);
  if (!Files.src) return 1;
  // Creating the destination cuts it to nothing: never the source itself.
  if (!SameFile(Source, Destination))
    Files.dst =
        mmioOpen(Destination, nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE);
  if (!Files.dst) {
    Files.Close();
    ShowErrorBox(0, Format1("Can't open destination file %s", Destination));
    return 1;
  }
  return 0;
}

std::unique_ptr<uint8_t[]> Allocate(size_t Bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[Bytes]);
}

// Stereo frames to mono samples, (L + R) / 2, in place.
void Downmix(int16_t* Samples, size_t Frames) {
  for (size_t i = 0; i < Frames; ++i)
    Samples[i] = static_cast<int16_t>((int{Samples[2 * i]} + int{Samples[2 * i + 1]}) / 2);
}

}  // namespace

PLUGIN_EXPORT int32_t do_blade_mp3_code(HWND Dialog, const char* Source, const char* Destination,
                                        const int32_t* AbortFlag, const uint8_t* Record,
                                        const char* Title) {
  if (!Source || !Destination) return ResultFailed;
  const TSettingsView settings(Record);
  TPluginLog log(Config());
  log.Start(settings, Source);
  auto fail = [&](const char* Text) {
    ShowErrorBox(Dialog, Text);
    return ResultFailed;
  };

  TLibraryHandle lib;
  lib.h = LoadLibrary(BladeEncLibraryName);
  if (!lib.h) return fail("Error loading BLADEENC.DLL");
  const TBladeEncBinding be = BindBladeEnc(ModuleResolver(lib.h));
  if (!be.Complete()) return fail("Unable to get BladeEnc interface");

  TProgress progress(Config(), Dialog, false, AbortFlag);
  TFiles files;
  if (open_wav_and_create_mp3(Source, Destination, files) != 0) return fail("Can't prepare files!");
  // The audio length from the walk: other chunks before the data do not disturb it, and a
  // format without a byte rate shows no speed factor.
  progress.SetAudioSeconds(files.wave.AudioSeconds());
  const uint32_t total = files.wave.DataSize;
  const bool stereoSource = files.wave.Channels == 2;
  // A mono source is encoded as mono whatever the record says; the mono flag with a
  // stereo source downmixes it.
  const bool mono = settings.Mono() || !stereoSource;
  const bool downmix = mono && stereoSource;

  BE_CONFIG cfg{};
  cfg.dwConfig = BE_CONFIG_MP3;
  cfg.dwSampleRate = 44100;
  cfg.byMode = mono ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
  cfg.wBitrate = static_cast<uint16_t>(settings.Bitrate() / 1000);
  uint32_t samples = 0, outSize = 0;
  HBE_STREAM stream = 0;
  if (be.beInitStream(&cfg, &samples, &outSize, &stream) != BE_ERR_SUCCESSFUL)
    return fail("Can't init stream");
  struct TStream {
    const TBladeEncBinding& be;
    HBE_STREAM h;
    ~TStream() { be.beCloseStream(h); }
  } closer{be, stream};

  if (outSize == 0) return fail("Ouput buffer 0 returned!");
  std::unique_ptr<uint8_t[]> output = Allocate(outSize);
  if (!output) return fail("Error allocating outbuf buffer!");
  if (samples == 0) return fail("Input buffer 0 returned!");
  // Source bytes of one chunk: the encoder's samples, twice as many with a downmix.
  const uint32_t chunkBytes = 2 * samples * (downmix ? 2 : 1);
  std::unique_ptr<uint8_t[]> input = Allocate(chunkBytes);
  if (!input) return fail("Error allocating inpt buffer!");

  progress.Start(Title ? Title : "");
  TPriorityRaise priority(Config());
  priority.Raise(settings.PriorityCode());

  auto append = [&](uint32_t Bytes) {
    if (mmioWrite(files.dst, output.get(), static_cast<LONG>(Bytes)) == static_cast<LONG>(Bytes))
      return true;
    ShowErrorBox(Dialog, Format1("Can't write destination file %s", Destination));
    return false;
  };

  uint32_t done = 0;
  while (done < total) {
    if (progress.Step(done, total)) return Config().AbortResult;  // the bytes so far stay
    const LONG want = static_cast<LONG>(std::min<uint32_t>(total - done, chunkBytes));
    const LONG n = mmioRead(files.src, input.get(), want);
    if (n <= 0) break;
    auto* pcm = reinterpret_cast<int16_t*>(input.get());
    uint32_t count = static_cast<uint32_t>(n) / 2;
    if (downmix) {
      Downmix(pcm, count / 2);
      count /= 2;
    }
    uint32_t produced = 0;
    if (be.beEncodeChunk(stream, count, pcm, output.get(), &produced) != BE_ERR_SUCCESSFUL)
      return ResultFailed;
    done += static_cast<uint32_t>(n);
    if (produced && !append(produced)) return ResultFailed;
  }

  uint32_t last = 0;
  if (be.beDeinitStream(stream, output.get(), &last) != BE_ERR_SUCCESSFUL) {
    files.Close();
    return fail("Can't deinit stream");
  }
  if (last && !append(last)) return ResultFailed;

  files.Close();
  priority.Restore();
  log.End(AbortFlag && *AbortFlag != 0, progress.ElapsedSeconds(), progress.SpeedFactor());
  return ResultDone;
}
