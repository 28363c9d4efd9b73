// Files dropped on the window: collected here, one drop at a time, for the finishing of
// dropped WAV files (encode, tag, rename).
#include "ripper/app/dddest.h"
#include "ripper/app/main.h"

void TFMain::WireDrops() {
  DnDForm1->OnDnDStart = [this](TObject*, int32_t, int32_t, int32_t) { FDroppedFiles.clear(); };
  DnDForm1->OnDnDItem = [this](TObject*, const std::string& Item) {
    FDroppedFiles << QString::fromStdString(Item);
  };
  DnDForm1->OnDnDFinish = [this](TObject*) { FinishDroppedFiles(); };
}

void TFMain::FinishDroppedFiles() {}
