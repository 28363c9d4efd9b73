#include "plugins/playlist/player.h"

#include <QWidget>
#include <string>

#include "platform/ui/userinterface.h"
#include "platform/win/loader.h"

namespace playlist {

namespace {

std::optional<bool> gNTAnswer;
HMODULE gPlayer = nullptr;  // stays loaded once found

void Box(HWND Owner, const std::string& Text) {
  ui::TMessageBox b;
  b.Caption = "VELLOR Error";
  b.Text = Text;
  b.Icon = ui::TIcon::Error;
  b.Owner = Owner;
  ui::UserInterface().MessageBox(b);
}

}  // namespace

bool PlatformIsNT() { return gNTAnswer.value_or(true); }
void SetPlatformIsNT(std::optional<bool> Answer) { gNTAnswer = Answer; }

const char* PlayerLibraryName() { return PlatformIsNT() ? "halviont.dll" : "halvio.dll"; }

void CallPlayer(QWidget* Editor, HWND Dialog, intptr_t HostValue, int32_t Mode) {
  const std::string name = PlayerLibraryName();
  HMODULE module = LoadLibrary(name);
  if (!module) {
    Box(Dialog, "Can't load " + name + "!");
    return;
  }
  if (module == gPlayer)
    FreeLibrary(module);  // one reference is kept already
  else
    gPlayer = module;
  auto feed = reinterpret_cast<TDoFeedRio>(GetProcAddress(module, "do_feed_rio"));
  if (!feed) {
    Box(Dialog, "Can't get function address!");
    return;
  }
  if (Editor) Editor->setEnabled(false);
  feed(Dialog, HostValue, PlaylistTable, Mode);
  if (Editor) {
    Editor->setEnabled(true);
    Editor->activateWindow();
  }
}

}  // namespace playlist
