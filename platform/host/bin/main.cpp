// vellor-host: a stand-in for the CD-copy host that loads one converter plug-in by name
// and runs one conversion with a progress dialog (options: vellor-host --help).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/plugin.h"
#include "platform/host/progressdialog.h"
#include "platform/host/qtprogressdialog.h"
#include "platform/host/session.h"
#include "platform/host/settings.h"

namespace {

// Printed in full by --help alone, on stdout; a bad argument gets the short line from Usage on
// stderr. The exit codes listed here are the ones main returns.
const char* const kOptions =
    "usage: vellor-host [options] LIBRARY SOURCE DESTINATION\n"
    "       vellor-host [--host-value N] PLISTOR.DLL   (the playlist editor)\n"
    "  LIBRARY               a plug-in by its Windows name (ONDEL.DLL) or a path to it\n"
    "  --compact             the compact dialog variant\n"
    "  --title TEXT          the title shown in the dialog (default: the source's file name)\n"
    "  --priority CODE       priority code (2, 4, 6)\n"
    "  --log FILE            append start and end lines to FILE\n"
    "  --realtime            open codec streams without the non-real-time flag\n"
    "  --riff                wrap MPEG output in RIFF WAVE\n"
    "  --bitrate BPS         MP3 bit rate in bit/s\n"
    "  --mono                encode mono\n"
    "  --format-index N      index of the MPEG format in the codec's list\n"
    "  --record              no window: print every control message, box and pump\n"
    "  --abort-at-pump K     (with --record) cancel in the K-th pump\n"
    "  --abort-at-percent P  (with --record) cancel once P % was shown\n"
    "  --no-dialog           pass no dialog handle\n"
    "  --host-value N        (PLISTOR.DLL, which takes no files) the value handed on to the\n"
    "                        player library\n"
    "Exit status: 0 done, 1 failed, 2 cancelled by the user, 64 bad arguments.\n";

// Returns 64, so that a caller can report and leave main in one statement.
int Usage(const char* Why) {
  std::fprintf(stderr, "vellor-host: %s\nusage: vellor-host [options] LIBRARY SOURCE DESTINATION\n",
               Why);
  return 64;
}

// The whole text must be a number: "12" gives 12, while "12k" stops at the k and "" has no digits,
// so both give false. Value is written even then.
bool ToInt(const char* Text, long& Value) {
  char* end = nullptr;
  Value = std::strtol(Text, &end, 10);
  return end && end != Text && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::THostSettings settings;
  host::TConversion job;
  bool record = false, titleGiven = false;
  // Pump 0 and percent -1 mean no scripted abort. The defaults differ because pumps count from 1,
  // whereas 0 % is a usable threshold.
  long abortPump = 0, abortPercent = -1, hostValue = 0;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the number and moves i past it, so the loop doesn't see it again
    // as a file name. With no argument left, && stops before argv is read.
    auto value = [&](long& v) { return i + 1 < argc && ToInt(argv[++i], v); };
    long v = 0;
    if (a == "--help") {
      std::fputs(kOptions, stdout);
      return 0;
    } else if (a == "--compact") {
      job.Variant = host::TVariant::Compact;
    } else if (a == "--title" && i + 1 < argc) {
      job.Title = argv[++i];
      // Remembered apart from the text, so that an explicitly empty title is kept and not replaced
      // by the file name.
      titleGiven = true;
    } else if (a == "--priority") {
      if (!value(v)) return Usage("--priority needs a number");
      settings.SetPriority(static_cast<int32_t>(v));
    } else if (a == "--log" && i + 1 < argc) {
      if (!settings.SetLog(true, argv[++i])) return Usage("the log path is too long");
    } else if (a == "--realtime") {
      settings.SetRealTimeStream(true);
    } else if (a == "--riff") {
      settings.SetRiffOutput(true);
    } else if (a == "--bitrate") {
      if (!value(v)) return Usage("--bitrate needs a number");
      settings.SetBitrate(static_cast<int32_t>(v));
    } else if (a == "--mono") {
      settings.SetMono(true);
    } else if (a == "--format-index") {
      // The range is tested before the cast, which would otherwise fold the number: 200 would
      // become -56.
      if (!value(v) || v < -128 || v > 127) return Usage("--format-index needs -128..127");
      settings.SetFormatIndex(static_cast<int8_t>(v));
    } else if (a == "--record") {
      record = true;
    } else if (a == "--abort-at-pump") {
      if (!value(abortPump)) return Usage("--abort-at-pump needs a number");
    } else if (a == "--abort-at-percent") {
      if (!value(abortPercent)) return Usage("--abort-at-percent needs a number");
    } else if (a == "--host-value") {
      if (!value(hostValue)) return Usage("--host-value needs a number");
    } else if (a == "--no-dialog") {
      job.NoDialog = true;
    } else if (a.rfind("--", 0) == 0) {
      // This test follows the known options, so it also gets a --title or --log that came last
      // without its value. A word with a single dash passes as a file or library name.
      return Usage(("unknown option " + a).c_str());
    } else {
      rest.push_back(a);
    }
  }
  // Tested before the count of three, since the editor takes neither source nor destination. It
  // needs a QApplication even if --record was given, and a negative result means that it never
  // ran.
  if (rest.size() == 1 && host::IsPlaylistEditor(rest[0])) {
    QApplication app(argc, argv);
    std::string error;
    const int32_t r = host::RunPlaylistEditor(rest[0], hostValue, error);
    if (r < 0) {
      std::fprintf(stderr, "vellor-host: %s\n", error.c_str());
      return 1;
    }
    std::printf("result %d\n", r);
    return 0;
  }
  if (rest.size() != 3) return Usage("LIBRARY, SOURCE and DESTINATION are needed");
  job.Source = rest[1];
  job.Destination = rest[2];
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so "a.mp3" stays whole;
  // "/music/a.mp3" gives "a.mp3".
  if (!titleGiven) job.Title = job.Source.substr(job.Source.find_last_of('/') + 1);

  // Recording creates no widgets, so the core application is enough there. The pointer is declared
  // before the library and the dialogs and is therefore destroyed after them; widgets must not
  // outlive their application.
  std::unique_ptr<QCoreApplication> app;
  if (record)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);

  host::TPluginLibrary library;
  // Loading comes before the dialog, so a failure ends the program without a window having
  // appeared.
  if (!library.Load(rest[0])) {
    std::fprintf(stderr, "vellor-host: %s\n", library.Error().c_str());
    return 1;
  }

  host::TConversionResult r;
  if (record) {
    host::TRecordingDialog dialog;
    if (abortPump > 0) dialog.AbortAtPump(static_cast<int>(abortPump));
    if (abortPercent >= 0) dialog.AbortAtPercent(static_cast<int>(abortPercent));
    r = host::RunConversion(library, dialog, settings, job);
    // The trace is printed once the conversion has returned, not while it runs.
    for (const std::string& line : dialog.Trace()) std::printf("%s\n", line.c_str());
  } else {
    host::TQtProgressDialog dialog(job.Variant);
    // Shown without exec(): the conversion occupies this thread, and the window is repainted and
    // clickable through the message pumping inside it.
    dialog.show();
    r = host::RunConversion(library, dialog, settings, job);
    dialog.hide();
  }
  library.Unload();
  std::printf("result %d%s\n", r.Result, r.Aborted ? " aborted" : "");
  // A cancel takes precedence over the plug-in's result: the exit status is 2 even when Result is
  // 0.
  if (r.Aborted) return 2;
  return r.Result == 0 ? 0 : 1;
}
