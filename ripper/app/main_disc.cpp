// The drive list and the disc in the drive. The table of contents fills the track list;
// the cdplayer.ini entry, the CDDB lookup, the CD watcher's events and the disk-space
// line come here. The rows, the estimate and the names are computed in disc.h.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/cdda/msf.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/userinterface.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/config.h"
#include "ripper/app/disc.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/app/utils.h"
#include "ripper/app/versinfo.h"
#include "ripper/cd/cddb.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/cdreader.h"
#include "ripper/cd/discid.h"

namespace {

constexpr int kAudioImage = 13;  // the row icons' indexes in the original image list
constexpr int kDataImage = 14;

void SetLit(QLabel* Label, bool Lit) {
  // Aqua lit, teal dimmed.
  Label->setStyleSheet(Lit ? "color: #00ffff;" : "color: #008080;");
  Label->setProperty("lit", Lit);
}

}  // namespace

void TFMain::WireDisc() {
  connect(cbCD_Drive, &QComboBox::activated, this, [this] { cbCD_DriveChange(); });
  connect(Refresh1, &QAction::triggered, this, [this] { Refresh1Click(); });
  connect(tbCDDB, &QToolButton::clicked, this, [this] { tbCDDBClick(); });
  connect(xlvTracks, &QTreeWidget::itemChanged, this, [this] { UpdateEstimate(); });
  MMCDInfo1->OnTimer = [this](TObject*) { MMCDInfo1Timer(); };
  MMCDInfo1->OnDoorOpen = [this](TObject*) { MMCDInfo1DoorOpen(); };
  MMCDInfo1->OnDoorClose = [this](TObject*) { MMCDInfo1DoorClose(); };
  MMCDDB1->SetConnectTimeOut(30000);
  MMCDDB1->SetRevision("1.0");
  MMCDDB1->SetPort(8880);
  MMCDDB1->SetUseFirstMatch(false);
  if (MMCDReader1) MMCDDB1->SetCDReader(MMCDReader1);
  MMCDDB1->OnState = [this](TObject*, const std::string& Text) { MMCDDB1State(Text); };
  MMCDDB1->OnError = [this](TObject*, const std::string& Text, bool& Handled) {
    MMCDDB1Error(Text, Handled);
  };
  MMCDDB1->OnSelectMatch = [this](TObject*, TMMCDDBMatches& Matches, int& Match) {
    std::vector<std::string> lines;
    for (int i = 0; i < Matches.Count(); ++i) lines.push_back(disc::MatchLine(Matches.GetMatch(i)));
    MMCDDB1SelectMatch(lines, Match);
  };
  SetLit(lblOpen, false);
  SetLit(lblTrack, true);
}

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

void TFMain::cbCD_DriveChange() {
  SelectDrive();
  xlvTracks->clear();
  UpdateEstimate();
}

void TFMain::Refresh1Click() {
  xlvTracks->clear();
  UpdateEstimate();
}

void TFMain::OnNewDisc() {
  if (!MMCDReader1 || cbCD_Drive->currentIndex() < 0) return;
  if (!MMCDReader1->ReadTOC() || MMCDReader1->TrackList().GetCount() == 0) return;
  LoadTrackList();
  ShowExampleName();
  eArtist->setText("Unknown");
  eAlbum->setText("Unknown");
  if (!ReadCDPlayerIni() && FAutoQuery) {
    if (FShowing) {
      // The show event comes before the window is on screen: the lookup waits for the
      // server once the window is up.
      QTimer::singleShot(0, this, [this] { QueryCDDB(); });
    } else {
      QueryCDDB();
    }
  }
}

void TFMain::LoadTrackList() {
  const QString drive = cbCD_Drive->currentText().left(1);
  AddStatus("Loading Track Data for Drive:" + drive.toStdString() + ":...");
  xlvTracks->setUpdatesEnabled(false);
  const bool blocked = xlvTracks->blockSignals(true);
  xlvTracks->clear();
  if (MMCDReader1 && MMCDReader1->ReadTOC()) {
    TMMCDTrackList& toc = MMCDReader1->TrackList();
    const QIcon audio = style()->standardIcon(QStyle::SP_MediaVolume);
    const QIcon data = style()->standardIcon(QStyle::SP_DriveCDIcon);
    for (int32_t i = 0; i < toc.GetCount(); ++i) {
      TMMCDTrack t;
      if (!toc.GetTrack(i, t)) continue;
      const disc::TTrackRow r = disc::MakeTrackRow(i, t.Length, t.Kind == 1);
      auto* row = new QTreeWidgetItem(
          {QString::fromStdString(r.Caption), QString::fromStdString(r.Number),
           QString::fromStdString(r.Length), QString::fromStdString(r.Size), ""});
      row->setFlags(row->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Unchecked);
      row->setData(0, Qt::UserRole, r.Audio ? kAudioImage : kDataImage);
      row->setIcon(0, r.Audio ? audio : data);
      row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      xlvTracks->addTopLevelItem(row);
    }
  }
  xlvTracks->blockSignals(blocked);
  xlvTracks->setUpdatesEnabled(true);
  AppendStatus("Done");
  UpdateEstimate();
}

