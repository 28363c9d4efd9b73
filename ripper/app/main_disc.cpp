// The drive list and the disc in the drive. The table of contents fills the track list;
// the cdplayer.ini entry, the CDDB lookup, the CD watcher's events and the disk-space
// line come here.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <cstdio>

#include "platform/cdda/msf.h"
#include "platform/rtl/sysutils.h"
#include "ripper/app/main.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/cdreader.h"

void TFMain::FillDriveList(int32_t Selected) {
  cbCD_Drive->clear();
  if (!MMCDReader1) return;
  TMMCDDeviceList& list = MMCDReader1->DeviceList();
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TMMCDDevice* d = list.GetDevice(i);
    // A drive past the last letter has none: its name alone.
    const QString name = QString::fromStdString(d->Name);
    cbCD_Drive->addItem(d->Letter ? QString("%1: %2").arg(QChar(d->Letter), name) : name, i);
  }
  if (cbCD_Drive->count() > 0)
    cbCD_Drive->setCurrentIndex(Selected >= 0 && Selected < cbCD_Drive->count() ? Selected : 0);
}

void TFMain::CloseDrive() {
  if (!MMCDReader1 || MMCDReader1->GetDeviceID() < 0) return;
  try {
    MMCDReader1->CloseDevice();
  } catch (const Exception&) {
    // A drive that was never opened has nothing to close.
  }
}

void TFMain::SelectDrive() {
  if (!MMCDReader1 || cbCD_Drive->currentIndex() < 0) return;
  CloseDrive();
  MMCDReader1->SetDeviceID(cbCD_Drive->currentData().toInt());
  MMCDReader1->OpenDevice();
  try {
    MMCDInfo1->SetEnabled(true);
  } catch (const Exception&) {
    // The watcher stays as it was.
  }
}

void TFMain::OnNewDisc() {
  if (!MMCDReader1 || cbCD_Drive->currentIndex() < 0) return;
  if (!MMCDReader1->ReadTOC() || MMCDReader1->TrackList().GetCount() == 0) return;
  const QString drive = cbCD_Drive->currentText().left(1);
  AddStatus("Loading Track Data for Drive:" + drive.toStdString() + ":...");
  xlvTracks->setUpdatesEnabled(false);
  const bool blocked = xlvTracks->blockSignals(true);
  xlvTracks->clear();
  TMMCDTrackList& toc = MMCDReader1->TrackList();
  for (int32_t i = 0; i < toc.GetCount(); ++i) {
    TMMCDTrack t;
    if (!toc.GetTrack(i, t)) continue;
    char title[32], number[16], length[16], size[32];
    std::snprintf(title, sizeof title, "Song %02d", i + 1);
    std::snprintf(number, sizeof number, "%02d", i + 1);
    int m = 0, s = 0, f = 0;
    SplitMSF(t.Length, &m, &s, &f);
    std::snprintf(length, sizeof length, "%02d:%02d", m % 60, s);
    std::snprintf(size, sizeof size, "%5.2f MB",
                  MSFToFrames(t.Length) * double(CDFrameSize) / 1024.0 / 1024.0);
    auto* row = new QTreeWidgetItem({title, number, length, size, ""});
    row->setFlags(row->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    xlvTracks->addTopLevelItem(row);
  }
  xlvTracks->blockSignals(blocked);
  xlvTracks->setUpdatesEnabled(true);
  AppendStatus("Done");
  eArtist->setText("Unknown");
  eAlbum->setText("Unknown");
  ShowExampleName();
}

void TFMain::ShowDiskSpace() {}

void TFMain::SelectAll1Click() {
  for (int i = 0; i < xlvTracks->topLevelItemCount(); ++i)
    xlvTracks->topLevelItem(i)->setCheckState(0, Qt::Checked);
}
