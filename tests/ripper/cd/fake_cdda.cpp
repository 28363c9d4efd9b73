/*
 * Implements the cdda_ C interface against one shared Script instead of a drive: the test sets
 * results there, and the calls that control the device or read audio leave an entry in Calls
 * before their outcome is decided. The burst and sync exports share InitCopy, CopyRead and
 * DoneCopy, which keep a single copy range, and both they and the plain reads end in Read, which
 * makes up the sector data. The recording calls hold Script::Lock, and the condition variable
 * Changed lets a read scripted to fail wait for another thread to end the copy or unlock the door.
 */
#include "tests/ripper/cd/fake_cdda.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/cdda/cdda.h"

using fakecdda::Script;

namespace {

Script& S() {
  // Created on first use and shared by the exports and the test, which gets its address through
  // fake_cdda_script and does not own it.
  static Script s;
  return s;
}

// Takes no lock itself: the caller must already hold Script::Lock, since a reading thread and a
// controlling one may both add to Calls.
void Record(const std::string& Call) { S().Calls.push_back(Call); }

void Fill(void* Buffer, int32_t First, int32_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  // Widened to 64 bits before multiplying, so offsets far into the disc do not overflow. The bytes
  // depend on the absolute disc position alone, so a test can check a read at any sector with
  // DiscByte.
  const uint64_t base = static_cast<uint64_t>(First) * CDDA_SECTOR_SIZE;
  for (uint64_t i = 0; i < static_cast<uint64_t>(Count) * CDDA_SECTOR_SIZE; ++i)
    p[i] = fakecdda::DiscByte(base + i);
}

// One read of Count sectors at First; Copy when it is a burst or sync read.
int32_t Read(std::unique_lock<std::mutex>& L, void* Buffer, int32_t First, int32_t Count) {
  Script& s = S();
  // Counted before the range check, so a rejected read uses up a number too.
  const int32_t number = ++s.Reads;
  s.MaxAsked = std::max(s.MaxAsked, Count);
  if (First < 0 || Count < 0 || First + Count > s.Sectors) {
    s.ReadPastEnd = true;
    return CDDA_ERR_RANGE;
  }
  // Numbers start at 1, so the default FailingRead of 0 matches no read.
  if (number == s.FailingRead) {
    s.Changed.notify_all();
    // Waiting gives up the lock, which DoneCopy and cdda_LockMedia need to make the condition
    // true. With the door not locked it passes at once, and after ten seconds the read fails
    // regardless, so a test cannot hang here.
    s.Changed.wait_for(L, std::chrono::seconds(10), [&] { return s.CopyEnded || !s.Locked; });
    std::memset(Buffer, 0xEE, static_cast<size_t>(Count) * CDDA_SECTOR_SIZE);
    return CDDA_ERR_READ;
  }
  Fill(Buffer, First, Count);
  return CDDA_OK;
}

int32_t CopyRead(void* Buffer) {
  Script& s = S();
  std::unique_lock<std::mutex> l(s.Lock);
  Record("copyread");
  if (!s.Copying) return CDDA_ERR_NO_COPY;
  // The last block shrinks to what is left: a block of 8 over 20 sectors gives reads of 8, 8 and
  // 4, and a fourth call ends in CDDA_ERR_COPY_END.
  const int32_t n = std::min(s.CopyBlock, s.CopyEnd - s.CopyNext);
  if (n <= 0) {
    s.ReadPastEnd = true;
    return CDDA_ERR_COPY_END;
  }
  const int32_t rc = Read(l, Buffer, s.CopyNext, n);
  // A failed read keeps the position, so the next call asks for the same sectors under a new read
  // number.
  if (rc == CDDA_OK) s.CopyNext += n;
  return rc;
}

int32_t InitCopy(const char* Name, int32_t Block, int32_t First, int32_t Count) {
  Script& s = S();
  std::lock_guard<std::mutex> g(s.Lock);
  Record(std::string(Name) + " " + std::to_string(Block) + " " + std::to_string(First) + " " +
         std::to_string(Count));
  if (Block <= 0 || First < 0 || First + Count > s.Sectors) return CDDA_ERR_RANGE;
  s.Copying = true;
  // Cleared so that a failing read in this copy waits even when an earlier copy was ended.
  s.CopyEnded = false;
  s.CopyBlock = Block;
  s.CopyNext = First;
  s.CopyEnd = First + Count;
  return CDDA_OK;
}

int32_t DoneCopy(const char* Name) {
  Script& s = S();
  std::lock_guard<std::mutex> g(s.Lock);
  Record(Name);
  s.Copying = false;
  s.CopyEnded = true;
  s.Changed.notify_all();
  return CDDA_OK;
}

}  // namespace

extern "C" {

Script* fake_cdda_script() { return &S(); }

int32_t cdda_Version() { return 1; }

TCDDAHandle cdda_Init(int32_t* Status, const uint8_t* Switch) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("init");
  // 0xFE marks a null Switch, distinct from the 0xFF that Script holds until this call.
  S().Switch = Switch ? *Switch : 0xFE;
  *Status = S().InitResult;
  return 7;
}

int32_t cdda_Done(TCDDAHandle* Handle) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("done");
  *Handle = 0;
  return CDDA_OK;
}

