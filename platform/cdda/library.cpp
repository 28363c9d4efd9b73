// The library's entries: handles, the drive list of a handle, and every call routed to
// the selected drive under that drive's lock.
#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cdda/cdda.h"
#include "platform/cdda/drive.h"
#include "platform/win/paths.h"

namespace cdda {

namespace {

// Ignores case, so "Disc.CUE" matches, and wants at least one character before the extension, so a
// bare ".cue" doesn't. The cast to unsigned char is needed because tolower is undefined for
// negative values.
bool IsCueName(const std::string& Name) {
  if (Name.size() < 5) return false;
  std::string ext = Name.substr(Name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".cue";
}

// Turns one entry of the path into sheets: a folder gives those directly in it, a sheet gives
// itself, and anything else, an empty entry included, gives none without an error.
std::vector<std::string> ImagesOf(const std::string& Entry) {
  std::vector<std::string> out;
  if (Entry.empty()) return out;
  if (DirectoryExists(Entry)) {
    if (DIR* d = ::opendir(Entry.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The leading dot rules out hidden files as well as the folder's own "." and "..".
        if (name[0] == '.' || !IsCueName(name)) continue;
        const std::string path = IncludeTrailingPathDelimiter(Entry) + name;
        if (FileExists(path)) out.push_back(path);
      }
      ::closedir(d);
    }
    // readdir promises no order, and a drive's place in the list is its device number, so the
    // names are sorted.
    std::sort(out.begin(), out.end());
  } else if (IsCueName(Entry) && FileExists(Entry)) {
    out.push_back(Entry);
  }
  return out;
}

}  // namespace

std::vector<DriveSlot> ListDrives() {
  std::vector<DriveSlot> slots;
  std::vector<std::string> devices;
  struct ListCloser {
    void operator()(char** List) const { cdio_free_device_list(List); }
  };
  // The list ends with a null pointer and may itself be null. The owner frees it even if adding a
  // name throws.
  if (const std::unique_ptr<char*, ListCloser> list{cdio_get_devices(DRIVER_DEVICE)})
    for (char** p = list.get(); *p; ++p) devices.emplace_back(*p);
  std::sort(devices.begin(), devices.end());
  // unique drops only neighbouring duplicates, so this depends on the sort before it.
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  for (const std::string& d : devices) slots.push_back({d, false, 0});

  if (const char* env = std::getenv("CDDA_IMAGE_PATH")) {
    const std::string paths = env;
    size_t pos = 0;
    // For "a:b" the pieces start at 0 and 2; the end then counts as a colon at 3, pos becomes 4
    // and the loop stops. Empty pieces, as in "a::b", add nothing.
    while (pos <= paths.size()) {
      size_t colon = paths.find(':', pos);
      if (colon == std::string::npos) colon = paths.size();
      for (const std::string& cue : ImagesOf(paths.substr(pos, colon - pos)))
        slots.push_back({cue, true, 0});
      pos = colon + 1;
    }
  }
  // The 23 letters run from 'D' to 'Z', as 'D' + 22 is 'Z'. Later drives keep letter 0 and are
  // reached by number only.
  for (size_t i = 0; i < slots.size() && i < 23; ++i) slots[i].Letter = static_cast<char>('D' + i);
  return slots;
}

std::unique_ptr<Drive> MakeDrive(const DriveSlot& Slot) {
  return Slot.Image ? MakeImageDrive(Slot.Path) : MakeDeviceDrive(Slot.Path);
}

}  // namespace cdda

namespace {

constexpr int32_t kVersion = 0x0201;

// One listed drive. It is held by pointer, as a mutex can't be moved, and so keeps its address
// while the list grows.
struct Unit {
  cdda::DriveSlot Slot;
  std::unique_ptr<cdda::Drive> Drive;
  std::mutex Lock;  // one call at a time on the drive
};

// What a handle stands for. Units is filled before the handle is handed out and not changed
// afterwards, so it is read without Lock; Selected and Type are accessed under it.
struct Library {
  std::vector<std::unique_ptr<Unit>> Units;
  std::mutex Lock;  // the selection
  int32_t Selected = -1;
  int32_t Type = 0;
};

// Guards the map and the next handle number. It is released before any drive is called, so a slow
// drive doesn't hold up other handles.
std::mutex GLock;
// Shared ownership lets a call that is still running keep its library alive after cdda_Done has
// removed the handle.
std::map<TCDDAHandle, std::shared_ptr<Library>> GLibraries;
TCDDAHandle GNextHandle = 1;

// Swallows libcdio's messages; callers learn of failures through status codes alone.
void QuietLog(cdio_log_level_t, const char*) {}

std::shared_ptr<Library> Find(TCDDAHandle Handle) {
  std::lock_guard<std::mutex> g(GLock);
  auto it = GLibraries.find(Handle);
  return it == GLibraries.end() ? nullptr : it->second;
}

// Runs Call on the selected drive under its lock; Failed when there is no such drive.
template <typename F>
int32_t OnSelected(TCDDAHandle Handle, F Call, int32_t Failed = CDDA_ERR_NO_DEVICE) {
  auto lib = Find(Handle);
  // With the default, an unknown handle is told apart from a missing selection. A call with its
  // own Failed value gets that value for both, such as -1 from cdda_GetCurrentTrack.
  if (!lib) return Failed == CDDA_ERR_NO_DEVICE ? CDDA_ERR_HANDLE : Failed;
  Unit* u = nullptr;
  {
    // The selection lock is released before the drive's is taken, so during a long read the
    // library can still be asked for its selection and other drives can be used.
    std::lock_guard<std::mutex> g(lib->Lock);
    if (lib->Selected >= 0 && lib->Selected < static_cast<int32_t>(lib->Units.size()))
      u = lib->Units[static_cast<size_t>(lib->Selected)].get();
  }
  if (!u) return Failed;
  std::lock_guard<std::mutex> g(u->Lock);
  return Call(*u->Drive);
}

// Gives null for any number outside the list. That includes -1, the selection of a new library,
// which cdda_SetDeviceID relies on.
Unit* UnitAt(Library& Lib, int32_t Device) {
  if (Device < 0 || Device >= static_cast<int32_t>(Lib.Units.size())) return nullptr;
  return Lib.Units[static_cast<size_t>(Device)].get();
}

// Cuts the text to fit and always ends it: "No error" with Size 5 becomes "No e" and the
// terminator. Size must be at least 1, which the callers check, because 0 would turn into a huge
// length.
void CopyText(const std::string& Text, char* Buffer, int32_t Size) {
  const size_t n = std::min(Text.size(), static_cast<size_t>(Size - 1));
  std::memcpy(Buffer, Text.data(), n);
  Buffer[n] = '\0';
}

// Null means that the code has no fixed text, and cdda_GetErrorText goes on to driver codes and
// stray values. A new status code needs a case here to be described properly.
const char* OwnText(int32_t Code) {
  switch (Code) {
    case CDDA_OK:
      return "No error";
    case CDDA_ERR_HANDLE:
      return "Invalid CDDA handle";
    case CDDA_ERR_DEVICE_ID:
      return "Invalid CD device number";
    case CDDA_ERR_NO_DEVICE:
      return "No CD device selected";
    case CDDA_ERR_NOT_OPEN:
      return "CD device not opened for digital copying";
    case CDDA_ERR_NO_DISC:
      return "No readable disc in the CD drive";
    case CDDA_ERR_RANGE:
      return "Sectors outside the disc";
    case CDDA_ERR_DATA_TRACK:
      return "Sectors of a data track cannot be read as audio";
    case CDDA_ERR_READ:
      return "The CD drive could not read the audio sectors";
    case CDDA_ERR_NO_COPY:
      return "No copy prepared";
    case CDDA_ERR_COPY_END:
      return "The copy range has been read to its end";
    case CDDA_ERR_UNSUPPORTED:
      return "Function not supported";
    case CDDA_ERR_PARAMETER:
      return "Invalid parameter";
    case CDDA_ERR_IMAGE:
      return "The disc image cannot be read";
    case CDDA_ERR_NO_LETTER:
      return "No drive letter for the CD device";
    case CDDA_ERR_PARANOIA:
      return "Synchronised reading cannot start on this drive";
    case CDDA_ERR_NO_MEMORY:
      return "Out of memory";
    case CDDA_ERR_IMAGE_MISSING:
      return "The disc image file does not exist";
    case CDDA_ERR_NO_PLAYER:
      return "The CD drive cannot play audio";
    case CDDA_ERR_IMAGE_SHORT:
      return "The disc image ends before the audio sectors read";
    case CDDA_ERR_IMAGE_READ:
      return "The disc image file could not be read at the audio sectors";
    case CDDA_ERR_DRIVER_BASE:
      return "CD driver: the operation failed";
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t cdda_Version() { return kVersion; }

// Lists the drives once; the handle keeps that list for life, so a drive added later appears only
// under a new handle. An empty list is still a success. No drive is selected yet, so calls on the
// selected drive give CDDA_ERR_NO_DEVICE until cdda_SetDeviceID.
TCDDAHandle cdda_Init(int32_t* Status, const uint8_t* /*Switch: no use here*/) {
  static std::once_flag log_once;
  // The log handler is global to libcdio, so one installation serves every handle. It precedes
  // ListDrives, which already calls libcdio.
  std::call_once(log_once, [] { cdio_log_set_handler(QuietLog); });
  auto lib = std::make_shared<Library>();
  try {
    for (const cdda::DriveSlot& s : cdda::ListDrives()) {
      auto u = std::make_unique<Unit>();
      u->Slot = s;
      u->Drive = cdda::MakeDrive(s);
      lib->Units.push_back(std::move(u));
    }
  } catch (const std::bad_alloc&) {
    if (Status) *Status = CDDA_ERR_NO_MEMORY;
    return 0;
  }
  std::lock_guard<std::mutex> g(GLock);
  const TCDDAHandle h = GNextHandle++;
  // 0 is what a failed call returns, so it must not be given out as a handle.
  if (GNextHandle == 0) GNextHandle = 1;
  GLibraries[h] = std::move(lib);
  if (Status) *Status = CDDA_OK;
  return h;
}

int32_t cdda_Done(TCDDAHandle* Handle) {
  if (!Handle) return CDDA_ERR_PARAMETER;
  std::shared_ptr<Library> lib;
  {
    std::lock_guard<std::mutex> g(GLock);
    auto it = GLibraries.find(*Handle);
    if (it == GLibraries.end()) return CDDA_ERR_HANDLE;
    // Taken out of the map under GLock but closed after its release. From here on new calls with
    // this handle get CDDA_ERR_HANDLE.
    lib = std::move(it->second);
    GLibraries.erase(it);
  }
  for (auto& u : lib->Units) {
    // Waits for a call still running on this drive before closing it.
    std::lock_guard<std::mutex> g(u->Lock);
    u->Drive->Close();
  }
  *Handle = 0;
  return CDDA_OK;
}

// An unknown handle gives 0, just like a library without drives.
int32_t cdda_GetNumDevices(TCDDAHandle Handle) {
  auto lib = Find(Handle);
  return lib ? static_cast<int32_t>(lib->Units.size()) : 0;
}

// Takes any number in the list, not just the selected drive. A name longer than the buffer is cut
// short without an error.
int32_t cdda_GetDeviceName(TCDDAHandle Handle, int32_t Device, char* Buffer, int32_t Size) {
  auto lib = Find(Handle);
  if (!lib) return CDDA_ERR_HANDLE;
  if (!Buffer || Size <= 0) return CDDA_ERR_PARAMETER;
  Unit* u = UnitAt(*lib, Device);
  if (!u) return CDDA_ERR_DEVICE_ID;
  std::lock_guard<std::mutex> g(u->Lock);
  CopyText(u->Drive->Name(), Buffer, Size);
  return CDDA_OK;
}

int32_t cdda_GetDriveLetter(TCDDAHandle Handle, int32_t Device, char* Letter) {
  auto lib = Find(Handle);
  if (!lib) return CDDA_ERR_HANDLE;
  if (!Letter) return CDDA_ERR_PARAMETER;
  Unit* u = UnitAt(*lib, Device);
  if (!u) return CDDA_ERR_DEVICE_ID;
  // Slot doesn't change after cdda_Init, so it is read without the drive's lock. From number 23
  // on, drives have no letter.
  if (!u->Slot.Letter) return CDDA_ERR_NO_LETTER;
  *Letter = u->Slot.Letter;
  return CDDA_OK;
}

// A bad number is refused before anything changes, so the old selection stands.
int32_t cdda_SetDeviceID(TCDDAHandle Handle, int32_t Device) {
  auto lib = Find(Handle);
  if (!lib) return CDDA_ERR_HANDLE;
  Unit* next = UnitAt(*lib, Device);
  if (!next) return CDDA_ERR_DEVICE_ID;
  Unit* prev = nullptr;
  {
    std::lock_guard<std::mutex> g(lib->Lock);
    // Selecting the same drive again must not close it, or a copy in progress would be lost.
    if (lib->Selected == Device) return CDDA_OK;
    prev = UnitAt(*lib, lib->Selected);
    lib->Selected = Device;
  }
  // The drive left behind is closed, which ends its copies and unlocks its door. This happens
  // outside the selection lock, as it may have to wait for a read to finish.
  if (prev) {
    std::lock_guard<std::mutex> g(prev->Lock);
    prev->Drive->Close();
  }
  return CDDA_OK;
}

int32_t cdda_SetDeviceType(TCDDAHandle Handle, int32_t Type, int32_t /*Mode*/) {
  // Every drive here speaks MMC; the type is kept and changes nothing.
  auto lib = Find(Handle);
  if (!lib) return CDDA_ERR_HANDLE;
  std::lock_guard<std::mutex> g(lib->Lock);
  lib->Type = Type;
  return CDDA_OK;
}

int32_t cdda_OpenDevice(TCDDAHandle Handle, int32_t Mode) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.Open(Mode); });
}

// The drive stays selected and can be opened again without cdda_SetDeviceID.
int32_t cdda_CloseDevice(TCDDAHandle Handle) {
  return OnSelected(Handle, [](cdda::Drive& d) { return d.Close(); });
}

int32_t cdda_GetDeviceReady(TCDDAHandle Handle) {
  return OnSelected(Handle, [](cdda::Drive& d) { return d.Ready(); });
}

// The result is a mode and not a status, so a bad handle or missing selection is reported as
// CDDA_MODE_NOT_READY.
int32_t cdda_GetDeviceStatus(TCDDAHandle Handle) {
  return OnSelected(
      Handle, [](cdda::Drive& d) { return d.Status(); }, CDDA_MODE_NOT_READY);
}

int32_t cdda_ReadTOC(TCDDAHandle Handle, TCDDATrackList* TOC) {
  // Checked here because the call below dereferences it. A null TOC is therefore reported even
  // when the handle is bad too.
  if (!TOC) return CDDA_ERR_PARAMETER;
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.ReadToc(*TOC); });
}

