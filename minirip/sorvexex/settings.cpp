/*
 * Reads and writes single text values under the current user's registry key for a program and
 * section, opening the key anew on each call. Registry exceptions end here, so callers get the
 * default or an unsaved value.
 */
#include "minirip/sorvexex/settings.h"

#include "platform/win/registry.h"

namespace {

std::string KeyPath(const std::string& AppName, const std::string& Section) {
  return "\\Software\\VB and VBA Program Settings\\" + AppName + "\\" + Section;
}

}  // namespace

std::string GetSetting(const std::string& AppName, const std::string& Section,
                       const std::string& Key, const std::string& Default) {
  try {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // The order matters: the value is looked for only once its key is open.
    if (!reg.OpenKeyReadOnly(KeyPath(AppName, Section)) || !reg.ValueExists(Key)) return Default;
    return reg.ReadString(Key);
  } catch (const Exception&) {
    return Default;
  }
}

void SaveSetting(const std::string& AppName, const std::string& Section, const std::string& Key,
                 const std::string& Setting) {
  try {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    // The true lets the key be created on the first save.
    if (reg.OpenKey(KeyPath(AppName, Section), true)) reg.WriteString(Key, Setting);
    reg.CloseKey();
  } catch (const Exception&) {
    // A failed write of the settings is not reported; the old value stays.
  }
}