int32_t cdda_GetNumDevices(TCDDAHandle) { return S().Devices; }

int32_t cdda_GetDeviceName(TCDDAHandle, int32_t Device, char* Buffer, int32_t Size) {
  if (Device == S().FailNameAt) return CDDA_ERR_DEVICE_ID;
  std::snprintf(Buffer, static_cast<size_t>(Size), "Fake %d", Device);
  return CDDA_OK;
}

// Letters follow the device number: device 0 is D and device 2 is F.
int32_t cdda_GetDriveLetter(TCDDAHandle, int32_t Device, char* Letter) {
  if (Device == S().FailLetterAt) return S().LetterFailure;
  *Letter = static_cast<char>('D' + Device);
  return CDDA_OK;
}

int32_t cdda_SetDeviceID(TCDDAHandle, int32_t Device) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("select " + std::to_string(Device));
  // A refused number is recorded, but Selected keeps the earlier device.
  if (Device < 0 || Device >= S().Devices) return CDDA_ERR_DEVICE_ID;
  S().Selected = Device;
  return CDDA_OK;
}

int32_t cdda_SetDeviceType(TCDDAHandle, int32_t Type, int32_t) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("type " + std::to_string(Type));
  S().Type = Type;
  return CDDA_OK;
}

int32_t cdda_OpenDevice(TCDDAHandle, int32_t Mode) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("open " + std::to_string(Mode));
  if (S().OpenResult) return S().OpenResult;
  S().Mode = Mode;
  return CDDA_OK;
}

int32_t cdda_CloseDevice(TCDDAHandle) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("close");
  S().Mode = -1;
  return CDDA_OK;
}

int32_t cdda_GetDeviceReady(TCDDAHandle) { return CDDA_OK; }
int32_t cdda_GetDeviceStatus(TCDDAHandle) { return S().Status; }

int32_t cdda_ReadTOC(TCDDAHandle, TCDDATrackList* TOC) {
  std::memset(TOC, 0, sizeof *TOC);
  TOC->Count = 1;
  TOC->Entries[0].Start = 0x000200;
  TOC->Entries[0].Length = 0x000010;
  TOC->Entries[0].Kind = 1;
  return CDDA_OK;
}

int32_t cdda_FreeCDText(TCDDAHandle, void*) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("freecdtext");
  return CDDA_OK;
}

int32_t cdda_SetSpeed(TCDDAHandle, uint16_t Speed) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("speed " + std::to_string(Speed));
  return CDDA_OK;
}

int32_t cdda_LockMedia(TCDDAHandle, int32_t Lock) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("lock " + std::to_string(Lock));
  // A scripted failure leaves Locked as it was and wakes no waiting read.
  if (S().LockResult) return S().LockResult;
  S().Locked = Lock != 0;
  S().Changed.notify_all();
  return CDDA_OK;
}

int32_t cdda_GetCurrentTrack(TCDDAHandle) { return S().Track; }

int32_t cdda_PlayAudio(TCDDAHandle, uint32_t Start, uint32_t Length) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("play " + std::to_string(Start) + " " + std::to_string(Length));
  return CDDA_OK;
}

int32_t cdda_StopAudio(TCDDAHandle) {
  std::lock_guard<std::mutex> g(S().Lock);
  Record("stopaudio");
  return S().StopResult;
}

int32_t cdda_ReadAudio(TCDDAHandle, void* Buffer, int32_t First, int32_t Count) {
  std::unique_lock<std::mutex> l(S().Lock);
  Record("read " + std::to_string(First) + " " + std::to_string(Count));
  return Read(l, Buffer, First, Count);
}

int32_t cdda_InitBurstCopy(TCDDAHandle, int32_t Block, int32_t First, int32_t Count) {
  return InitCopy("initburst", Block, First, Count);
}
int32_t cdda_ReadAudioBurst(TCDDAHandle, void* Buffer) { return CopyRead(Buffer); }
int32_t cdda_DoneBurstCopy(TCDDAHandle) { return DoneCopy("doneburst"); }
int32_t cdda_InitSyncCopy(TCDDAHandle, int32_t Block, int32_t First, int32_t Count) {
  return InitCopy("initsync", Block, First, Count);
}
int32_t cdda_ReadAudioSync(TCDDAHandle, void* Buffer) { return CopyRead(Buffer); }
int32_t cdda_DoneSyncCopy(TCDDAHandle) { return DoneCopy("donesync"); }

int32_t cdda_GetErrorText(int32_t Code, char* Buffer, int32_t Size) {
  // The buffer stays untouched on this path, so the caller has only the return value to go by.
  if (Code == 77) return 1;  // a code without a text
  std::snprintf(Buffer, static_cast<size_t>(Size), "fake error %d", Code);
  return CDDA_OK;
}

int32_t cdda_GetDeviceCaps(TCDDAHandle, void*) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_ReadCDText(TCDDAHandle, void*) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_ReadISRC(TCDDAHandle, int32_t, char*) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_LoadMedia(TCDDAHandle, int32_t) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_GetPosition(TCDDAHandle, uint32_t*) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_PauseAudio(TCDDAHandle) { return CDDA_ERR_UNSUPPORTED; }
int32_t cdda_ResumeAudio(TCDDAHandle) { return CDDA_ERR_UNSUPPORTED; }

}  // extern "C"