std::string TFMain::CDPlayerIniFile() const {
  return IncludeTrailingPathDelimiter(GetWindowsDir()) + "cdplayer.ini";
}

bool TFMain::ReadCDPlayerIni() {
  if (!MMCDReader1) return false;
  const std::string section = CDPlayerSectionName(MMCDReader1->GetPlayerDiscID());
  disc::TIniNames names;
  if (!disc::ReadCDPlayerNames(CDPlayerIniFile(), section, xlvTracks->topLevelItemCount(), names))
    return false;
  eArtist->setText(QString::fromStdString(names.Artist));
  eAlbum->setText(QString::fromStdString(names.Album));
  for (const auto& [row, caption] : names.Captions)
    if (QTreeWidgetItem* item = xlvTracks->topLevelItem(row))
      item->setText(0, QString::fromStdString(caption));
  MapCDDBGenre(names.Genre);
  return true;
}

bool TFMain::WriteCDPlayerIni() {
  if (!MMCDReader1) return false;
  const std::string section = CDPlayerSectionName(MMCDReader1->GetPlayerDiscID());
  try {
    TIniFile ini(CDPlayerIniFile());
    ini.WriteSection(section, disc::CDPlayerIniValues(MMCDDB1->Artist(), MMCDDB1->DTitle(),
                                                      MMCDDB1->Tracks(), MMCDDB1->Category()));
  } catch (const Exception& E) {
    AddStatus("Unable to write cdplayer.ini: " + E.Message());
    return false;
  }
  return true;
}

bool TFMain::SetupCDDBIdentity() { return ::SetupCDDBIdentity(*MMCDDB1); }

void TFMain::tbCDDBClick() { QueryCDDB(); }

void TFMain::QueryCDDB() {
  // The client waits in nested loops: a click or a watcher tick during a lookup must not
  // start another one.
  if (MMCDDB1->Busy()) return;
  TQuillet_Reg reg;
  LoadSettings(reg);
  bool identified = false;
  // The address asked for may fail to be stored: the box, and no lookup.
  if (!SettingsOperation([&] { identified = SetupCDDBIdentity(); })) return;
  if (!identified) {
    AddStatus("CDDB> Lookup cancelled: no e-mail address.");
    return;
  }
  const bool watching = MMCDInfo1->Enabled();
  MMCDInfo1->SetEnabled(false);
  tbCDDB->setEnabled(false);
  std::string motd;
  if (reg.CDDB_Show_Welcome) {
    try {
      motd = MMCDDB1->GetMotd();
    } catch (const Exception&) {
      motd = "Error";
    }
  }
  try {
    MMCDDB1->LookupDisc();
  } catch (const Exception&) {
    // The client's error event has logged it.
  }
  tbCDDB->setEnabled(!Busy());
  MMCDInfo1->SetEnabled(watching);
  // Without a record the names stay as they were, and so does the disc's stored entry.
  if (MMCDDB1->HasRecord()) {
    // A record's escapes can put line breaks into the artist: blanks in a one-line edit.
    const std::string artist = ProperCase(disc::IniValue(MMCDDB1->Artist()));
    eArtist->setText(QString::fromStdString(artist.empty() ? "UNKNOWN" : artist));
    eAlbum->setText(QString::fromStdString(ProperCase(disc::SplitAlbumTitle(MMCDDB1->DTitle()))));
    MapCDDBGenre(MMCDDB1->Category());
    const bool blocked = xlvTracks->blockSignals(true);
    const std::vector<std::string>& tracks = MMCDDB1->Tracks();
    for (size_t i = 0; i < tracks.size(); ++i)
      if (QTreeWidgetItem* item = xlvTracks->topLevelItem(static_cast<int>(i)))
        item->setText(0, QString::fromStdString(ProperCase(CleanName(tracks[i]))));
    xlvTracks->blockSignals(blocked);
    UpdateEstimate();
    WriteCDPlayerIni();
  }
  if (reg.CDDB_Show_Welcome && motd != "Error") ui::ShowMessage(motd);
}

