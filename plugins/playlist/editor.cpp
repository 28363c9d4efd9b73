/*
 * Shows the playlist in a modal dialog where the user can fill, reorder and save it or pass it to
 * a player. Menu entries, buttons and check boxes all end in Command, which picks the action by a
 * numeric id. The entries live outside the dialog, in PlaylistTable; code that changes the table
 * then calls Refresh, which rebuilds the visible list and the total from it. RunPlaylistEditor is
 * the way in: it empties the table, reads the stored keys, runs the dialog and calls WriteLastPath
 * once the dialog is gone.
 */
#include "plugins/playlist/editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "platform/ui/userinterface.h"
#include "plugins/playlist/player.h"
#include "plugins/playlist/playlist.h"
#include "plugins/playlist/vellorini.h"

namespace playlist {

namespace {

// Controls and menu commands share one range of numbers because Command switches on both, so a new
// id must differ from all the others. Written in decimal, the ids also serve as object names.
enum : int {
  idOK = 1,
  idCancel = 2,
  idIncludeDrive = 1000,
  idRioFeeding = 1001,
  idSort = 1002,
  idNoPath = 1003,
  idRioInfo = 1005,
  idRioInit = 1006,
  idTotal = 1007,
  idList = 1019,
  idUp = 1020,
  idDown = 1021,
  idDelete = 1022,
  idInclSubdirs = 1028,
  cmNew = 40001,
  cmLoad = 40002,
  cmSave = 40003,
  cmInsertMPx = 40004,
  cmInsertMPxDir = 40005,
  cmExit = 40006,
  cmInsertRA = 40007,
  cmInsertRADir = 40008,
  cmAbout = 40009,
  cmOptions = 40010,
};

// The order is fixed by the tip numbers passed in the constructor, which count from 1: a text put
// in the middle would shift the tips of the controls after it.
const char* const kToolTips[] = {
    "Move track one position down",
    "Move one track up",
    "Delete track from playlist",
    "Search subdirectories when inserting files from directory",
    "Include drive information when saving playlist",
    "No path path information is included when saving the filename(s)",
    "Sort the playlist alphabethical",
    "Feed the RIO with the playlist",
    "Show availabale tracks on RIO",
    "Delete all tracks on RIO",
};

// The icon follows from the buttons: a plain OK box gets the error icon, any other set the
// question icon. A caller that asks something must therefore pass its buttons.
ui::TButton Box(HWND Owner, const std::string& Caption, const std::string& Text,
                uint32_t Buttons = ui::btOK) {
  ui::TMessageBox b;
  b.Caption = Caption;
  b.Text = Text;
  b.Buttons = Buttons;
  b.Icon = Buttons == ui::btOK ? ui::TIcon::Error : ui::TIcon::Question;
  b.Owner = Owner;
  return ui::UserInterface().MessageBox(b);
}

QString Text(const std::string& Bytes) { return QString::fromUtf8(Bytes.data(), Bytes.size()); }
std::string Bytes(const QString& Text) { return Text.toUtf8().toStdString(); }

// Keeps the separator: "/music/a.mp3" gives "/music/", and a name without any separator gives an
// empty string.
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

}  // namespace

// Id 1 is the first text; a number outside 1 to 10 gives an empty string, not a null pointer.
const char* ToolTipText(int Id) { return Id >= 1 && Id <= 10 ? kToolTips[Id - 1] : ""; }

// HostValue is only kept here, to be handed on with each CallPlayer.
TPlaylistEditor::TPlaylistEditor(intptr_t HostValue, QWidget* Parent)
    : QDialog(Parent), FHostValue(HostValue), FWindow(std::make_unique<TDialogWindow>()) {
  FWindow->SetWidget(this);
  setObjectName("104");
  setWindowTitle("Playlisteditor - for everyone who still carries a playlist around");
  setAcceptDrops(true);

  auto* menuBar = new QMenuBar(this);
  menuBar->setObjectName("105");
  // Id is captured by value because the connection outlives this call; the inner lambda can't
  // refer to the parameter.
  auto addAction = [this](QMenu* Menu, int Id, const char* Caption) {
    QAction* a = Menu->addAction(Caption);
    a->setObjectName(QString::number(Id));
    connect(a, &QAction::triggered, this, [this, Id] { Command(Id); });
  };
  QMenu* file = menuBar->addMenu("&File");
  addAction(file, cmNew, "&New");
  addAction(file, cmLoad, "&Load playlist");
  addAction(file, cmSave, "&Save playlist");
  file->addSeparator();
  addAction(file, cmInsertMPx, "&Insert MPx file");
  addAction(file, cmInsertMPxDir, "Insert MPx files from &directory");
  addAction(file, cmInsertRA, "Insert &RA file");
  addAction(file, cmInsertRADir, "Insert RA &files from directory");
  file->addSeparator();
  addAction(file, cmOptions, "&Options");
  file->addSeparator();
  addAction(file, cmExit, "&Exit");
  QMenu* help = menuBar->addMenu("&Help");
  addAction(help, cmAbout, "&About");

  auto button = [this](int Id, const char* Caption, int Tip) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(QString::number(Id));
    // Tip 0 means no tooltip, as for OK and Cancel.
    if (Tip) b->setToolTip(ToolTipText(Tip));
    connect(b, &QPushButton::clicked, this, [this, Id] { Command(Id); });
    return b;
  };
  auto check = [this](int Id, const char* Caption, int Tip, bool On) {
    auto* c = new QCheckBox(Caption, this);
    c->setObjectName(QString::number(Id));
    c->setToolTip(ToolTipText(Tip));
    // The state is set before the signal is connected. The other way round, a box that starts
    // checked would run Command while the member for it, assigned from this lambda's result,
    // doesn't point to the box yet.
    c->setChecked(On);
    connect(c, &QCheckBox::toggled, this, [this, Id] { Command(Id); });
    return c;
  };