int32_t cdda_FreeCDText(TCDDAHandle Handle, void* /*Area: never filled*/) {
  return Find(Handle) ? CDDA_OK : CDDA_ERR_HANDLE;
}

int32_t cdda_SetSpeed(TCDDAHandle Handle, uint16_t Speed) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.SetSpeed(Speed); });
}

int32_t cdda_LockMedia(TCDDAHandle Handle, int32_t Lock) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.Lock(Lock != 0); });
}

int32_t cdda_GetCurrentTrack(TCDDAHandle Handle) {
  return OnSelected(
      Handle, [](cdda::Drive& d) { return d.CurrentTrack(); }, -1);
}

int32_t cdda_PlayAudio(TCDDAHandle Handle, uint32_t Start, uint32_t Length) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.Play(Start, Length); });
}

int32_t cdda_StopAudio(TCDDAHandle Handle) {
  return OnSelected(Handle, [](cdda::Drive& d) { return d.StopPlay(); });
}

int32_t cdda_GetPosition(TCDDAHandle Handle, uint32_t* Position) {
  if (!Position) return CDDA_ERR_PARAMETER;
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.Position(*Position); });
}

// The drive must be open in mode 1. Buffer needs Count * CDFrameSize bytes, and a null one is
// refused by Drive::Read.
int32_t cdda_ReadAudio(TCDDAHandle Handle, void* Buffer, int32_t First, int32_t Count) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.Read(Buffer, First, Count); });
}

