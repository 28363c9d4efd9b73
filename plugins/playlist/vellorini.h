// The editor's keys in the host's INI file ("VELLOR.INI", section "Vellor"): the last
// folder of the file dialogs, the player's download folder and its port. Every other line
// of the file is kept as it stands.
#pragma once

#include <string>

namespace playlist {

struct TEditorKeys {
  std::string LastPath;  // with its final "/" when set
  std::string RIOSPath;  // with its final "/" when set
  int RIOport = 888;
};

// Read when the editor opens; kept while the library is loaded.
TEditorKeys& EditorKeys();
std::string VellorIni();

void ReadEditorKeys();
// False when the file could not be written.
bool WriteLastPath();
bool WriteRioOptions();  // "RIOport" as "%d" and "RIOSPath"

// Ports of LPT1, LPT2 and LPT3.
constexpr int PortLPT1 = 888, PortLPT2 = 632, PortLPT3 = 616;

}  // namespace playlist