  FList = new QListWidget(this);
  FList->setObjectName(QString::number(idList));
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The list refuses drops so that they reach the dialog, whose dropEvent adds the files to the
  // table and not just to the view.
  FList->setAcceptDrops(false);
  FList->setMinimumSize(300, 260);

  // "down" comes first in the tooltip table, so up takes tip 2 and down tip 1.
  QPushButton* up = button(idUp, "&up", 2);
  up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  QPushButton* down = button(idDown, "&down", 1);
  down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  QPushButton* del = button(idDelete, "&delete", 3);
  del->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  QPushButton* sort = button(idSort, "Sort", 7);

  const TOptions& opt = Options();
  FInclSubdirs = check(idInclSubdirs, "Incl. subdirs when inserting directory", 4, opt.InclSubdirs);
  FIncludeDrive = check(idIncludeDrive, "Include drive information", 5, opt.IncludeDrive);
  FNoPath = check(idNoPath, "No path information when saving", 6, opt.NoPathOnSave);

  QPushButton* rioInit = button(idRioInit, "RIO init", 10);
  QPushButton* rioInfo = button(idRioInfo, "RIO info", 9);
  QPushButton* rioFeed = button(idRioFeeding, "RIO feeding", 8);
  QPushButton* ok = button(idOK, "OK", 0);
  QPushButton* cancel = button(idCancel, "Cancel", 0);
  ok->setDefault(true);

  auto* totalCaption = new QLabel("Total size:", this);
  FTotal = new QLabel(this);
  FTotal->setObjectName(QString::number(idTotal));
  // Plain text keeps Qt from reading the text as markup.
  FTotal->setTextFormat(Qt::PlainText);

  auto* side = new QVBoxLayout;
  side->addWidget(up);
  side->addWidget(down);
  side->addWidget(del);
  side->addWidget(sort);
  side->addStretch();
  side->addWidget(rioInit);
  side->addWidget(rioInfo);
  side->addWidget(rioFeed);

  auto* top = new QHBoxLayout;
  top->addWidget(FList, 1);
  top->addLayout(side);

  auto* total = new QHBoxLayout;
  total->addWidget(totalCaption);
  total->addWidget(FTotal);
  total->addStretch();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addLayout(top);
  layout->addLayout(total);
  layout->addWidget(FInclSubdirs);
  layout->addWidget(FIncludeDrive);
  layout->addWidget(FNoPath);
  layout->addLayout(buttons);

  SetOwner(Handle());
  // Selects no row, but fills the list from the table and sets the total.
  Refresh(-1);
}

// Takes back the handle given to SetOwner in the constructor, so that it doesn't stay set after
// the window is gone.
TPlaylistEditor::~TPlaylistEditor() { SetOwner(0); }

void TPlaylistEditor::ShowTotal() { FTotal->setText(Text(TotalText())); }

// Row i of the list is built from PlaylistTable[i], and SelectedRow's result is used as a table
// index on the strength of that. Clearing the list loses the selection, so the caller passes the
// row to select. A row out of range selects nothing: with an empty table EntryCount() - 1 is -1,
// which callers may pass as it is.
void TPlaylistEditor::Refresh(int Row) {
  FList->clear();
  for (int i = 0; i < EntryCount(); ++i) FList->addItem(Text(RowText(PlaylistTable[i].Path)));
  ShowTotal();
  if (Row >= 0 && Row < FList->count()) {
    FList->setCurrentRow(Row, QItemSelectionModel::ClearAndSelect);
    FList->scrollToItem(FList->item(Row));
  }
}

