// The CD reader control over the CD layer (platform/cdda, loaded by name as programs do):
// the drives that layer lists, real drives and disc images alike, their audio tracks
// counted from 1, and reads of a whole track into a WAV file on the control's worker.
//
// Drive use is counted: the first BeginDriveUse locks the door, the last EndDriveUse
// unlocks it, but never under a running read: the unlock then waits until the read has
// stopped. Destruction stops a read and undoes every drive use still open.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/activex/controls.h"
#include "platform/activex/controlthread.h"
#include "platform/cdda/cdda.h"
#include "platform/rtl/classes.h"

namespace activex {

class TCDReader : public TComponent, public ICDReader {
 public:
  explicit TCDReader(TComponent* AOwner = nullptr);
  ~TCDReader() override;

  void Open() override;
  void SelectDrive(int16_t Drive) override;
  std::string DriveDescription(int16_t Drive) override;
  void ReReadDisc() override;
  int16_t TrackCount() override;
  int32_t TrackLength(int16_t Track) override;
  void BeginDriveUse() override;
  void EndDriveUse() override;
  void ReadTrackToWav(int16_t Track, const std::string& Path) override;
  void AbortRead() override;

  int DriveUseCount() const { return FUseCount; }
  bool DoorLocked() const { return FLocked; }

 private:
  struct TTrack {
    int32_t First = 0;
    int32_t Sectors = 0;
  };
  std::string ErrorText(int32_t Status) const;
  void Check(int32_t Status, const std::string& What) const;
  // Locks or unlocks the door to match the count; unlocks only once no read runs.
  void ApplyDriveUse();

  // UI thread only:
  TCDDAEntries FLib;
  TCDDAHandle FHandle = 0;
  int32_t FDevice = -1;  // 0-based in the layer
  std::vector<TTrack> FTracks;
  int FUseCount = 0;
  bool FLocked = false;
  std::unique_ptr<TControlThread> FThread;  // last: stopped before the rest goes
};

}  // namespace activex
