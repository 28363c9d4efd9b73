/*
 * Drives the CD library through one handle and raises EMMCDDAError where a checked call fails. The
 * constructor lists the drives; a device is then selected, its table read into FTracks and a copy
 * range set. From there the chain's Open, Start, Stop and Close run the copy steps, and BufferLoad
 * pulls sectors through ReadBlock, keeping in FBlock what one pull could not take for the next.
 * Two flags join the threads: the opened flag bars property changes, and the started flag lets a
 * stop end a running pull without an error.
 */
#include "ripper/cd/cdreader.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "ripper/audio/mmres.h"
#include "ripper/audio/pcmsup.h"
#include "ripper/audio/waveformat.h"
#include "ripper/cd/discid.h"

namespace {

// Bytes of the block buffer a sector: the audio and some slack.
constexpr int32_t kBlockSlot = 2368;
constexpr int32_t kUnityVolume = 16384;

}  // namespace

// ---------------------------------------------------------------------------------------

int32_t TMMCDTrackList::GetCount() const {
  const int32_t n = FTable.Count;
  // The library writes this count, so a negative one reads as 0 and a large one is cut to the
  // table's room. GetTrack relies on this bound before it indexes the entries.
  return std::clamp<int32_t>(n, 0, CDDA_MAX_TOC_ENTRIES);
}

bool TMMCDTrackList::GetTrack(int32_t Index, TMMCDTrack& Entry) const {
  if (Index < 0 || Index >= GetCount()) {
    std::memset(&Entry, 0, sizeof Entry);
    return false;
  }
  std::memcpy(&Entry, &FTable.Entries[Index], sizeof Entry);
  return true;
}

TMMCDDevice* TMMCDDeviceList::GetDevice(int32_t Index) {
  return Index >= 0 && Index < Count() ? &FItems[static_cast<size_t>(Index)] : nullptr;
}

const TMMCDDevice* TMMCDDeviceList::GetDevice(int32_t Index) const {
  return Index >= 0 && Index < Count() ? &FItems[static_cast<size_t>(Index)] : nullptr;
}

// ---------------------------------------------------------------------------------------

std::function<void(const std::string&)> TMMCDReader::ShowLoadError;

TMMCDReader::TMMCDReader(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  SetExposedLinks(false, true);
  const WAVEFORMATEX format = MakePCMFormat(16, 2, 44100);
  // Goes straight to the base: the reader's own SetWaveFormat accepts only null or the pointer
  // GetWaveFormat already returns, and would raise for this local.
  TMMDSPComponent::SetWaveFormat(&format);

  switch (CDDALoadEntries(FLib)) {
    case TCDDALoadResult::Loaded:
      break;
    case TCDDALoadResult::Missing:
      if (ShowLoadError) ShowLoadError(LoadResString(SCDDANotLoaded));
      throw EMMCDDAError(LoadResString(SCDDANotLoaded));
    case TCDDALoadResult::NoVersion:
      if (ShowLoadError) ShowLoadError(LoadResString(SCDDABadVersion));
      throw EMMCDDAError(LoadResString(SCDDANotLoaded));
  }

  // QCoreApplication::arguments needs an application object; without one the switch stays 0.
  // Argument 0 is the program itself, and upper-casing lets "/g" and "-g" count too.
  if (QCoreApplication::instance()) {
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
      const QString a = args[i].toUpper();
      if (a == "/G" || a == "-G") {
        FSwitch = 1;
        break;
      }
    }
  }

  int32_t status = CDDA_OK;
  FHandle = FLib.Init(&status, &FSwitch);
  if (status != CDDA_OK) {
    const std::string text = ErrorText(status);
    // A constructor that throws never reaches its destructor, so a handle given out despite the
    // error has to be returned here.
    if (FHandle) FLib.Done(&FHandle);
    throw EMMCDDAError(text);
  }

  const int32_t n = FLib.GetNumDevices(FHandle);
  for (int32_t i = 0; i < n; ++i) {
    char name[256] = {};
    char letter = 0;
    if (FLib.GetDeviceName(FHandle, i, name, sizeof name) != CDDA_OK) continue;
    // Past the last letter a drive has none, and is still a drive.
    const int32_t rc = FLib.GetDriveLetter(FHandle, i, &letter);
    if (rc == CDDA_ERR_NO_LETTER)
      letter = 0;
    else if (rc != CDDA_OK)
      continue;
    name[sizeof name - 1] = '\0';
    // Skipped devices make the list index and the library index drift apart, so the record keeps
    // i. If library device 0 gives no name, device 1 becomes record 0 with LibraryIndex 1, and
    // SetDeviceID(0) selects library device 1.
    FDevices.Add({name, letter, dtAUTO, i});
  }
}

