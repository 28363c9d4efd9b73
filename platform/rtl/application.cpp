#include "platform/rtl/application.h"

#include <cstdio>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"

TApplication* Application() {
  static TApplication app;
  return &app;
}

void TApplication::ProcessMessages() { TDispatcher::ProcessMessages(); }

void TApplication::HandleException(std::exception_ptr E) {
  if (!E) return;
  try {
    std::rethrow_exception(E);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  std::string text = ExceptionMessage(E);
  if (TDispatcher::IsUIThread()) {
    ShowException(text);
  } else {
    TDispatcher::Post(0, [this, text] { ShowException(text); });
  }
}

void TApplication::ShowException(const std::string& Message) {
  if (OnShowException) {
    OnShowException(Message);
  } else {
    std::fprintf(stderr, "%s\n", Message.c_str());
  }
}