int TPlaylistEditor::SelectedRow() const {
  const QListWidgetItem* item = FList->currentItem();
  // With extended selection the current item can be deselected by Ctrl-click and still be current,
  // so both are tested; -1 means there is no row to act on.
  return item && item->isSelected() ? FList->row(item) : -1;
}

// Keeps one list from mixing MPEG and RealAudio entries. True means that the user has already been
// told, so the caller just returns; a list of neither kind accepts both.
bool TPlaylistEditor::RefusedKind(bool RealAudio) {
  const TListKind kind = ListKind();
  if (RealAudio && kind == TListKind::MPEG) {
    Box(Handle(), "VELLOR Error", "Playlist includes already MPx files");
    return true;
  }
  if (!RealAudio && kind == TListKind::RealAudio) {
    Box(Handle(), "VELLOR Error", "Playlist includes already RA files");
    return true;
  }
  return false;
}

void TPlaylistEditor::Command(int Id) {
  switch (Id) {
    case idOK:
    case idCancel:
    case cmExit:
      // Only the dialog's result differs between the three. The check boxes below write to
      // Options() as soon as they are toggled, so Cancel doesn't take their changes back.
      done(Id == idOK ? QDialog::Accepted : QDialog::Rejected);
      break;
    case idIncludeDrive:
      Options().IncludeDrive = FIncludeDrive->isChecked();
      break;
    case idNoPath:
      Options().NoPathOnSave = FNoPath->isChecked();
      break;
    case idInclSubdirs:
      Options().InclSubdirs = FInclSubdirs->isChecked();
      break;
    case idSort:
      if (EntryCount() == 0) {
        Box(Handle(), "VELLOR Error", "Nothing to do");
        break;
      }
      SortEntries();
      Refresh(-1);
      break;
    case idUp:
    case idDown: {
      const int row = SelectedRow();
      if (row < 0) break;
      // The move returns the entry's new row, and the selection follows it there, so repeated
      // clicks carry the same track along. An unchanged row needs no rebuild.
      const int to = Id == idUp ? MoveUp(row) : MoveDown(row);
      if (to != row) Refresh(to);
      break;
    }
    case idDelete: {
      const int row = SelectedRow();
      if (EntryCount() == 0 || row < 0) break;
      // The table is changed first; the row that DeleteEntry returns is then selected in the
      // rebuilt list.
      Refresh(DeleteEntry(row));
      break;
    }
    case cmNew:
      // An empty list is dropped without a question, since && stops before the box.
      if (EntryCount() > 0 &&
          Box(Handle(), "VELLOR", "Do you really want to remove the current list?",
              ui::btYes | ui::btNo) == ui::btYes) {
        ClearTable();
        Refresh(-1);
      }
      break;
    case cmLoad:
      LoadPlaylist();
      break;
    case cmSave:
      SavePlaylist();
      break;
    case cmInsertMPx:
    case cmInsertRA:
      InsertFiles(Id == cmInsertRA);
      break;
    case cmInsertMPxDir:
    case cmInsertRADir:
      InsertDirectory(Id == cmInsertRADir);
      break;
    case idRioFeeding:
      // Empty and RealAudio lists end in a box, so the player is called only for a list with
      // entries of another kind.
      if (EntryCount() == 0) {
        Box(Handle(), "VELLOR", "Nothing to do");
      } else if (ListKind() == TListKind::RealAudio) {
        Box(Handle(), "VELLOR Error", "Realaudio files can't be handled by the RIO");
      } else {
        CallPlayer(this, Handle(), FHostValue, RioFeed);
      }
      break;
    case idRioInfo:
      CallPlayer(this, Handle(), FHostValue, RioInfo);
      break;
    case idRioInit:
      if (Box(Handle(), "VELLOR Error", "Do you really want to erase all tracks?",
              ui::btYes | ui::btNo) == ui::btYes)
        CallPlayer(this, Handle(), FHostValue, RioErase);
      break;
    case cmAbout: {
      TAboutBox about(this);
      about.exec();
      break;
    }
    case cmOptions: {
      TRioOptions options(this);
      options.exec();
      break;
    }
    default:
      break;
  }
}

