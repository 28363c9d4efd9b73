// Rips one track of a CD image through CD reader -> trigger -> wave file, for
// bench/compare:
//   bench_cdrip image.cue track out.wav [normal|burst|sync]
// The image's folder becomes the drive list; the block count and the buffer are the
// main window's (26 sectors, 35280 bytes).
#include <stdlib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <string>

#include "platform/rtl/sysutils.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "ripper/cd/cdreader.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s image.cue track out.wav [normal|burst|sync]\n", argv[0]);
    return 2;
  }
  const std::string cue = argv[1];
  setenv("CDDA_IMAGE_PATH", cue.c_str(), 1);
  QCoreApplication app(argc, argv);
  const int track = std::atoi(argv[2]);
  const std::string mode = argc > 4 ? argv[4] : "burst";
  // A new file each time, as a rip writes one: truncating last run's file in place
  // costs more than the rip itself.
  std::remove(argv[3]);
  int rc = 0;
  try {
    TMMCDReader* reader = new TMMCDReader;
    int32_t id = -1;
    for (int32_t i = 0; i < reader->DeviceList().Count(); ++i)
      if (reader->DeviceList().GetDevice(i)->Name.rfind("Image ", 0) == 0) id = i;
    if (id < 0) throw Exception("no image drive");
    reader->SetDeviceID(id);
    if (!reader->ReadTOC()) throw Exception("no table of contents");
    TMMCDTrack t;
    if (!reader->TrackList().GetTrack(track - 1, t)) throw Exception("no such track");
    reader->SetCopyMode(mode == "sync" ? cmSync : mode == "normal" ? cmNormal : cmBurst);
    reader->SetBlockCount(26);
    reader->SetCopyRange(t.Start, t.Length);
    TMMTrigger trigger;
    TMMWaveFile file;
    file.Wave()->SetFileMustExist(false);
    file.Wave()->SetFileName(argv[3]);
    reader->SetOutput(&trigger);
    trigger.SetOutput(&file);
    trigger.SetBufferSize(35280);
    bool closed = false;
    QEventLoop loop;
    trigger.OnStop = [&](TObject*) { trigger.Close(); };
    trigger.OnClose = [&](TObject*) {
      closed = true;
      loop.quit();
    };
    trigger.Start();
    if (!closed) loop.exec();
    reader->SetOutput(nullptr);
    reader->Free();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = 1;
  }
  return rc;
}