TMMCDReader::~TMMCDReader() { Release(); }

void TMMCDReader::Destroy() {
  Release();
  TMMDSPComponent::Destroy();
}

void TMMCDReader::Release() {
  // Destroy and the destructor both come here; the flag makes the second call do nothing.
  if (FDestroyed) return;
  FDestroyed = true;
  try {
    CloseForCopying();
  } catch (const Exception&) {
    // Going away: nothing to report to.
  }
  // CloseForCopying returns early when no copy is open, so a door locked by a direct LockMedia
  // call is freed here, while the handle still exists.
  Unlock();
  if (FHandle) {
    FLib.FreeCDText(FHandle, FCDText.Data);
    FCDText.Data = nullptr;
    FLib.Done(&FHandle);
    FHandle = 0;
  }
}

std::string TMMCDReader::ErrorText(int32_t Status) const {
  char buf[256] = {};
  if (FLib.GetErrorText && FLib.GetErrorText(Status, buf, sizeof buf) == CDDA_OK) {
    buf[sizeof buf - 1] = '\0';
    if (buf[0]) return buf;
  }
  // A failure never goes without a word.
  return Format("CD library error %d", Status);
}

void TMMCDReader::Check(int32_t Status) const {
  if (Status != CDDA_OK) throw EMMCDDAError(ErrorText(Status));
}

void TMMCDReader::CheckNotCopying() const {
  // The bar holds from the opening for copying to the close, not just while sectors are read: the
  // chain thread reads these settings without a lock.
  if (FCopyOpened) throw EMMCDDAError(LoadResString(SChangePropertyWhileOpen));
}

// --- properties ------------------------------------------------------------------------

void TMMCDReader::SetBlockCount(int32_t Value) {
  // A block of no sectors would never move the copy on.
  FBlockCount = std::max<int32_t>(Value, 1);
}

void TMMCDReader::SetCopyMode(TMMCDCopyMode Value) {
  CheckNotCopying();
  FCopyMode = Value;
}

void TMMCDReader::SetDeviceID(int32_t Value) {
  CheckNotCopying();
  if (Value == FDeviceID) return;
  // The record holds the library's own index; a missing record selects nothing.
  const TMMCDDevice* device = FDevices.GetDevice(Value);
  if (!device) throw EMMCDDAError(LoadResString(SInvalidDeviceID));
  Check(FLib.SetDeviceID(FHandle, device->LibraryIndex));
  Check(FLib.SetDeviceType(FHandle, device->DeviceType, 0));
  FSpeeds.clear();
  FSpeeds.emplace_back(LoadResString(SCDSpeedDefault), CDDA_SPEED_MAX);
  // Set last, so that after a failed library call the same value can be tried again instead of
  // returning at the equality test above.
  FDeviceID = Value;
}

std::string TMMCDReader::GetDeviceName() const {
  const TMMCDDevice* d = FDevices.GetDevice(FDeviceID);
  return d ? d->Name : LoadResString(SInvalidDeviceID);
}

std::string TMMCDReader::GetDriveLetter() const {
  const TMMCDDevice* d = FDevices.GetDevice(FDeviceID);
  if (!d) return LoadResString(SInvalidDeviceID);
  return d->Letter ? std::string(1, d->Letter) : std::string();
}

TCDDeviceType TMMCDReader::GetDeviceType() const {
  const TMMCDDevice* d = FDevices.GetDevice(FDeviceID);
  return d ? d->DeviceType : dtAUTO;
}

void TMMCDReader::SetDeviceType(TCDDeviceType Value) {
  Check(FLib.SetDeviceType(FHandle, Value, 0));
  // The record keeps the type because SetDeviceID hands it to the library again whenever this
  // device is selected.
  if (TMMCDDevice* d = FDevices.GetDevice(FDeviceID)) d->DeviceType = Value;
}

void TMMCDReader::SetCopyVolume(int32_t Value) {
  // 16384 leaves samples unchanged, so the upper bound of 32768 doubles them and 0 gives silence.
  FCopyVolume = std::clamp<int32_t>(Value, 0, 32768);
}

