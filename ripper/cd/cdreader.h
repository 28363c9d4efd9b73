// The CD reader: the source element of the extraction chain (16-bit stereo PCM at
// 44100 Hz, one pull at a time), and the CD drive's controls: device list, table of
// contents, state, door lock, analogue play and the CD player's disc id. All drive access
// goes through the CD digital-audio library, loaded by name once per process.
//
// Threads: BufferLoad, OnDataRead and OnDataReadEnd run on the thread that drives the
// chain; everything else on the UI thread. CopyStart and CurrentSector may be read from
// the UI thread while a pull runs, and the copy volume set during a copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/cdda/cdda.h"
#include "platform/cdda/msf.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/dspobj.h"

class EMMCDDAError : public Exception {
 public:
  using Exception::Exception;
};

enum TCDDeviceType : uint8_t {
  dtAUTO,
  dtATAPI,
  dtCYBER,
  dtDEC,
  dtGRUNDIG,
  dtHITACHI,
  dtHP,
  dtIBM,
  dtIMS,
  dtKODAK,
  dtMATSHITA,
  dtMITSUMI,
  dtMP,
  dtMS,
  dtNEC,
  dtPHILIPS,
  dtPIONEER,
  dtPLASMON,
  dtPLEXTOR,
  dtRICOH,
  dtSONY,
  dtTOSHIBA,
  dtTEAC,
  dtYAMAHA
};

enum TMMCDCopyMode : uint8_t { cmNormal, cmBurst, cmSync };

// One table entry as the library writes it (21 bytes: start at 4, length at 8, kind at 12).
using TMMCDTrack = TCDDATocEntry;

class TMMCDTrackList {
 public:
  // The entries the library wrote; its count is kept within the table's room.
  int32_t GetCount() const;
  // Copies entry Index; false (and a zeroed entry) outside 0 .. count - 1.
  bool GetTrack(int32_t Index, TMMCDTrack& Entry) const;
  // The table the library fills.
  TCDDATrackList& Table() { return FTable; }
  const TCDDATrackList& Table() const { return FTable; }

 private:
  TCDDATrackList FTable{};
};

struct TMMCDDevice {
  std::string Name;
  char Letter = 0;  // 0: the drive has no letter (GetDriveLetter gives "")
  TCDDeviceType DeviceType = dtAUTO;
  int32_t LibraryIndex = -1;  // the device's index in the library's own list
};

class TMMCDDeviceList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Record Index, or null.
  TMMCDDevice* GetDevice(int32_t Index);
  const TMMCDDevice* GetDevice(int32_t Index) const;
  void Add(TMMCDDevice Device) { FItems.push_back(std::move(Device)); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TMMCDDevice> FItems;
};

// A data area the library may fill with CD-Text; the reader never asks for it.
struct TMMCDTextInfo {
  void* Data = nullptr;
};

class TMMCDReader : public TMMDSPComponent {
 public:
  // Raises EMMCDDAError when the library cannot be loaded or initialised.
  explicit TMMCDReader(TComponent* AOwner = nullptr);
  ~TMMCDReader() override;

  int32_t GetBlockCount() const { return FBlockCount; }
  void SetBlockCount(int32_t Value);
  TMMCDCopyMode GetCopyMode() const { return FCopyMode; }
  void SetCopyMode(TMMCDCopyMode Value);
  int32_t GetDeviceID() const { return FDeviceID; }
  void SetDeviceID(int32_t Value);
  std::string GetDeviceName() const;
  std::string GetDriveLetter() const;
  TCDDeviceType GetDeviceType() const;
  void SetDeviceType(TCDDeviceType Value);
  int32_t GetCopyVolume() const { return FCopyVolume.load(); }
  void SetCopyVolume(int32_t Value);
  bool GetIgnoreSpeed() const { return FIgnoreSpeed; }
  void SetIgnoreSpeed(bool Value);

