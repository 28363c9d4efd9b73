// The persistent base of the component pack's objects: an update counter and a change
// event that fires when no update is pending.
#pragma once

#include "platform/rtl/classes.h"
#include "platform/rtl/sysutils.h"

class TMMObject : public TObject {
 public:
  // Copies another object's settings; the base knows none and refuses.
  virtual void Assign(TMMObject* Source) {
    if (Source) throw Exception("Cannot assign an object of another class");
  }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() {
    if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
  }
  int UpdateCount() const { return FUpdateCount; }

  TNotifyEvent OnChange;

 protected:
  virtual void Changed() {
    if (FUpdateCount == 0 && OnChange) OnChange(this);
  }

 private:
  int FUpdateCount = 0;
};
