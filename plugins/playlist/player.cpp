/*
 * Loads the player library under its platform's name, binds its entry and runs it on the shared
 * playlist table. CallPlayer goes through these steps in order and ends with a box at the first
 * that fails, before the editor has been disabled. The kept module handle and the forced platform
 * answer last from call to call.
 */
#include "plugins/playlist/player.h"

#include <QWidget>
#include <string>

#include "platform/ui/userinterface.h"
#include "platform/win/entries.h"
#include "platform/win/loader.h"
#include "plugins/playlist/entries.inc"
#include "plugins/playlist/halvio.h"

namespace playlist {

namespace {

struct THalvioEntries {
  HALVIO_ENTRY_LIST(ENTRY_FIELD)
};

// Resets Entries first, so no pointer of an earlier bind survives; call through it only after a
// true result.
bool HalvioBind(THalvioEntries& Entries, const TEntryResolver& Resolve) {
  Entries = THalvioEntries();
  HALVIO_ENTRY_LIST(ENTRY_BIND)
  return true HALVIO_ENTRY_LIST(ENTRY_CALLED_BOUND);
}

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
  THalvioEntries entries;
  if (!HalvioBind(entries, ModuleResolver(module))) {
    Box(Dialog, "Can't get function address!");
    return;
  }
  if (Editor) Editor->setEnabled(false);
  // The table goes over without a count: its reader stops at the first empty path or at
  // MaxEntries.
  entries.do_feed_rio(Dialog, HostValue, PlaylistTable, Mode);
  if (Editor) {
    Editor->setEnabled(true);
    Editor->activateWindow();
  }
}

}  // namespace playlist
