/*
 * Brackets the plug-in's call with the dialog's BeginCall and EndCall and reads the abort state
 * once the call is over.
 */
#include "platform/host/session.h"

namespace host {

TConversionResult RunConversion(TPluginLibrary& Library, TProgressDialog& Dialog,
                                const THostSettings& Settings, const TConversion& Job) {
  TConversionResult r;
  // Returns before BeginCall, so Result stays -1.
  if (!Library.Loaded()) return r;
  Dialog.BeginCall();
  r.Result = Library.Call(Job.NoDialog ? 0 : Dialog.Handle(), Job.Source, Job.Destination,
                          Dialog.AbortFlag(), Settings.Data(), Job.Title,
                          Job.Variant == TVariant::Compact ? 1 : 0);
  Dialog.EndCall();
  r.Aborted = Dialog.Aborted();
  return r;
}

}  // namespace host