void TMMCDReader::SetIgnoreSpeed(bool Value) {
  if (Value == FIgnoreSpeed) return;
  CheckNotCopying();
  FIgnoreSpeed = Value;
}

// --- drive operations ------------------------------------------------------------------

bool TMMCDReader::SetSpeed(uint16_t Speed) {
  CheckNotCopying();
  // Kept even when the library refuses it now, since OpenForCopying sends the speed again.
  FSpeed = Speed;
  return FLib.SetSpeed(FHandle, Speed) == CDDA_OK;
}

void TMMCDReader::OpenDevice() {
  Check(FLib.OpenDevice(FHandle, 0));
  // Remembers the control opening, which a copy has to end, so that it can be restored when the
  // copy closes or fails to open.
  FControlOpened = true;
}

void TMMCDReader::CloseDevice() {
  Check(FLib.CloseDevice(FHandle));
  FControlOpened = false;
}

bool TMMCDReader::IsReady() { return FLib.GetDeviceReady(FHandle) == CDDA_OK; }

int32_t TMMCDReader::GetStatus() {
  switch (FLib.GetDeviceStatus(FHandle)) {
    case CDDA_MODE_STOP:
      return 1;
    case CDDA_MODE_PLAY:
      return 2;
    case CDDA_MODE_SEEK:
      return 3;
    case CDDA_MODE_PAUSE:
      return 4;
    case CDDA_MODE_OPEN:
      return 5;
    default:
      return 0;
  }
}

void TMMCDReader::LockMedia(bool Lock) {
  Check(FLib.LockMedia(FHandle, Lock ? 1 : 0));
  FLocked = Lock;
}

void TMMCDReader::Unlock() {
  if (!FLocked || !FHandle) return;
  // Cleared first and the library's result ignored: this runs on clean-up paths, which must not
  // raise or try twice.
  FLocked = false;
  FLib.LockMedia(FHandle, 0);
}

int32_t TMMCDReader::GetCurrentTrack() {
  const int32_t t = FLib.GetCurrentTrack(FHandle);
  // A negative answer is given as track 1, so a caller cannot tell a failure from the first track.
  return t < 0 ? 1 : t;
}

void TMMCDReader::PlayAudio(uint32_t Start, uint32_t Length) {
  Check(FLib.PlayAudio(FHandle, Start, Length));
}

void TMMCDReader::PlayTrack(int32_t Index) {
  TMMCDTrack t;
  // Entries past the count hold nothing of this disc.
  if (!FTableValid || !FTracks.GetTrack(Index, t)) return;
  PlayAudio(t.Start, t.Length);
}

void TMMCDReader::StopAudio() { Check(FLib.StopAudio(FHandle)); }

bool TMMCDReader::GetPosition(uint32_t& Position) {
  // This entry point may be absent from the loaded library, hence the test before the call.
  return FLib.GetPosition && FLib.GetPosition(FHandle, &Position) == CDDA_OK;
}

bool TMMCDReader::ReadTOC() {
  if (!IsReady()) {
    // Only the flag changes; the table keeps the previous disc's entries, so TableValid has to be
    // asked before they are used.
    FTableValid = false;
    return false;
  }
  FTableValid = FLib.ReadTOC(FHandle, &FTracks.Table()) == CDDA_OK;
  return FTableValid;
}

void TMMCDReader::SetCopyRange(uint32_t Start, uint32_t Length) {
  CheckNotCopying();
  // Start is an absolute packed address and the copy counts sectors after the lead-in. A start of
  // 0:02:00 is 150 frames and becomes sector 0; a length of 0:04:00 is 300 frames, so FCopyEnd is
  // 300, the first sector not copied.
  const int32_t first = static_cast<int32_t>(MSFToFrames(Start)) - CDLeadIn;
  FCopyStart = first;
  FCurrentSector = first;
  FCopyEnd = first + static_cast<int32_t>(MSFToFrames(Length));
}

uint32_t TMMCDReader::GetPlayerDiscID() const {
  TCDToc toc;
  TMMCDTrack t;
  for (int32_t i = 0; FTracks.GetTrack(i, t); ++i)
    toc.push_back({MSFToFrames(t.Start), MSFToFrames(t.Length), t.Kind});
  return CDReaderPlayerDiscID(toc);
}