void TFMain::MapCDDBGenre(const std::string& Category) {
  const std::string genre = disc::GenreForCategory(Category);
  const int at = genre.empty()
                     ? -1
                     : cbTag_Genre->findText(QString::fromStdString(genre), Qt::MatchFixedString);
  cbTag_Genre->setCurrentIndex(at);
}

void TFMain::MMCDDB1SelectMatch(const std::vector<std::string>& Lines, int& Match) {
  Match = ui::UserInterface().Choose(
      "CDDB Fuzzy Match", "No exact match was found. Please select one of the following.", Lines);
  if (Match < 0 || Match >= static_cast<int>(Lines.size())) Match = -1;
}

void TFMain::MMCDDB1State(const std::string& Text) { AddStatus("CDDB> " + Text); }

void TFMain::MMCDDB1Error(const std::string& Text, bool& Handled) {
  AddStatus("CDDB> Error! " + Text);
  Handled = true;
}

void TFMain::MMCDInfo1Timer() {
  // The watcher's own player tells the door and the disc; the reader reads the disc.
  TMMCDInfoPlayer* player = MMCDInfo1->Player();
  if (!MMCDInfo1->Enabled() || !isVisible()) return;
  if (!player || !MMCDReader1 || !player->DeviceOpen()) {
    // No drive to watch: open the chosen one if there is one, and let the CD panel's bars
    // show the sound card. Neither says anything twice a second when it fails.
    if (MMCDReader1 && MMCDReader1->GetDeviceID() < 0 && cbCD_Drive->currentIndex() >= 0) {
      try {
        SelectDrive();
      } catch (const Exception&) {
      }
    }
    StartMonitor(true);
    return;
  }
  if (MMCDInfo1->DoorIsOpen()) return;
  try {
    if (MMCDReader1->GetStatus() == 2) UpdatePlayDisplay();
    TCDToc toc;
    if (FCDDetect && xlvTracks->topLevelItemCount() == 0 && !MMCDDB1->Busy() &&
        player->ReadTOC(toc) && !toc.empty())
      OnNewDisc();
  } catch (const Exception& E) {
    ui::MessageDlg(E.Message(), ui::TMsgDlgType::mtError);
  }
}

void TFMain::MMCDInfo1DoorOpen() {
  if (xlvTracks->topLevelItemCount() > 0) {
    xlvTracks->clear();
    eArtist->setText("Unknown");
    eAlbum->setText("Unknown");
    CloseDrive();
    UpdateEstimate();
  }
  SetLit(lblOpen, true);
  SetLit(lblTrack, false);
}

void TFMain::MMCDInfo1DoorClose() {
  SetLit(lblOpen, false);
  SetLit(lblTrack, true);
  // The door-open handler closed the device: open it again, so the next tick can read
  // the new disc.
  if (MMCDReader1 && MMCDReader1->GetDeviceID() >= 0) {
    try {
      MMCDReader1->OpenDevice();
    } catch (const Exception&) {
      // No disc yet; a later door event tries again.
    }
  }
}

void TFMain::UpdateEstimate() {
  std::vector<std::string> sizes;
  for (int i = 0; i < xlvTracks->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = xlvTracks->topLevelItem(i);
    if (row->checkState(0) == Qt::Checked) sizes.push_back(row->text(3).toStdString());
  }
  StatusBarTag = disc::EstimateThousandths(sizes);
  ShowDiskSpace();
  ShowExampleName();
}

void TFMain::ShowDiskSpace() {
  const disc::TDiskSpaceLine line =
      disc::DiskSpaceLine(disc::FreeMegabytes(eOutput_Path->text().toStdString()), StatusBarTag);
  StatusPanels[0]->setText(
      QString("%1 v%2").arg(kAppTitle, QString::fromStdString(GetOwnFileVersion())));
  StatusPanels[1]->setText(QString::fromStdString(line.Text));
  QFont f = StatusBar1->font();
  f.setBold(line.Short);
  StatusBar1->setFont(f);
  for (QLabel* p : StatusPanels) p->setFont(f);
}

void TFMain::SelectAll1Click() {
  const bool blocked = xlvTracks->blockSignals(true);
  for (int i = 0; i < xlvTracks->topLevelItemCount(); ++i)
    xlvTracks->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  for (int i = 0; i < xlvTracks->topLevelItemCount(); ++i)
    xlvTracks->topLevelItem(i)->setCheckState(0, Qt::Checked);
  xlvTracks->blockSignals(blocked);
  UpdateEstimate();
}
