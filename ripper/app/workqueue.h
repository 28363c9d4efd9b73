// The work queue of a batch: one item per track (or dropped file), owned by the queue, and
// the batch's shared state. No widgets; UI thread, except Status, which a chain's worker may
// set on a failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Item states; there is no 3.
enum : uint8_t {
  wsPending = 0,
  wsExtracting = 1,
  wsExtracted = 2,
  wsTagging = 4,
  wsDone = 5,
};

// Queue status.
enum : uint8_t {
  qsRunning = 0,
  qsAbortAll = 1,
  qsAbortCurrent = 2,
  qsError = 3,
};

// Now, in days since the epoch.
double WorkNow();

struct TWorkItem {
  int32_t TrackNo = 0;
  int32_t Frames = 0;
  uint32_t Start = 0;   // packed MSF
  uint32_t Length = 0;  // packed MSF
  uint8_t State = wsPending;
  double StartTime = 0;
  bool IsMP3 = false;
  std::string FileName;
};

// An advisory hold on a folder (flock on the folder itself, so nothing is written into
// it): a second hold on the same folder, by this process or another, is refused until the
// first is released. Released by Release, by destruction or when the process ends.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { Release(); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Holds Folder. False (with Error) only when another hold has it; a folder that cannot be
  // opened or locked at all (missing, a file system without locks) is not held, and true.
  bool Acquire(const std::string& Folder, std::string& Error);
  void Release();
  bool Held() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

class TWork_Queue {
 public:
  TWork_Queue();
  ~TWork_Queue() { ClearItems(); }
  TWork_Queue(const TWork_Queue&) = delete;
  TWork_Queue& operator=(const TWork_Queue&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The item at Index; null outside the list.
  TWorkItem* GetItem(int32_t Index) const;
  // Takes ownership; returns the new item's index.
  int32_t Add(std::unique_ptr<TWorkItem> Item);
  void ClearItems();
  // The index of the first item in State, or -1.
  int32_t FindState(uint8_t State) const;

  double StartTime = 0;
  int32_t Current = -1;
  std::atomic<uint8_t> Status{qsRunning};
  uint8_t EncoderType = 0;
  uint8_t Mode = 0;
  // The output folder of a running rip batch: two batches in one folder would delete each
  // other's temporary Track files.
  TFolderLock OutputLock;

 private:
  std::vector<std::unique_ptr<TWorkItem>> FItems;
};
