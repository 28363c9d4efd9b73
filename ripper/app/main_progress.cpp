// The progress page and the CD panel: gauges, times and level meters while a batch runs,
// and the helper programs of the launch menu.
#include <QProgressBar>

#include "ripper/app/main.h"

void TFMain::ResetProgress() {
  for (QProgressBar* g : {mgExtract, mgEncode, mgBatch}) {
    g->setRange(0, 100);
    g->setValue(0);
  }
}
