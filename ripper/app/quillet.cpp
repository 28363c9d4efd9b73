// The quillet program: the splash while the windows are made, then the main window's loop.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>

#include "platform/ui/userinterface.h"
#include "ripper/app/about2.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/choice.h"
#include "ripper/app/config.h"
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

// QUILLET_SMOKE_REPORT=FILE runs without a person: boxes take their default answers, and
// once the main window is up its drives, tracks and boxes go to FILE, a picture of it to
// FILE.png, and the program ends.
const char* SmokeReport() {
  const char* file = std::getenv("QUILLET_SMOKE_REPORT");
  return file && *file ? file : nullptr;
}

void WriteSmokeReport(TFMain& Main, const ui::TScriptedUserInterface& Boxes, const QString& File,
                      qint64 SplashMs) {
  QString text = QString("splash: %1 ms\n").arg(SplashMs);
  for (int i = 0; i < Main.cbCD_Drive->count(); ++i)
    text += "drive: " + Main.cbCD_Drive->itemText(i) + "\n";
  for (int i = 0; i < Main.xlvTracks->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = Main.xlvTracks->topLevelItem(i);
    text += "track: " + row->text(0) + "\t" + row->text(1) + "\t" + row->text(2) + "\n";
  }
  for (const auto& call : Boxes.Calls()) text += "box: " + QString::fromStdString(call.Text) + "\n";
  text += "visible: " + QString(Main.isVisible() ? "yes" : "no") + "\n";
  Main.grab().save(File + ".png");
  QFile f(File);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("quillet");
  QApplication::setApplicationDisplayName(kAppTitle);
  InstallMessageHooks();

  const int splashMs = SplashDuration();
  auto splash = std::make_unique<TFSplash>(splashMs);
  QElapsedTimer splashTime;
  splashTime.start();
  splash->show();
  splash->repaint();

  int rc = 0;
  {
    // The boxes go through the seam from the first window on.
    ui::TQtUserInterface qtUi;
    ui::TScriptedUserInterface smokeUi;
    ui::SetUserInterface(SmokeReport() ? static_cast<ui::IUserInterface*>(&smokeUi) : &qtUi);
    TFMain main;
    FMain = &main;
    FLegend = new TFLegend(&main);
    FTotd = new TFTotd(&main);
    FSplash = new TFSplash(splashMs, &main);
    FSplash->setWindowFlag(Qt::Window);
    FAbout = new TFAbout(&main);
    FChoice = new TFChoice(&main);
    qtUi.SetChooser(ChoiceWindowChooser(*FChoice));
    FConfig = new TFConfig(&main);

    bool canClose = false;
    splash->FormCloseQuery(canClose);
    while (!canClose) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      splash->FormCloseQuery(canClose);
    }
    splash->close();
    splash.reset();
    const qint64 splashShown = splashTime.elapsed();

    main.show();
    if (const char* report = SmokeReport()) {
      QTimer::singleShot(500, &main, [&main, &smokeUi, report, splashShown] {
        WriteSmokeReport(main, smokeUi, QString::fromLocal8Bit(report), splashShown);
        QApplication::quit();
      });
    }
    rc = QApplication::exec();
    ui::SetUserInterface(nullptr);
    FLegend = nullptr;
    FTotd = nullptr;
    FSplash = nullptr;
    FAbout = nullptr;
    FChoice = nullptr;
    FConfig = nullptr;
  }
  RemoveMessageHooks();
  return rc;
}
