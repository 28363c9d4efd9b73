// The rip batch: the busy state and the ways back to idle. The work queue and the chain
// steps come here; the window is busy exactly while the progress page shows.
#include <QStackedWidget>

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
  MMTrigger1->Close();
  MMTrigger2->Close();
  PageControl1->setCurrentWidget(TabSheet1);
  EnableControls(false);
}
