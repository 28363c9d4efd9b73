/*
 * Opens the wizard's windows as they are needed and pairs the begin and end of drive use through a
 * flag. Start builds the status window before step 1, and step 2 waits for its first request. The
 * end runs once behind a guard: it releases the drive, halts work under way, hides the windows and
 * then calls OnEnd.
 */
#include "minirip/sorvex/program.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "minirip/sorvex/form_cd_select.h"
#include "minirip/sorvex/form_options.h"
#include "minirip/sorvex/form_status.h"
#include "platform/rtl/dispatcher.h"

namespace sorvex {

TProgram::TProgram(activex::ICDReader& ACD, activex::IMP3Encoder& ENC)
    : OnEnd([] { QCoreApplication::exit(0); }), FACD(ACD), FENC(ENC) {}

TProgram::~TProgram() {
  FCdSelect.reset();
  FOptions.reset();
  FStatus.reset();
}

void TProgram::Start() {
  ASSERT_UI_THREAD();
  FStatus = std::make_unique<Form_status>(*this, FACD, FENC);
  FCdSelect = std::make_unique<form_cd_select>(*this, FACD);
  // There may be no screen, and step 1 then keeps its default place.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    FCdSelect->move(screen->availableGeometry().center() - FCdSelect->rect().center());
  FCdSelect->Form_Load();
  FCdSelect->show();
}

form_options& TProgram::Options() {
  if (!FOptions) FOptions = std::make_unique<form_options>(*this, FENC);
  return *FOptions;
}

void TProgram::BeginDriveUse() {
  if (FDriveInUse) return;
  FDriveInUse = true;
  FACD.BeginDriveUse();
}

void TProgram::EndDriveUse() {
  if (!FDriveInUse) return;
  FDriveInUse = false;
  FACD.EndDriveUse();
}

void TProgram::EndProgram() {
  ASSERT_UI_THREAD();
  if (FEnded) return;
  FEnded = true;
  EndDriveUse();
  // Read before Stop, so the choice to halt the reader and the encoder does not depend on what
  // Stop changes.
  const bool busy = FStatus && FStatus->Running();
  if (FStatus) FStatus->Stop();
  if (busy) {
    // A stop that fails keeps neither the other nor the end back.
    try {
      FACD.AbortRead();
    } catch (...) {
    }
    try {
      FENC.StopEncoding();
    } catch (...) {
    }
  }
  for (QWidget* w : std::initializer_list<QWidget*>{FCdSelect.get(), FOptions.get(), FStatus.get()})
    if (w) w->hide();
  if (OnEnd) OnEnd();
}

}  // namespace sorvex
