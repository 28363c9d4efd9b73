// sorvexex: CD to MP3, CD to WAV, WAV to MP3 and MP3 to WAV from one window.
#include <QApplication>
#include <QScreen>

#include "minirip/sorvexex/form_main.h"
#include "platform/activex/cdreader.h"
#include "platform/activex/mp3decoder.h"
#include "platform/activex/mp3encoder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(sorvexex::kProgramName);
  int rc = 0;
  {
    // The controls outlive the window; their destruction stops what still runs.
    activex::TCDReader acd;
    activex::TMP3Encoder enc;
    activex::TMP3Decoder mp3;
    sorvexex::form_main form(acd, enc, mp3);
    if (QScreen* screen = QGuiApplication::primaryScreen())
      form.move(screen->availableGeometry().center() - form.rect().center());
    form.show();
    rc = QApplication::exec();
  }
  return rc;
}