// Prepares a copy that repeated cdda_ReadAudioBurst calls work through until CDDA_ERR_COPY_END.
// Each call fills at most Sectors * CDFrameSize bytes, so the buffer must be that large.
int32_t cdda_InitBurstCopy(TCDDAHandle Handle, int32_t Sectors, int32_t First, int32_t Count) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.InitBurst(Sectors, First, Count); });
}

int32_t cdda_ReadAudioBurst(TCDDAHandle Handle, void* Buffer) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.ReadBurst(Buffer); });
}

int32_t cdda_DoneBurstCopy(TCDDAHandle Handle) {
  return OnSelected(Handle, [](cdda::Drive& d) { return d.DoneBurst(); });
}

// Used like the burst copy, with cdda_ReadAudioSync in its place. It keeps its own position, so
// preparing one kind of copy doesn't end the other.
int32_t cdda_InitSyncCopy(TCDDAHandle Handle, int32_t Sectors, int32_t First, int32_t Count) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.InitSync(Sectors, First, Count); });
}

int32_t cdda_ReadAudioSync(TCDDAHandle Handle, void* Buffer) {
  return OnSelected(Handle, [&](cdda::Drive& d) { return d.ReadSync(Buffer); });
}

int32_t cdda_DoneSyncCopy(TCDDAHandle Handle) {
  return OnSelected(Handle, [](cdda::Drive& d) { return d.DoneSync(); });
}

