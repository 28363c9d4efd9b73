// The CD digital-audio library: drives, table of contents, drive state, speed, door
// lock, analogue play and stop, and normal, burst and synchronised digital audio reads,
// over libcdio and libcdio-paranoia.
//
// The drives of a handle are the real CD drives that libcdio finds, in device order,
// then every ".cue" image in the folders of CDDA_IMAGE_PATH (colon-separated), folder by
// folder and by name within a folder. Every entry that returns a status returns
// CDDA_OK (0) for success and otherwise a code that cdda_GetErrorText describes. The
// calls on one drive are serialised, so the user-interface thread may stop a copy while
// a worker reads.
//
// The layer is built as the shared library that the name "MMCDDA32.DLL" loads. Programs
// reach the entries through one binding record (TCDDAEntries) filled by name from it
// (CDDALoadEntries); the layer's own tests may link the entries directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/cdda/entries.inc"
#include "platform/cdda/msf.h"
#include "platform/win/entries.h"

using TCDDAHandle = uint32_t;  // 0 is no handle

// Status codes.
enum : int32_t {
  CDDA_OK = 0,
  CDDA_ERR_HANDLE = 1,        // not a handle of cdda_Init
  CDDA_ERR_DEVICE_ID = 2,     // no such device
  CDDA_ERR_NO_DEVICE = 3,     // no device selected
  CDDA_ERR_NOT_OPEN = 4,      // device not opened for copying
  CDDA_ERR_NO_DISC = 5,       // no readable disc
  CDDA_ERR_RANGE = 6,         // sectors outside the disc
  CDDA_ERR_DATA_TRACK = 7,    // sectors of a data track asked for as audio
  CDDA_ERR_READ = 8,          // the drive could not read the sectors
  CDDA_ERR_NO_COPY = 9,       // no burst or synchronised copy prepared
  CDDA_ERR_COPY_END = 10,     // the copy range is read to its end
  CDDA_ERR_UNSUPPORTED = 11,  // the library does not offer this function
  CDDA_ERR_PARAMETER = 12,    // an argument is out of range
  CDDA_ERR_IMAGE = 13,        // the disc image cannot be used
  CDDA_ERR_NO_LETTER = 14,    // no drive letter left for the device
  CDDA_ERR_PARANOIA = 15,     // the synchronised reader cannot start
  CDDA_ERR_NO_MEMORY = 16,
  CDDA_ERR_IMAGE_MISSING = 17,  // the image's cue sheet or bin does not exist
  CDDA_ERR_NO_PLAYER = 18,      // the drive cannot play audio itself
  CDDA_ERR_IMAGE_SHORT = 19,    // the bin ends before the sectors read
  CDDA_ERR_IMAGE_READ = 20,     // reading the bin failed at the sectors read
  CDDA_ERR_DRIVER_BASE = 1000,  // a driver failure without a code; + the negated libcdio code
};

// MCI modes that cdda_GetDeviceStatus reports. A drive without a disc reports
// CDDA_MODE_OPEN, whether its tray is open or not; an image is without a disc while its
// sheet or bin is missing, so moving the bin away and back ejects and inserts it.
enum : int32_t {
  CDDA_MODE_NOT_READY = 524,
  CDDA_MODE_STOP = 525,
  CDDA_MODE_PLAY = 526,
  CDDA_MODE_RECORD = 527,
  CDDA_MODE_SEEK = 528,
  CDDA_MODE_PAUSE = 529,
  CDDA_MODE_OPEN = 530,
};

constexpr int CDDA_SECTOR_SIZE = CDFrameSize;
constexpr int CDDA_MAX_TOC_ENTRIES = 100;
constexpr uint16_t CDDA_SPEED_MAX = 65535;

#pragma pack(push, 1)

// One table-of-contents entry. Start and length are packed MSF (byte 0 minutes, 1
// seconds, 2 frames); the start is absolute (includes the 150-frame lead-in).
struct TCDDATocEntry {
  int32_t Sector;   // first sector (start - 150)
  uint32_t Start;   // packed MSF
  uint32_t Length;  // packed MSF
  uint8_t Kind;     // 1 audio, 0 data
  uint8_t Track;    // track number on the disc
  uint8_t Control;  // the track's control bits (copy permitted 2, pre-emphasis 1)
  uint8_t Reserved[6];
};
static_assert(sizeof(TCDDATocEntry) == 21);

// The table as cdda_ReadTOC fills it: a count and room for 100 entries.
struct TCDDATrackList {
  int32_t Count;
  TCDDATocEntry Entries[CDDA_MAX_TOC_ENTRIES];
};
static_assert(sizeof(TCDDATrackList) == 4 + 21 * 100);
static_assert(offsetof(TCDDATocEntry, Start) == 4 && offsetof(TCDDATocEntry, Kind) == 12);

