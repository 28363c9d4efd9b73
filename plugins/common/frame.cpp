#include "plugins/common/frame.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ui/userinterface.h"
#include "platform/win/dialogs.h"
#include "platform/win/priority.h"

namespace plugin {

const TFrameConfig& TFrameConfig::For(TLibrary Library) {
  static const TFrameConfig kConfigs[] = {
      {TLibrary::Ondel, true, true, false, true, ResultFailed, false},
      {TLibrary::Encbel, true, false, true, false, ResultFailed, false},
      {TLibrary::Embrel, true, false, true, false, ResultFailed, false},
      {TLibrary::Xondel, false, false, false, false, ResultDone, true},
      {TLibrary::Tyvel, false, false, false, false, ResultDone, true},
  };
  return kConfigs[static_cast<int>(Library)];
}

void dispatch_pending_messages(HWND Dialog) {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (Dialog != 0 && IsDialogMessage(Dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void ShowErrorBox(HWND Owner, const std::string& Text, const char* Caption) {
  ui::TMessageBox box;
  box.Caption = Caption;
  box.Text = Text;
  box.Buttons = ui::btOK;
  box.Owner = Owner;
  ui::UserInterface().MessageBox(box);
}

namespace {
TClock& Clock() {
  static TClock c;
  return c;
}
}  // namespace

void SetClock(TClock C) { Clock() = std::move(C); }

std::time_t Now() { return Clock() ? Clock()() : std::time(nullptr); }

void TPriorityRaise::Raise(int32_t Code) {
  if (FRaised) return;
  DWORD cls;
  int prio;
  switch (Code) {
    case 2:
      cls = IDLE_PRIORITY_CLASS;
      prio = THREAD_PRIORITY_LOWEST;
      break;
    case 4:
      cls = IDLE_PRIORITY_CLASS;
      prio = THREAD_PRIORITY_IDLE;
      break;
    case 6:
      cls = HIGH_PRIORITY_CLASS;
      prio = THREAD_PRIORITY_HIGHEST;
      break;
    default:
      return;
  }
  if (FConfig.OnlyPriorityCode6 && Code != 6) return;
  // Refusals (no right to raise, or a lowering that could not be undone) are ignored.
  SetPriorityClass(GetCurrentProcess(), cls);
  SetThreadPriority(GetCurrentThread(), prio);
  FRaised = true;
}

void TPriorityRaise::Restore() {
  if (!FRaised) return;
  FRaised = false;
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

std::string PluginModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PluginModulePath), &info) && info.dli_fname)
    return info.dli_fname;
  return {};
}

std::string Format1(const char* Fmt, const std::string& Arg) {
  std::vector<char> buf(std::strlen(Fmt) + Arg.size() + 1);
  std::snprintf(buf.data(), buf.size(), Fmt, Arg.c_str());
  return buf.data();
}

bool SameFile(const char* A, const char* B) {
  struct stat a {
  }, b{};
  return stat(A, &a) == 0 && stat(B, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace plugin
