#include "ripper/app/workqueue.h"

#include <chrono>

double WorkNow() {
  using namespace std::chrono;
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
