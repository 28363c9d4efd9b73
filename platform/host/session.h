// One conversion as the host runs it: the plug-in's export called once with the dialog,
// the abort flag and the settings record. Whether the user aborted is judged by the
// host's own flag, whatever the export returned (some plug-ins return 0 after an abort).
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/plugin.h"
#include "platform/host/progressdialog.h"
#include "platform/host/settings.h"

namespace host {

struct TConversion {
  std::string Source, Destination, Title;
  TVariant Variant = TVariant::Full;
  bool NoDialog = false;  // pass a null dialog handle
};

struct TConversionResult {
  int32_t Result = -1;  // the export's result; -1 when it was not called
  bool Aborted = false;
};

TConversionResult RunConversion(TPluginLibrary& Library, TProgressDialog& Dialog,
                                const THostSettings& Settings, const TConversion& Job);

}  // namespace host
