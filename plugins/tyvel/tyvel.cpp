// tyvel: one VQF file to a PCM WAV file through the TwinVQ decoder library, which plays
// what it decodes through the waveform output functions it imports. The library's import
// table gets nine functions of our own in their place; the write among them appends the
// PCM to a capture file, which becomes the destination at the end. The only export is
// do_vqf_decode; the host calls it on its UI thread.
#include "plugins/tyvel/tyvel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/codecs/twinvq_entries.inc"
#include "platform/host/progressids.h"
#include "platform/win/dialogs.h"
#include "platform/win/entries.h"
#include "plugins/common/pluginlog.h"
#include "plugins/common/progress.h"
#include "plugins/common/settings.h"

using namespace plugin;

namespace tyvel {

namespace {

const TFrameConfig& Config() { return TFrameConfig::For(TLibrary::Tyvel); }

constexpr unsigned kWaitSlice = 50;  // the dialog is served this often during a wait

std::function<void(unsigned)>& SleepSeam() {
  static std::function<void(unsigned)> s;
  return s;
}
std::optional<bool>& PlatformSeam() {
  static std::optional<bool> nt;
  return nt;
}

void Wait(unsigned Ms) {
  if (SleepSeam())
    SleepSeam()(Ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// A wait of the host's thread that keeps serving the dialog, so that its Cancel is seen;
// with EndOnAbort a set abort flag ends it at once. True when the flag is set.
bool PumpingWait(unsigned Ms, HWND Dialog, const TProgress& Progress, bool EndOnAbort) {
  for (unsigned left = Ms;;) {
    dispatch_pending_messages(Dialog);
    if (EndOnAbort && Progress.AbortRequested()) return true;
    if (left == 0) break;
    const unsigned slice = std::min(left, kWaitSlice);
    Wait(slice);
    left -= slice;
  }
  return Progress.AbortRequested();
}

// Every Linux system answers as the NT family does.
bool PlatformIsNT() { return PlatformSeam().value_or(true); }

// The capture: the file the write replacement appends to, and the format the decoder
// opened its device with. Set before the decoder starts, read after it has stopped.
std::atomic<int> gCapture{-1};
std::atomic<bool> gCaptureFailed{false};
std::mutex gFormatLock;
WAVEFORMATEX gFormat;
bool gFormatRefused = false;

const WAVEFORMATEX kDefaultFormat = {1, 2, 44100, 176400, 4, 16, 0};

// The formats the capture's header can describe: PCM, 8 or 16 bits, one or two channels.
bool Writable(const WAVEFORMATEX& F) {
  return F.wFormatTag == 1 && (F.nChannels == 1 || F.nChannels == 2) &&
         (F.wBitsPerSample == 8 || F.wBitsPerSample == 16) && F.nSamplesPerSec >= 1000 &&
         F.nSamplesPerSec <= 384000;
}

constexpr MMRESULT WAVERR_BADFORMAT = 32;

MMRESULT capture_write(HWAVEOUT, WAVEHDR* Header, unsigned) {
  const int fd = gCapture.load();
  if (!Header || !Header->lpData || fd < 0) return MMSYSERR_NOERROR;
  const char* p = Header->lpData;
  size_t left = Header->dwBufferLength;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      gCaptureFailed = true;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return MMSYSERR_NOERROR;
}
MMRESULT accept_set_volume(HWAVEOUT, DWORD) { return MMSYSERR_NOERROR; }
MMRESULT accept_reset(HWAVEOUT) { return MMSYSERR_NOERROR; }
MMRESULT accept_close(HWAVEOUT) { return MMSYSERR_NOERROR; }
MMRESULT mark_header_prepared(HWAVEOUT, WAVEHDR* Header, unsigned) {
  if (Header) Header->dwFlags = WHDR_DONE | WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT mark_header_unprepared(HWAVEOUT, WAVEHDR* Header, unsigned) {
  if (Header) Header->dwFlags = WHDR_DONE | WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT open_capture_device(HWAVEOUT* Device, unsigned, const WAVEFORMATEX* Format, uintptr_t,
                             uintptr_t, DWORD) {
  {
    const std::lock_guard<std::mutex> lock(gFormatLock);
    if (Format && !Writable(*Format)) {
      gFormatRefused = true;
      return WAVERR_BADFORMAT;
    }
    gFormat = Format ? *Format : kDefaultFormat;
  }
  if (Device) *Device = reinterpret_cast<HWAVEOUT>(uintptr_t{0x12345678});
  return MMSYSERR_NOERROR;
}
MMRESULT accept_get_volume(HWAVEOUT, DWORD*) { return MMSYSERR_NOERROR; }
MMRESULT accept_get_id(HWAVEOUT, unsigned*) { return MMSYSERR_NOERROR; }

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void WaveHeader(uint8_t* h, const WAVEFORMATEX& F, uint64_t Length) {
  const uint16_t align = static_cast<uint16_t>(F.nChannels * (F.wBitsPerSample / 8));
  const uint64_t riff = Length >= 8 ? Length - 8 : 0, data = Length >= 44 ? Length - 44 : 0;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<uint32_t>(std::min<uint64_t>(riff, 0xFFFFFFFFu)));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, F.nChannels);
  Put32(h + 24, F.nSamplesPerSec);
  Put32(h + 28, align * F.nSamplesPerSec);
  Put16(h + 32, align);
  Put16(h + 34, F.wBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, static_cast<uint32_t>(std::min<uint64_t>(data, 0xFFFFFFFFu)));
}

bool WriteAt(int Fd, const uint8_t* Data, size_t Count, off_t At) {
  while (Count > 0) {
    const ssize_t n = ::pwrite(Fd, Data, Count, At);
    if (n <= 0) return false;
    Data += n;
    Count -= static_cast<size_t>(n);
    At += n;
  }
  return true;
}

struct TTwinVqEntries {
  TWINVQ_ENTRY_LIST(ENTRY_FIELD)
};

bool BindTwinVq(TTwinVqEntries& Entries, const TEntryResolver& Resolve) {
  Entries = TTwinVqEntries();
  TWINVQ_ENTRY_LIST(ENTRY_BIND)
  return true TWINVQ_ENTRY_LIST(ENTRY_CALLED_BOUND);
}

// The loaded library, given back on every exit; the redirected imports are put back
// first (a library that stays loaded must never call into this one once it is gone).
struct TLibraryHold {
  HMODULE Module = nullptr;
  void** Table = nullptr;
  size_t Slots[WaveImportCount] = {};
  ULONG_PTR Bound[WaveImportCount] = {};

  ~TLibraryHold() { Unload(); }
  void Unload() {
    if (Table)
      for (int k = 0; k < WaveImportCount; ++k) Table[Slots[k]] = reinterpret_cast<void*>(Bound[k]);
    Table = nullptr;
    if (Module) FreeLibrary(Module);
    Module = nullptr;
  }
};

// The capture file: made new, never over a file or through a link that is already at its
// name (another name is taken then), and removed again on every exit unless kept.
class TCaptureFile {
 public:
  TCaptureFile() = default;
  TCaptureFile(const TCaptureFile&) = delete;
  TCaptureFile& operator=(const TCaptureFile&) = delete;
  ~TCaptureFile() { Discard(); }

  // Under CaptureName(Destination), else "<that without .$$$>.<n>.$$$".
  bool Create(const std::string& Destination) {
    const std::string first = CaptureName(Destination);
    const std::string stem = first.substr(0, first.size() - 4);
    for (int n = 0; n < 1000; ++n) {
      const std::string name = n == 0 ? first : stem + "." + std::to_string(n) + ".$$$";
      FFd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (FFd >= 0) {
        FName = name;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  int Fd() const { return FFd; }
  const std::string& Name() const { return FName; }
  // Closes the file; false when the close reports a failure of the writes.
  bool Close() {
    const bool closed = FFd < 0 || ::close(FFd) == 0;
    FFd = -1;
    return closed;
  }
  void Keep() { FName.clear(); }
  void Discard() {
    Close();
    if (!FName.empty()) ::unlink(FName.c_str());
    FName.clear();
  }

 private:
  int FFd = -1;
  std::string FName;  // while the file is ours to remove
};

// What the source path names, when it exists, must be a regular file: the decoder
// library would wait on a FIFO's open for a writer.
bool SourceIsOpenable(const char* Source) {
  struct stat st {};
  return ::stat(Source, &st) != 0 || S_ISREG(st.st_mode);
}

bool IsFolder(const char* Path) {
  struct stat st {};
  return ::stat(Path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void* const ReplacementFunctions[WaveImportCount] = {
    reinterpret_cast<void*>(&capture_write),
    reinterpret_cast<void*>(&accept_set_volume),
    reinterpret_cast<void*>(&accept_reset),
    reinterpret_cast<void*>(&accept_close),
    reinterpret_cast<void*>(&mark_header_prepared),
    reinterpret_cast<void*>(&mark_header_unprepared),
    reinterpret_cast<void*>(&open_capture_device),
    reinterpret_cast<void*>(&accept_get_volume),
    reinterpret_cast<void*>(&accept_get_id),
};

bool to_forward_slashes(const char* Path, char (&Out)[PathBufferBytes]) {
  Out[0] = 0;
  if (!Path) return false;
  const size_t n = strnlen(Path, PathBufferBytes);
  if (n >= PathBufferBytes) return false;
  std::memcpy(Out, Path, n + 1);
  size_t backslashes = 0;
  for (size_t i = 0; i < n; ++i) backslashes += Out[i] == '\\';
  if (backslashes >= 2)
    for (size_t i = 0; i < n; ++i)
      if (Out[i] == '\\') Out[i] = '/';
  return true;
}

std::string CaptureName(const std::string& Destination) {
  const size_t name = Destination.find_last_of("/\\") + 1;  // npos + 1 == 0
  const size_t dot = Destination.rfind('.');
  std::string capture = Destination;
  if (dot != std::string::npos && dot > name) capture.resize(dot);
  capture += ".$$$";
  if (capture == Destination) capture += ".$$$";
  return capture;
}

TImportRecord& ImportRecord() {
  static TImportRecord r;
  return r;
}

int collect_wave_imports(IMAGEHLP_STATUS_REASON Reason, const char*, const char* DllName,
                         ULONG_PTR Va, ULONG_PTR Parameter) {
  if (Reason != BindImportProcedure) return 1;
  TImportRecord& r = ImportRecord();
  if (DllName && std::strstr(DllName, "WINMM")) {
    const char* proc = reinterpret_cast<const char*>(Parameter);
    r.Wave.push_back({r.Count, Va, proc ? proc : ""});
  }
  ++r.Count;
  return 1;
}

int RedirectWaveImports(void** Table, size_t TableBytes, const TImportRecord& Record, bool NT,
                        size_t* Slots) {
  if (!Table || Record.Wave.size() < WaveImportCount) return 0;
  const size_t slots = TableBytes / sizeof(void*);
  auto holds = [&](size_t Slot, int K) {
    return Slot < slots && reinterpret_cast<ULONG_PTR>(Table[Slot]) == Record.Wave[K].Address;
  };
  size_t at[WaveImportCount];
  bool found = false;
  if (NT) {
    for (size_t first = 0; !found && first + WaveImportCount <= slots; ++first) {
      found = true;
      for (int k = 0; k < WaveImportCount && found; ++k) {
        at[k] = first + k;
        found = holds(at[k], k);
      }
    }
  } else {
    found = true;
    for (int k = 0; k < WaveImportCount && found; ++k) {
      at[k] = 4 + size_t{Record.Wave[k].Position};
      found = holds(at[k], k);
    }
  }
  if (!found) return 0;
  for (int k = 0; k < WaveImportCount; ++k) {
    Table[at[k]] = ReplacementFunctions[k];
    if (Slots) Slots[k] = at[k];
  }
  return WaveImportCount;
}

void SetSleep(std::function<void(unsigned)> Sleep) { SleepSeam() = std::move(Sleep); }
void SetPlatformIsNT(std::optional<bool> NT) { PlatformSeam() = NT; }

}  // namespace tyvel

using namespace tyvel;

PLUGIN_EXPORT int32_t do_vqf_decode(HWND Dialog, const char* Source, const char* Destination,
                                    const int32_t* AbortFlag, const uint8_t* Record,
                                    const char* Title, int32_t Mode) {
  if (!Source || !Destination) return ResultFailed;
  const bool nt = PlatformIsNT();
  const bool info = Mode == 2, compact = Mode != 0 && !info;
  const TSettingsView settings(Record);
  const int bar = compact ? host::idCompactProgress : host::idFullProgress;
  auto box = [&](const std::string& Text) {
    ShowErrorBox(Dialog, Text);
    return ResultFailed;
  };

  // The library gets the paths in buffers of a fixed size: longer ones are refused.
  char source[PathBufferBytes], destination[PathBufferBytes];
  if (!to_forward_slashes(Source, source)) return box(Format1("Path too long: %s", Source));
  if (!to_forward_slashes(Destination, destination))
    return box(Format1("Path too long: %s", Destination));
  if (!info) {
    if (!SourceIsOpenable(Source)) return box(Format1("Can't open source file %s", Source));
    // The WAV takes the destination's name: never the source's file, never a folder.
    if (SameFile(Source, Destination) || IsFolder(Destination))
      return box(Format1("Can't open output file %s", Destination));
  }

  TLibraryHold library;
  const char* name = "decode32.dll";
  library.Module = LoadLibrary(name);
  if (!library.Module) {
    name = "vvs.dll";
    library.Module = LoadLibrary(name);
  }
  if (!library.Module) return box("Can't load decoder module");

  ImportRecord() = TImportRecord();
  int redirected = 0;
  if (BindImageEx(BIND_NO_UPDATE, name, nullptr, nullptr, collect_wave_imports)) {
    unsigned long size = 0;
    if (void* iat =
            ImageDirectoryEntryToData(library.Module, true, IMAGE_DIRECTORY_ENTRY_IAT, &size)) {
      redirected =
          RedirectWaveImports(static_cast<void**>(iat), size, ImportRecord(), nt, library.Slots);
      if (redirected == WaveImportCount) {
        library.Table = static_cast<void**>(iat);
        for (int k = 0; k < WaveImportCount; ++k) library.Bound[k] = ImportRecord().Wave[k].Address;
      }
    }
  }

  TTwinVqEntries entry;
  if (!BindTwinVq(entry, ModuleResolver(library.Module))) return box("Can't load decoder module");

  TProgress progress(Config(), Dialog, compact, AbortFlag);
  TPriorityRaise priority(Config());
  TPluginLog log(Config());
  if (!info) {
    SetDlgItemText(Dialog, compact ? host::idCompactTitle : host::idFullTitle, Title ? Title : "");
    SendMessage(GetDlgItem(Dialog, bar), PBM_SETPOS, 1, 0);
    priority.Raise(settings.PriorityCode());
    log.Start(settings, Source);
  }

  char texts[5][VqTextBytes] = {};
  TVqInfoRecord infoRecord{};
  infoRecord.Window = Dialog;
  infoRecord.Source = infoRecord.Source2 = source;
  infoRecord.TextA = texts[0];
  infoRecord.TextB = texts[1];
  infoRecord.TextC = texts[2];
  infoRecord.TextD = texts[3];
  infoRecord.TextE = texts[4];
  TVqStartRecord start{};
  start.Window = Dialog;
  start.Source = start.Source2 = source;
  start.Play = 1;
  entry.GetInfo(&infoRecord);

  if (info) return infoRecord.Status;
  const uint32_t frames = infoRecord.Frames;
  if (frames == 0) return box("Status info returned 0 frames");
  // Without all nine the decoder would play to no capture: nothing to convert.
  if (redirected != WaveImportCount) return box("Can't redirect the decoder's sound output");

  // The files themselves keep the destination as given: a backslash is a name's own
  // character here.
  TCaptureFile capture;
  if (!capture.Create(Destination))
    return box(Format1("Can't open output file %s", CaptureName(Destination)));
  const int fd = capture.Fd();
  uint8_t header[44];
  WaveHeader(header, kDefaultFormat, 44);
  if (!WriteAt(fd, header, sizeof header, 0) || ::lseek(fd, 44, SEEK_SET) != 44)
    return box(Format1("Can't open output file %s", capture.Name()));
  gCaptureFailed = false;
  {
    const std::lock_guard<std::mutex> lock(gFormatLock);
    gFormat = kDefaultFormat;
    gFormatRefused = false;
  }
  gCapture = fd;

  if (!entry.Start(&start)) {
    gCapture = -1;
    priority.Restore();
    return box(Format1("Can't start decoding %s", Source));
  }
  // Cancel in the wait stops the decoder as it does in the loop.
  const bool abortedEarly = PumpingWait(1000, Dialog, progress, true);
  progress.RestartClock();
  while (!abortedEarly) {
    dispatch_pending_messages(Dialog);
    const uint32_t frame = entry.GetIframe();
    const bool last = frame >= frames || frame == 0;
    progress.ShowPercent(static_cast<uint16_t>(uint64_t{frame} * 100 / frames));
    if (progress.AbortRequested() || last) break;
    Wait(10);
  }

  entry.Stop();
  PumpingWait(1000, Dialog, progress, false);
  gCapture = -1;  // a write that still comes goes nowhere
  priority.Restore();
  log.End(progress.AbortRequested(), progress.ElapsedSeconds(), 0);
  library.Unload();

  WAVEFORMATEX format;
  bool refused;
  {
    const std::lock_guard<std::mutex> lock(gFormatLock);
    format = gFormat;
    refused = gFormatRefused;
  }
  const off_t length = ::lseek(fd, 0, SEEK_END);
  bool written = !gCaptureFailed && !refused && length >= 44;
  if (written) {
    WaveHeader(header, format, static_cast<uint64_t>(length));
    written = WriteAt(fd, header, sizeof header, 0);
  }
  written = capture.Close() && written;
  if (refused) return box(Format1("Unsuitable WAV format for file %s", Source));
  if (!written) return box(Format1("Can't write output file %s", capture.Name()));
  // The rename replaces the destination in one step: it is kept when the rename fails.
  if (std::rename(capture.Name().c_str(), Destination) != 0)
    return box(Format1("Can't open output file %s", Destination));
  capture.Keep();
  return ResultDone;
}