void TPlaylistEditor::LoadPlaylist() {
  std::vector<std::string> files;
  if (!ui::UserInterface().ChooseOpenFiles(
          "Load playlist", EditorKeys().LastPath,
          {{"Winamp Playlist", {"*.m3u"}}, {"Realaudio Playlist", {"*.ram"}}}, true, files))
    return;
  for (const std::string& f : files) load_playlist(f);  // several: each in order
  // Selects and scrolls to the last entry once all the chosen playlists have been loaded, with one
  // rebuild for the lot.
  Refresh(EntryCount() - 1);
}

void TPlaylistEditor::SavePlaylist() {
  if (EntryCount() == 0) {
    Box(Handle(), "VELLOR", "Nothing to do");
    return;
  }
  const bool ram = ListKind() == TListKind::RealAudio;
  // A copy, so the dialog's choice doesn't change the stored LastPath.
  std::string file = EditorKeys().LastPath;
  const std::vector<ui::TFileFilter> filters = {
      ram ? ui::TFileFilter{"Realaudio Playlist", {"*.ram"}}
          : ui::TFileFilter{"Winamp Playlist", {"*.m3u"}}};
  if (!ui::UserInterface().ChooseSaveFile("Save playlist", filters, file) || file.empty()) return;
  const char* ext = ram ? ".ram" : ".m3u";
  // "list" becomes "list.m3u", while "list.m3u" stays as it is.
  if (file.find(ext) == std::string::npos) file += ext;
  save_playlist(file, ram ? TPlaylistFormat::RAM : TPlaylistFormat::M3U);
}

void TPlaylistEditor::InsertFiles(bool RealAudio) {
  // Asked before the file dialog, so that nobody picks files which would then be refused.
  if (RefusedKind(RealAudio)) return;
  const std::vector<ui::TFileFilter> filters =
      RealAudio
          ? std::vector<ui::TFileFilter>{{"RA", {"*.ra"}}}
          : std::vector<ui::TFileFilter>{
                {"MP3", {"*.mp3"}}, {"MPG", {"*.mpg"}}, {"MP2", {"*.mp2"}}, {"MPA", {"*.mpa"}}};
  std::vector<std::string> files;
  if (!ui::UserInterface().ChooseOpenFiles(RealAudio ? "Insert RA file" : "Insert MPx file",
                                           EditorKeys().LastPath, filters, true, files))
    return;
  for (const std::string& f : files) {
    // Stored before the file is added, so the folder is remembered even when the add fails. A
    // failure ends the loop, but the Refresh below still runs and shows what the table holds by
    // then.
    EditorKeys().LastPath = FolderOf(f);
    if (!add_playlist_file(f)) break;
  }
  Refresh(EntryCount() - 1);
}

void TPlaylistEditor::InsertDirectory(bool RealAudio) {
  if (RefusedKind(RealAudio)) return;
  std::string folder = EditorKeys().LastPath;
  if (!ui::UserInterface().ChooseFolder(RealAudio ? "Choose a directory which includes RA files"
                                                  : "Choose a directory which includes MPx files",
                                        folder) ||
      folder.empty())
    return;
  add_directory_files(folder, RealAudio ? TListKind::RealAudio : TListKind::MPEG);
  Refresh(EntryCount() - 1);
}

// URLs of any scheme are let in here; dropEvent keeps just the local files, so a dropped web link
// adds nothing to its list of names.
void TPlaylistEditor::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TPlaylistEditor::dragMoveEvent(QDragMoveEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TPlaylistEditor::dropEvent(QDropEvent* Event) {
  std::vector<std::string> files;
  for (const QUrl& url : Event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(Bytes(url.toLocalFile()));
  Event->acceptProposedAction();
  add_dropped_files(files);
  Refresh(EntryCount() - 1);
}

// The table and the keys are set up before the editor is built, because its constructor already
// lists the table and reads Options(). The result is 1 on both paths and doesn't tell OK from
// Cancel.
int32_t RunPlaylistEditor(intptr_t HostValue) {
  ClearTable();
  ReadEditorKeys();
  // The cast gives null both when no application object exists and when it is a QCoreApplication
  // without widget support.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    Box(0, "VELLOR Error", "Couldn't create dialog box");  // no widgets without an application
    return 1;
  }
  {
    // The inner block destroys the editor, and with it resets the owner, before the path is
    // written and a box without an owner may appear.
    TPlaylistEditor editor(HostValue);
    editor.exec();
  }
  if (!WriteLastPath()) Box(0, "VELLOR Error", "Can't write " + VellorIni());
  return 1;
}

}  // namespace playlist
