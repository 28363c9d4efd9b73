#include "ripper/audio/observer.h"

#include <algorithm>

TMMObservable::~TMMObservable() {
  while (!FObservers.empty()) Detach(FObservers.back());
}

void TMMObservable::Attach(TMMObserver* Observer) {
  if (!Observer) return;
  if (Observer->FObservable) Observer->FObservable->Detach(Observer);
  FObservers.push_back(Observer);
  Observer->FObservable = this;
}

void TMMObservable::Detach(TMMObserver* Observer) {
  if (!Observer || Observer->FObservable != this) return;
  FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), Observer), FObservers.end());
  Observer->FObservable = nullptr;
}

void TMMObservable::NotifyObservers(TObject* Data) {
  // An observer may detach itself or others while notified: walk a copy and skip the
  // ones that left.
  const std::vector<TMMObserver*> list = FObservers;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if ((*it)->FObservable == this) (*it)->Update(Data);
  }
}

TMMObserver::~TMMObserver() {
  if (FObservable) FObservable->Detach(this);
}