void TMMCDReader::SetWaveFormat(const WAVEFORMATEX* Format) {
  // Compares pointers, not contents: an equal format held elsewhere is refused as well.
  if (Format && Format != GetWaveFormat()) throw EMMCDDAError(LoadResString(SCDWaveFormatFixed));
  TMMDSPComponent::SetWaveFormat(Format);
}

// --- chain steps -----------------------------------------------------------------------

void TMMCDReader::Open() {
  TMMDSPComponent::Open();
  OpenForCopying();
}

void TMMCDReader::Close() {
  try {
    CloseForCopying();
  } catch (...) {
    // The base is closed even when the library fails, and the error then goes on to the caller.
    TMMDSPComponent::Close();
    throw;
  }
  TMMDSPComponent::Close();
}

void TMMCDReader::Start() {
  // The copy is prepared before the base starts, because a pull that finds the started flag clear
  // gets no bytes.
  StartCopying();
  TMMDSPComponent::Start();
}

void TMMCDReader::Stop() {
  try {
    StopCopying();
  } catch (...) {
    TMMDSPComponent::Stop();
    throw;
  }
  TMMDSPComponent::Stop();
}

void TMMCDReader::OpenForCopying() {
  if (FCopyOpened) return;
  StopAudio();
  {
    std::lock_guard<std::mutex> g(FPullLock);
    // Taken once per opening, so a later SetBlockCount cannot make reads larger than the buffer.
    // The default of 10 gives 10 × 2368 = 23680 bytes.
    FOpenBlockCount = std::max<int32_t>(FBlockCount, 1);
    FBlock.assign(static_cast<size_t>(FOpenBlockCount) * kBlockSlot, 0);
    FLeftover = 0;
    FReadPos = 0;
  }
  FCurrentSector = FCopyStart.load();
  FLib.CloseDevice(FHandle);
  const int32_t rc = FLib.OpenDevice(FHandle, 1);
  if (rc != CDDA_OK) {
    {
      std::lock_guard<std::mutex> g(FPullLock);
      FBlock.clear();
      FBlock.shrink_to_fit();
    }
    // The control opening that the close above ended comes back.
    if (FControlOpened) FLib.OpenDevice(FHandle, 0);
    Check(rc);
  }
  // Overwrites the stored speed for good: an earlier SetSpeed choice does not return when the
  // option is switched off.
  if (FIgnoreSpeed) FSpeed = CDDA_SPEED_MAX;
  FLib.SetSpeed(FHandle, FSpeed);
  FCopyOpened = true;
}

void TMMCDReader::StartCopying() {
  if (!FCopyOpened || FCopyStarted) return;
  {
    std::lock_guard<std::mutex> g(FPullLock);
    FLeftover = 0;
    FReadPos = 0;
  }
  // Each start begins again at the front of the range, also after a stop halfway.
  FCurrentSector = FCopyStart.load();
  LockMedia(true);
  const int32_t first = FCopyStart, count = FCopyEnd - FCopyStart;
  int32_t rc = CDDA_OK;
  // Burst and sync copies are told the whole range beforehand; the normal mode needs no
  // preparation, as each of its reads names its sector.
  if (FCopyMode == cmBurst) rc = FLib.InitBurstCopy(FHandle, FOpenBlockCount, first, count);
  if (FCopyMode == cmSync) rc = FLib.InitSyncCopy(FHandle, FOpenBlockCount, first, count);
  if (rc != CDDA_OK) {
    // The door must not stay locked for a copy that never began; Check then raises, since rc is a
    // failure here.
    Unlock();
    Check(rc);
  }
  FCopyStarted = true;
}

void TMMCDReader::StopCopying() {
  if (!FCopyOpened || !FCopyStarted) return;
  // Cleared before the library ends the copy, so a read that fails because of the stop makes
  // ReadBlock return false instead of raising on the chain thread. Unlocking also comes before the
  // checked calls, which may raise.
  FCopyStarted = false;
  Unlock();
  if (FCopyMode == cmBurst) Check(FLib.DoneBurstCopy(FHandle));
  if (FCopyMode == cmSync) Check(FLib.DoneSyncCopy(FHandle));
}

