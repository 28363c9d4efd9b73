// sorvex: rips chosen tracks of an audio CD to MP3 files in three steps.
#include <QApplication>

#include "minirip/sorvex/program.h"
#include "minirip/sorvex/steuer.h"
#include "platform/activex/cdreader.h"
#include "platform/activex/mp3encoder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(sorvex::kProgramName);
  // The status window's timer ends the program once the steps are closed.
  QApplication::setQuitOnLastWindowClosed(false);
  int rc = 0;
  {
    // The controls outlive the windows; their destruction stops what still runs.
    activex::TCDReader acd;
    activex::TMP3Encoder enc;
    sorvex::TProgram program(acd, enc);
    program.Start();
    rc = QApplication::exec();
  }
  return rc;
}
