// The rip batch: the busy state and the ways back to idle. The work queue and the chain
// steps come here; the window is busy exactly while the progress page shows.
#include <QStackedWidget>

#include "platform/rtl/sysutils.h"
#include "ripper/app/main.h"
#include "ripper/audio/trigger.h"

bool TFMain::Busy() const { return PageControl1->currentWidget() == TabSheet2; }

void TFMain::tbQuilletClick() {}

void TFMain::mmbAbortClick() {
  if (!Busy()) return;
  MMTrigger1->Stop();
  MMTrigger2->Stop();
}

void TFMain::mmbAbort_CurrentClick() {
  if (!Busy()) return;
  MMTrigger1->Stop();
}

void TFMain::ForceIdle() {
  for (TMMTrigger* t : {MMTrigger1, MMTrigger2}) {
    try {
      t->Close();
    } catch (const Exception&) {
      // Back to idle all the same: the window must not stay busy.
    }
  }
  PageControl1->setCurrentWidget(TabSheet1);
  EnableControls(false);
}