#pragma pack(pop)

extern "C" {
int32_t cdda_Version();
TCDDAHandle cdda_Init(int32_t* Status, const uint8_t* Switch);
int32_t cdda_Done(TCDDAHandle* Handle);
int32_t cdda_GetNumDevices(TCDDAHandle Handle);
int32_t cdda_GetDeviceName(TCDDAHandle Handle, int32_t Device, char* Buffer, int32_t Size);
int32_t cdda_GetDriveLetter(TCDDAHandle Handle, int32_t Device, char* Letter);
int32_t cdda_SetDeviceID(TCDDAHandle Handle, int32_t Device);
int32_t cdda_SetDeviceType(TCDDAHandle Handle, int32_t Type, int32_t Mode);
int32_t cdda_OpenDevice(TCDDAHandle Handle, int32_t Mode);  // 0 control, 1 copying
int32_t cdda_CloseDevice(TCDDAHandle Handle);
int32_t cdda_GetDeviceReady(TCDDAHandle Handle);
int32_t cdda_GetDeviceStatus(TCDDAHandle Handle);
int32_t cdda_ReadTOC(TCDDAHandle Handle, TCDDATrackList* TOC);
int32_t cdda_FreeCDText(TCDDAHandle Handle, void* Area);
int32_t cdda_SetSpeed(TCDDAHandle Handle, uint16_t Speed);
int32_t cdda_LockMedia(TCDDAHandle Handle, int32_t Lock);
int32_t cdda_GetCurrentTrack(TCDDAHandle Handle);
int32_t cdda_PlayAudio(TCDDAHandle Handle, uint32_t Start, uint32_t Length);
int32_t cdda_StopAudio(TCDDAHandle Handle);
// Where analogue play is (or where it stopped): an absolute address, packed MSF. An image
// plays on a clock, the range last asked for from the time it was asked.
int32_t cdda_GetPosition(TCDDAHandle Handle, uint32_t* Position);
int32_t cdda_ReadAudio(TCDDAHandle Handle, void* Buffer, int32_t First, int32_t Count);
int32_t cdda_InitBurstCopy(TCDDAHandle Handle, int32_t Sectors, int32_t First, int32_t Count);
int32_t cdda_ReadAudioBurst(TCDDAHandle Handle, void* Buffer);
int32_t cdda_DoneBurstCopy(TCDDAHandle Handle);
int32_t cdda_InitSyncCopy(TCDDAHandle Handle, int32_t Sectors, int32_t First, int32_t Count);
int32_t cdda_ReadAudioSync(TCDDAHandle Handle, void* Buffer);
int32_t cdda_DoneSyncCopy(TCDDAHandle Handle);
int32_t cdda_GetErrorText(int32_t Code, char* Buffer, int32_t Size);
// Bound by programs and never called by them; they answer CDDA_ERR_UNSUPPORTED.
int32_t cdda_GetDeviceCaps(TCDDAHandle Handle, void* Caps);
int32_t cdda_ReadCDText(TCDDAHandle Handle, void* Area);
int32_t cdda_ReadISRC(TCDDAHandle Handle, int32_t Track, char* Buffer);
int32_t cdda_LoadMedia(TCDDAHandle Handle, int32_t Load);
int32_t cdda_PauseAudio(TCDDAHandle Handle);
int32_t cdda_ResumeAudio(TCDDAHandle Handle);
}

// The binding record: one pointer an entry, null while unbound.
struct TCDDAEntries {
  CDDA_ENTRY_LIST(ENTRY_FIELD)
};

// The 34 exported names, in the order of the record.
constexpr int CDDA_ENTRY_COUNT = 34;
extern const char* const CDDAEntryNames[CDDA_ENTRY_COUNT];

// Binds every entry of the record by name; names the resolver lacks stay null. True
// when cdda_Version was found, the test of a usable library.
bool CDDABindEntries(TCDDAEntries& Entries, const TEntryResolver& Resolve);

// The name programs load the library by.
constexpr const char* CDDALibraryName = "MMCDDA32.DLL";

enum class TCDDALoadResult { Loaded, Missing, NoVersion };

// Loads the library by name and binds the record. Once loaded, the library stays loaded
// for the life of the process; a library without cdda_Version, or without another entry
// that programs call, is freed again.
TCDDALoadResult CDDALoadEntries(TCDDAEntries& Entries);

// The exports of the layer linked into the calling program, by name; null for any other
// name. Part of the layer's own library (platform_cdda_layer), not of the binding.
void* CDDABuiltinEntry(const char* Name);
