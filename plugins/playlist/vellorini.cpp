#include "plugins/playlist/vellorini.h"

#include <string>

#include "platform/host/settings.h"
#include "platform/win/profile.h"

namespace playlist {

namespace {

const char* const kSection = "Vellor";

std::string WithSlash(std::string Path) {
  if (!Path.empty() && Path.back() != '/' && Path.back() != '\\') Path += '/';
  return Path;
}

}  // namespace

TEditorKeys& EditorKeys() {
  static TEditorKeys keys;
  return keys;
}

std::string VellorIni() { return host::VellorIniPath(); }

void ReadEditorKeys() {
  TEditorKeys& k = EditorKeys();
  const std::string ini = VellorIni();
  k.LastPath = WithSlash(GetPrivateProfileString(kSection, "LastPath", "", ini));
  k.RIOSPath = WithSlash(GetPrivateProfileString(kSection, "RIOSPath", "", ini));
  k.RIOport = GetPrivateProfileInt(kSection, "RIOport", 0, ini);
  if (k.RIOport == 0) k.RIOport = PortLPT1;
}

bool WriteLastPath() {
  return WritePrivateProfileString(kSection, "LastPath", EditorKeys().LastPath, VellorIni());
}

bool WriteRioOptions() {
  const TEditorKeys& k = EditorKeys();
  const bool port =
      WritePrivateProfileString(kSection, "RIOport", std::to_string(k.RIOport), VellorIni());
  return WritePrivateProfileString(kSection, "RIOSPath", k.RIOSPath, VellorIni()) && port;
}

}  // namespace playlist
