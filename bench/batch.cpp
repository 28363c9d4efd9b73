// The whole rip batch of the main window on a disc image, for bench/compare:
//   bench_batch image.cue mode out-folder home-folder
// Every track is checked; the settings live under home-folder; mode is 0 (MP3 while
// ripping) or 3 (WAV only). The output folder is emptied first.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ui/userinterface.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s image.cue mode out-folder home-folder\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  // The paths are made absolute so that the settings and the environment below hold names that do
  // not depend on the working directory.
  const std::string cue = fs::absolute(argv[1]).string(), out = fs::absolute(argv[3]).string(),
                    home = fs::absolute(argv[4]).string();
  const int mode = std::atoi(argv[2]);
  std::error_code ec;
  // This deletes whatever the folder held. The error code form does not throw, while the
  // create_directories calls below do on failure.
  fs::remove_all(out, ec);
  fs::create_directories(out);
  fs::create_directories(home + "/config");
  fs::create_directories(home + "/windows");
  // The environment must be complete before QApplication is constructed, since Qt picks its
  // platform plugin there; "offscreen" lets the window run without a display.
  setenv("CDDA_IMAGE_PATH", cue.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("QUILLET_WINDOWS_DIR", (home + "/windows").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ui::TScriptedUserInterface boxes;
  ui::SetUserInterface(&boxes);
  TQuillet_Reg reg;
  // The loaded settings are only a base for the fields overwritten below. reg is not handed to the
  // window, so it has to be saved before TFMain is constructed.
  LoadSettings(reg);
  reg.Show_Tips = false;
  reg.Output.Use_Desktop = false;
  reg.Output.Alt_Path = out;
  reg.Encode_MP3 = static_cast<uint8_t>(mode);
  reg.Encoder_Type = 0;
  reg.Bitrate = 9;
  SaveSettings(reg);

  // The inner scope destroys the window before the scripted user interface is detached.
  int rc = 0;
  {
    TFMain w;
    w.show();
    QApplication::processEvents();
    if (w.xlvTracks->topLevelItemCount() == 0) {
      std::fprintf(stderr, "no tracks\n");
      return 1;
    }
    w.SelectAll1Click();
    w.tbQuilletClick();
    QElapsedTimer t;
    t.start();
    // After 600000 ms, ten minutes, the loop gives up, and a batch that is still busy counts as
    // failed below.
    while (w.Busy() && t.elapsed() < 600000) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const QString first = w.mMessages->toPlainText().section('\n', 0, 0);
    if (w.Busy() || !first.contains("Successfully Quilled")) {
      std::fprintf(stderr, "batch failed: %s\n", first.toStdString().c_str());
      rc = 1;
    }
    for (const auto& c : boxes.Calls()) std::fprintf(stderr, "box: %s\n", c.Text.c_str());
  }
  ui::SetUserInterface(nullptr);
  return rc;
}