void TMMCDReader::CloseForCopying() {
  if (!FCopyOpened) return;
  // A chain closed without its stop still ends the copy and frees the door.
  if (FCopyStarted) {
    FCopyStarted = false;
    if (FCopyMode == cmBurst) FLib.DoneBurstCopy(FHandle);
    if (FCopyMode == cmSync) FLib.DoneSyncCopy(FHandle);
  }
  Unlock();
  // Cleared before waiting for the lock, so pulls that begin from now on return at once.
  FCopyOpened = false;
  {
    // Waits for a pull that is still filling from the block buffer.
    std::lock_guard<std::mutex> g(FPullLock);
    FBlock.clear();
    FBlock.shrink_to_fit();
    FLeftover = 0;
    FReadPos = 0;
  }
  Check(FLib.CloseDevice(FHandle));
  if (FControlOpened) Check(FLib.OpenDevice(FHandle, 0));
}

bool TMMCDReader::ReadBlock(uint8_t* Target, int32_t n) {
  int32_t rc;
  switch (FCopyMode) {
    case cmBurst:
      rc = FLib.ReadAudioBurst(FHandle, Target);
      break;
    case cmSync:
      rc = FLib.ReadAudioSync(FHandle, Target);
      break;
    default:
      rc = FLib.ReadAudio(FHandle, Target, FCurrentSector, n);
      break;
  }
  if (rc != CDDA_OK) {
    // Read again after the call, as the UI thread may have stopped the copy while the read was
    // running.
    if (FCopyStarted) throw EMMCDDAError(ErrorText(rc));
    return false;  // stopped meanwhile: nothing of this read counts
  }
  // One load serves both the test and the scaling, so a change from the UI thread takes effect
  // between blocks, not within one.
  const int32_t volume = FCopyVolume;
  const WAVEFORMATEX* format = GetWaveFormat();
  if (volume != kUnityVolume && format)
    PCMScaleVolume(format, Target, n * CDFrameSize, volume, volume);
  return true;
}

void TMMCDReader::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!FCopyOpened) {
    lpWaveHdr->dwBytesRecorded = 0;
    MoreBuffers = false;  // a closed reader delivers nothing more
    return;
  }
  // Called outside FPullLock, which is not recursive: a handler that closed the reader under it
  // would deadlock.
  if (OnDataRead) OnDataRead(this);
  {
    std::lock_guard<std::mutex> g(FPullLock);
    const int32_t size = static_cast<int32_t>(lpWaveHdr->dwBufferLength);
    int32_t rest = size;
    auto* dest = reinterpret_cast<uint8_t*>(lpWaveHdr->lpData);
    if (FCopyStarted && !FBlock.empty()) {
      // What the previous pull left over comes first, or the samples would be out of order.
      if (FReadPos < FLeftover) {
        const int32_t n = std::min(rest, FLeftover - FReadPos);
        std::memcpy(dest, FBlock.data() + FReadPos, static_cast<size_t>(n));
        dest += n;
        rest -= n;
        FReadPos += n;
      }
      while (rest > 0 && FCopyStarted && FCurrentSector < FCopyEnd) {
        // The last block is shortened to the range: 25 sectors in blocks of 10 are read as 10, 10
        // and 5.
        const int32_t n = std::min(FOpenBlockCount, FCopyEnd - FCurrentSector);
        const int32_t bytes = n * CDFrameSize;
        // Whole blocks go straight into the caller's buffer; only the last, partly needed one
        // passes through FBlock. With blocks of 10 sectors (23520 bytes) a pull of 50000 reads two
        // directly, then takes 2960 bytes of a third, and the next pull begins with the remaining
        // 20560.
        if (rest >= bytes) {
          if (!ReadBlock(dest, n)) break;
          dest += bytes;
          rest -= bytes;
        } else {
          if (!ReadBlock(FBlock.data(), n)) break;
          FLeftover = bytes;
          FReadPos = rest;
          std::memcpy(dest, FBlock.data(), static_cast<size_t>(rest));
          dest += rest;
          rest = 0;
        }
        // Moves on only after a successful read, and counts sectors read, which may run ahead of
        // the bytes delivered.
        FCurrentSector += n;
      }
      lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(size - rest);
    } else {
      lpWaveHdr->dwBytesRecorded = 0;
    }
    // With every sector read, the tail of the last block may still be waiting in FBlock, so the
    // end of the range alone does not end the stream.
    MoreBuffers = FCurrentSector < FCopyEnd || FReadPos < FLeftover;
  }
  if (OnDataReadEnd) OnDataReadEnd(this);
}
