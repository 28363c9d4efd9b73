// The quillet program: the splash while the windows are made, then the main window's loop.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/ui/userinterface.h"
#include "ripper/app/about2.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/choice.h"
#include "ripper/app/legend.h"
#include "ripper/app/main.h"
#include "ripper/app/splash.h"
#include "ripper/app/totd.h"
#include "ripper/app/uihooks.h"
#include "ripper/cd/cdreader.h"

namespace {

// The splash's time; QUILLET_SPLASH_MS shortens it (tests, demo runs).
int SplashDuration() {
  if (const char* ms = std::getenv("QUILLET_SPLASH_MS")) {
    char* end = nullptr;
    const long v = std::strtol(ms, &end, 10);
    if (end != ms && *end == '\0' && v >= 0 && v <= 60000) return static_cast<int>(v);
  }
  return 5000;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("quillet");
  QApplication::setApplicationDisplayName(kAppTitle);
  InstallMessageHooks();

  const int splashMs = SplashDuration();
  auto splash = std::make_unique<TFSplash>(splashMs);
  splash->show();
  splash->repaint();

  int rc = 0;
  {
    TFMain main;
    FMain = &main;
    FLegend = new TFLegend(&main);
    FTotd = new TFTotd(&main);
    FSplash = new TFSplash(splashMs, &main);
    FSplash->setWindowFlag(Qt::Window);
    FAbout = new TFAbout(&main);
    FChoice = new TFChoice(&main);
    ui::TQtUserInterface qtUi;
    qtUi.SetChooser(ChoiceWindowChooser(*FChoice));
    ui::SetUserInterface(&qtUi);

    bool canClose = false;
    splash->FormCloseQuery(canClose);
    while (!canClose) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      splash->FormCloseQuery(canClose);
    }
    splash->close();
    splash.reset();

    main.show();
    rc = QApplication::exec();
    ui::SetUserInterface(nullptr);
    FLegend = nullptr;
    FTotd = nullptr;
    FSplash = nullptr;
    FAbout = nullptr;
    FChoice = nullptr;
  }
  RemoveMessageHooks();
  return rc;
}