// Needs no handle, so the status of a failed cdda_Init can be put into words too.
int32_t cdda_GetErrorText(int32_t Code, char* Buffer, int32_t Size) {
  if (!Buffer || Size <= 0) return CDDA_ERR_PARAMETER;
  if (const char* t = OwnText(Code)) {
    CopyText(t, Buffer, Size);
    return CDDA_OK;
  }
  // Undoes DriverStatus: CDDA_ERR_DRIVER_BASE + 3 gives driver code -3. The base itself never gets
  // here, as OwnText has a text for it.
  if (Code > CDDA_ERR_DRIVER_BASE && Code <= CDDA_ERR_DRIVER_BASE + 100) {
    const int drc = -(Code - CDDA_ERR_DRIVER_BASE);
    CopyText(
        std::string("CD driver: ") + cdio_driver_errmsg(static_cast<driver_return_code_t>(drc)),
        Buffer, Size);
    return CDDA_OK;
  }
  // No status of this library comes here; a caller's stray code still reads as one.
  CopyText("CD library error " + std::to_string(Code), Buffer, Size);
  return CDDA_OK;
}

// This and the entries below answer without looking at their arguments, so even an unknown handle
// gets CDDA_ERR_UNSUPPORTED and output buffers stay untouched.
int32_t cdda_GetDeviceCaps(TCDDAHandle, void*) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_ReadCDText(TCDDAHandle, void*) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_ReadISRC(TCDDAHandle, int32_t, char*) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_LoadMedia(TCDDAHandle, int32_t) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_PauseAudio(TCDDAHandle) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_ResumeAudio(TCDDAHandle) { return CDDA_ERR_UNSUPPORTED; }

}  // extern "C"
