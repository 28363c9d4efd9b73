/*
 * Keeps a batch's items in an owning list addressed by index, and holds the batch's output folder
 * through a lock on the directory itself; an index from Add stays valid until ClearItems.
 */
#include "ripper/app/workqueue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

double WorkNow() {
  using namespace std::chrono;
  // The fraction is the time of day: 43200 seconds give 0.5.
  return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0;
}

TWork_Queue::TWork_Queue() : StartTime(WorkNow()) {}

TWorkItem* TWork_Queue::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

int32_t TWork_Queue::Add(std::unique_ptr<TWorkItem> Item) {
  FItems.push_back(std::move(Item));
  return Count() - 1;
}

void TWork_Queue::ClearItems() { FItems.clear(); }

int32_t TWork_Queue::FindState(uint8_t State) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)]->State == State) return i;
  return -1;
}

bool TFolderLock::Acquire(const std::string& Folder, std::string& Error) {
  // One object holds one folder at most, so the earlier hold is given up first, even when the new
  // one is then refused.
  Release();
  const int fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // nothing to hold: making the files there fails with its reason
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    FFd = fd;
    return true;
  }
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (error != EWOULDBLOCK) return true;  // a file system without locks holds nothing
  Error = "Another batch is writing into the output folder '" + Folder +
          "'. Two batches in one folder would delete each other's Track files: wait until it "
          "has finished, or choose another output folder.";
  return false;
}

void TFolderLock::Release() {
  if (FFd < 0) return;
  ::close(FFd);  // drops the lock
  FFd = -1;
}
