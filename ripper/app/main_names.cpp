// The main window's naming and tagging of finished files, over the rules of names.h.
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <filesystem>

#include "platform/rtl/sysutils.h"
#include "platform/ui/userinterface.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/app/utils.h"
#include "ripper/cd/mpegaudio.h"

// Turns the form's masks, album, artist and track titles into file names and ID3 tags, and edits
// the titles they come from. The mask rules sit in the names functions; the methods here gather
// the inputs from the widgets when called, so an edit made during a batch affects the files still
// to be named. RenameByMask and WriteID3Tag report a failure in a dialog and return false, leaving
// the caller to decide whether to go on.
std::string TFMain::ExpandMask(const std::string& Mask, int32_t TrackNo, const std::string& Album,
                               const std::string& OutputDir, const std::string& SongTitle,
                               const std::string& Artist) const {
  return names::ExpandMask(Mask, TrackNo, Album, OutputDir, SongTitle, Artist);
}

// Track numbers start at 1 and rows at 0, so track 3 reads row 2. A number outside the list, 0
// included, gives an empty title.
std::string TFMain::SongTitle(int32_t TrackNo) const {
  const int row = TrackNo - 1;
  if (row < 0 || row >= xlvTracks->topLevelItemCount()) return {};
  return xlvTracks->topLevelItem(row)->text(0).toStdString();
}

bool TFMain::RenameByMask(const std::string& File, int32_t TrackNo, const TQuillet_Reg& Settings) {
  const std::string expanded = names::ExpandFileMask(
      eFilename_Mask->text().toStdString(), TrackNo, eAlbum->text().toStdString(),
      Settings.Output.Path, SongTitle(TrackNo), eArtist->text().toStdString());
  // Without an output folder a relative name stays beside the file, never at the root or
  // in the working folder.
  std::string base = Settings.Output.Path;
  // For "rips/a.wav" the base becomes "rips". A bare "a.wav" has no parent folder, so the next
  // line passes "." instead.
  if (base.empty()) base = std::filesystem::path(File).parent_path().string();
  const std::string target = names::TargetPath(expanded, base.empty() ? "." : base);
  std::string error;
  if (FRenamer.Rename(File, target, error)) return true;
  ui::MessageDlg("Unable to rename '" + File + "' to '" + target + "'.", ui::TMsgDlgType::mtError);
  return false;
}

bool TFMain::WriteID3Tag(int32_t TrackNo, const TQuillet_Reg& Settings, const std::string& File) {
  const std::string album = eAlbum->text().toStdString();
  const std::string artist = eArtist->text().toStdString();
  const std::string title = SongTitle(TrackNo);
  // The tag fields are masks too, expanded with the same values as the file name.
  auto expand = [&](const QLineEdit* Mask) {
    return names::ExpandMask(Mask->text().toStdString(), TrackNo, album, Settings.Output.Path,
                             title, artist);
  };
  int32_t result = -1;
  try {
    TMPEGAudio tag;
    tag.SetSearchLimit(5120);
    tag.SetFileName(File);
    tag.Title = expand(eTag_Title);
    tag.SetArtist(expand(eTag_Artist));
    tag.SetAlbum(expand(eTag_Album));
    tag.SetYear(expand(eTag_Year));
    tag.SetComment(expand(eTag_Comment));
    const std::string genre = cbTag_Genre->currentText().toStdString();
    // A genre's name can only be read from the tag once its number is set, so the loop tries
    // numbers in turn and stops with the matching one in place.
    for (int g = 0; g < 80; ++g) {
      tag.SetGenre(static_cast<uint8_t>(g));
      if (tag.GetGenreName() == genre) break;
    }
    tag.SetTrack(static_cast<uint8_t>(TrackNo & 0xFF));
    result = tag.WriteTag();
  } catch (const std::exception&) {
    result = -1;  // a read or write that failed half way is a failed tag all the same
  }
  if (result == 0) return true;
  ui::MessageDlg("Unable to Append ID3 Tag to '" + File + "'.", ui::TMsgDlgType::mtError);
  return false;
}

// Uses the first checked track, or the first row when none is checked. An empty list leaves the
// previous example standing. The folder comes from the form's field, not from the stored settings
// RenameByMask is given.
void TFMain::ShowExampleName() {
  const int rows = xlvTracks->topLevelItemCount();
  if (rows == 0) return;
  int row = 0;
  for (int i = 0; i < rows; ++i)
    if (xlvTracks->topLevelItem(i)->checkState(0) == Qt::Checked) {
      row = i;
      break;
    }
  const std::string out = eOutput_Path->text().toStdString();
  std::string name = names::ExpandFileMask(
      eFilename_Mask->text().toStdString(), row + 1, eAlbum->text().toStdString(), out,
      xlvTracks->topLevelItem(row)->text(0).toStdString(), eArtist->text().toStdString());
  if (!out.empty()) name = names::TargetPath(name, out);
  eFilename_Ex->setText(QString::fromStdString(name));
}

void TFMain::ProperCase1Click() {
  QTreeWidgetItem* item = xlvTracks->currentItem();
  // The current item can remain current after it is deselected, so both are tested.
  if (!item || !item->isSelected()) return;
  item->setText(0, QString::fromStdString(ProperCase(item->text(0).toStdString())));
}

// Changes every title, whether selected, checked or neither.
void TFMain::ProperCaseAll1Click() {
  for (int i = 0; i < xlvTracks->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = xlvTracks->topLevelItem(i);
    item->setText(0, QString::fromStdString(ProperCase(item->text(0).toStdString())));
  }
}

void TFMain::Rename1Click() {
  QTreeWidgetItem* item = xlvTracks->currentItem();
  if (!item || !item->isSelected()) return;
  xlvTracks->editItem(item, 0);
}
