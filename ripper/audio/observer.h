// Change notification between objects: an observable keeps a list of observers and
// calls each one's Update, the last attached first. Not thread-safe: attach, detach and
// notify on one thread at a time.
#pragma once

#include <functional>
#include <vector>

#include "platform/rtl/classes.h"

class TMMObserver;

class TMMObservable {
 public:
  TMMObservable() = default;
  TMMObservable(const TMMObservable&) = delete;
  TMMObservable& operator=(const TMMObservable&) = delete;
  // Detaches the observers, last first.
  ~TMMObservable();

  // Detaches the observer from wherever it is attached, then adds it.
  void Attach(TMMObserver* Observer);
  void Detach(TMMObserver* Observer);
  void NotifyObservers(TObject* Data);
  int Count() const { return static_cast<int>(FObservers.size()); }

 private:
  std::vector<TMMObserver*> FObservers;
};

class TMMObserver : public TObject {
 public:
  TMMObserver() = default;
  TMMObserver(const TMMObserver&) = delete;
  TMMObserver& operator=(const TMMObserver&) = delete;
  ~TMMObserver() override;

  virtual void Update(TObject* Data) {
    if (OnNotify) OnNotify(this, Data);
  }
  TMMObservable* Observable() const { return FObservable; }

  std::function<void(TObject* Sender, TObject* Data)> OnNotify;

 private:
  friend class TMMObservable;
  TMMObservable* FObservable = nullptr;
};
