/*
 * Writes the log fields and 32-bit values into the settings record and builds the INI path.
 */
#include "platform/host/settings.h"

#include <cstring>

#include "platform/win/paths.h"

namespace host {

bool THostSettings::SetLog(bool On, const std::string& Path) {
  std::memset(&FBytes[ofLogPath], 0, LogPathField);
  // The field has 262 bytes (4467 - 4205), so 261 characters is the longest path that leaves room
  // for the NUL.
  if (Path.size() >= LogPathField || Path.find('\0') != std::string::npos) {
    FBytes[ofLogEnabled] = 0;
    return false;
  }
  std::memcpy(&FBytes[ofLogPath], Path.data(), Path.size());
  FBytes[ofLogEnabled] = On;
  return true;
}

void THostSettings::Put32(size_t Offset, int32_t Value) {
  const uint32_t v = static_cast<uint32_t>(Value);
  for (int i = 0; i < 4; ++i) FBytes[Offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string VellorIniPath() { return GetWindowsDir() + "/VELLOR.INI"; }

}  // namespace host
