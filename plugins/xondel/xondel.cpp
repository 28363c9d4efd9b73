// xondel: one MPEG audio file to a PCM WAV file of 44100 Hz, 16 bits, stereo, through the
// MPEG audio decoder kit linked into the library. The only export is
// do_mp3_xaudio_decode; the host calls it on its UI thread.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs/mpegread.h"
#include "platform/codecs/xaudio.h"
#include "platform/host/progressids.h"
#include "platform/win/dialogs.h"
#include "plugins/common/frame.h"
#include "plugins/common/pluginlog.h"
#include "plugins/common/progress.h"
#include "plugins/common/settings.h"

using namespace plugin;
using namespace xaudio;

namespace {

const TFrameConfig& Config() { return TFrameConfig::For(TLibrary::Xondel); }

// A regular file that can be opened for reading; a FIFO or device is refused without
// waiting on it.
bool Readable(const char* Path) {
  const int fd = mpegread::OpenRegularFile(Path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The percentage of the decoder's position in its duration; none while the duration
// is not known.
bool Percentage(const TXaDecoder* Decoder, uint32_t Duration, uint16_t& Percent) {
  if (Duration == 0) return false;
  uint32_t minutes = 0, seconds = 0;
  xa_decoder_position(Decoder, &minutes, &seconds);
  Percent = static_cast<uint16_t>((minutes * 60 + seconds) * 100 / Duration);
  return true;
}

// Removes the output made for nothing (only a plain file).
void RemoveOutput(const char* Path) {
  struct stat st {};
  if (lstat(Path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(Path);
}

}  // namespace

PLUGIN_EXPORT int32_t do_mp3_xaudio_decode(HWND Dialog, const char* Source, const char* Destination,
                                           const int32_t* AbortFlag, const uint8_t* Record,
                                           const char* Title, int32_t Compact) {
  if (!Source || !Destination) return ResultFailed;
  const TSettingsView settings(Record);
  TProgress progress(Config(), Dialog, Compact != 0, AbortFlag);

  // A source that can't be read fails before the destination is made.
  if (!Readable(Source)) {
    ShowErrorBox(Dialog, Format1("Can't open source file %s", Source));
    return ResultFailed;
  }
  // Making the destination cuts it to nothing: never the source itself.
  if (SameFile(Source, Destination)) {
    ShowErrorBox(Dialog, Format1("Can't open destination file %s", Destination));
    return ResultFailed;
  }

  // The title and the bar at 1; the bar's range stays as the dialog made it.
  SetDlgItemText(Dialog, Compact ? host::idCompactTitle : host::idFullTitle, Title ? Title : "");
  SendMessage(GetDlgItem(Dialog, Compact ? host::idCompactProgress : host::idFullProgress),
              PBM_SETPOS, 1, 0);
  TPriorityRaise priority(Config());
  priority.Raise(settings.PriorityCode());
  TPluginLog log(Config());
  log.Start(settings, Source);

  const std::string output = std::string("wav:") + Destination;
  TXaDecoder* decoder = nullptr;
  if (xa_decoder_new(&decoder) != XA_SUCCESS) {
    ShowErrorBox(Dialog, "Can't open decoding engine!");
    return ResultFailed;
  }
  xa_decoder_input_module_register(decoder, &xa_file_input_module);
  xa_decoder_output_module_register(decoder, &xa_file_output_module);
  xa_decoder_output_new(decoder, output.c_str(), XA_MODULE_AUTOSELECT);
  if (xa_decoder_output_open(decoder) != XA_SUCCESS) {
    xa_decoder_delete(decoder);
    return ResultFailed;
  }

  const TXaOutputControl control = {2, 44100, 1};
  xa_decoder_output_set_control(
      decoder, &control, XA_CONTROL_BYTES_PER_SAMPLE | XA_CONTROL_SAMPLE_RATE | XA_CONTROL_STEREO);
  xa_decoder_input_new(decoder, Source, XA_MODULE_AUTOSELECT);
  if (xa_decoder_input_open(decoder) != XA_SUCCESS) {
    // Nothing decoded: no empty WAV is left behind as if it were the result.
    xa_decoder_delete(decoder);
    RemoveOutput(Destination);
    ShowErrorBox(Dialog, Format1("Can't open source file %s", Source));
    return ResultFailed;
  }
  uint32_t duration = xa_decoder_input_duration(decoder);
  progress.RestartClock();

  int status;
  for (;;) {
    status = xa_decoder_decode(decoder);
    dispatch_pending_messages(Dialog);
    if (duration == 0) duration = xa_decoder_input_duration(decoder);
    uint16_t p = 0;
    if (Percentage(decoder, duration, p)) progress.ShowPercent(p);
    if (progress.AbortRequested()) break;
    if (status != XA_SUCCESS && status != XA_ERROR_INVALID_FRAME && status != XA_ERROR_TRY_AGAIN)
      break;
  }

  const bool aborted = progress.AbortRequested();
  const bool played = xa_decoder_output_frames(decoder) > 0;
  if (xa_decoder_close(decoder) == XA_ERROR_WRITE_FAILED) status = XA_ERROR_WRITE_FAILED;
  xa_decoder_delete(decoder);
  priority.Restore();
  if (status == XA_ERROR_WRITE_FAILED) {
    // A disk that did not take the sound: the WAV is not the whole file.
    ShowErrorBox(Dialog, Format1("Can't write destination file %s", Destination));
    return ResultFailed;
  }
  if (!played && !aborted) {
    // Nothing decoded: no empty WAV is left behind as if it were the result.
    RemoveOutput(Destination);
    ShowErrorBox(Dialog, Format1("No MPEG audio found in file %s", Source));
    return ResultFailed;
  }
  log.End(aborted, progress.ElapsedSeconds(), 0);
  return ResultDone;
}