  TMMCDDeviceList& DeviceList() { return FDevices; }
  TMMCDTrackList& TrackList() { return FTracks; }
  bool TableValid() const { return FTableValid; }
  // The copy range in sectors; readable from any thread.
  int32_t CopyStart() const { return FCopyStart.load(); }
  int32_t CurrentSector() const { return FCurrentSector.load(); }
  int32_t CopyEnd() const { return FCopyEnd.load(); }
  // The speed choices: after each device selection one entry, "Default" = 65535.
  const std::vector<std::pair<std::string, int32_t>>& SpeedChoices() const { return FSpeeds; }
  // The switch byte given to the library ("/G" or "-G" on the command line).
  uint8_t Switch() const { return FSwitch; }
  bool OpenedForCopying() const { return FCopyOpened.load(); }
  bool CopyStarted() const { return FCopyStarted.load(); }

  bool SetSpeed(uint16_t Speed);
  void OpenDevice();
  void CloseDevice();
  bool IsReady();
  int32_t GetStatus();
  void LockMedia(bool Lock);
  int32_t GetCurrentTrack();
  void PlayAudio(uint32_t Start, uint32_t Length);
  void PlayTrack(int32_t Index);
  void StopAudio();
  // Where analogue play is, or where it stopped: an absolute address, packed MSF; false
  // when the library cannot tell. For the media player on the same drive.
  bool GetPosition(uint32_t& Position);
  bool ReadTOC();
  void SetCopyRange(uint32_t Start, uint32_t Length);
  uint32_t GetPlayerDiscID() const;

  void SetWaveFormat(const WAVEFORMATEX* Format) override;

  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  TNotifyEvent OnDataRead;
  TNotifyEvent OnDataReadEnd;

  // Shows the library's load failures before the constructor raises (an error box in
  // the program; tests may replace it). Empty: nothing is shown.
  static std::function<void(const std::string& Text)> ShowLoadError;

 protected:
  void Destroy() override;

 private:
  void Check(int32_t Status) const;
  std::string ErrorText(int32_t Status) const;
  void CheckNotCopying() const;
  void OpenForCopying();
  void StartCopying();
  void StopCopying();
  void CloseForCopying();
  void Unlock();
  // Reads n sectors at the current sector into Target; false when the read failed
  // after the copy was stopped.
  bool ReadBlock(uint8_t* Target, int32_t n);
  void Release();

  // Set at construction and only read afterwards, from any thread; the library
  // serialises the calls on its handle.
  TCDDAEntries FLib;
  TCDDAHandle FHandle = 0;
  uint8_t FSwitch = 0;

  // UI thread only.
  TMMCDDeviceList FDevices;
  TMMCDTrackList FTracks;
  TMMCDTextInfo FCDText;
  std::vector<std::pair<std::string, int32_t>> FSpeeds;
  bool FTableValid = false;
  int32_t FDeviceID = -1;
  bool FIgnoreSpeed = false;
  uint16_t FSpeed = CDDA_SPEED_MAX;
  int32_t FBlockCount = 10;  // taken into FOpenBlockCount at the opening
  bool FControlOpened = false;
  bool FLocked = false;
  bool FDestroyed = false;

  // Written on the UI thread only while not opened for copying, read by the chain
  // thread while opened: the opening comes before the chain thread's first pull.
  TMMCDCopyMode FCopyMode = cmNormal;

  // Shared with the chain thread: written on either side, read on both (the progress
  // display reads the sectors, a stop clears the started flag under a pull, the volume
  // may change during a copy).
  std::atomic<bool> FCopyOpened{false};
  std::atomic<bool> FCopyStarted{false};
  std::atomic<int32_t> FCopyStart{0};
  std::atomic<int32_t> FCurrentSector{0};
  std::atomic<int32_t> FCopyEnd{0};
  std::atomic<int32_t> FCopyVolume{16384};

  // The block buffer of an opening, sized by the block count taken at the opening;
  // guarded by FPullLock, which also keeps Close from freeing it under a pull.
  std::mutex FPullLock;
  std::vector<uint8_t> FBlock;
  int32_t FOpenBlockCount = 0;
  int32_t FLeftover = 0;
  int32_t FReadPos = 0;
};
