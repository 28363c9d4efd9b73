// The controls of the main window, named and captioned as the form gives them.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/mmlevel.h"
#include "platform/ui/mmmeter.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/main.h"

namespace {

// Builds the main window's whole widget tree in one pass and leaves the pointers in TFMain's
// members, which the rest of the class fills, wires and reads. Small factories give each control
// its parent and object name, and BuildForm calls them from the toolbar down to the status bar.
// Order matters: a menu, layout or page must exist before anything is put into it, and splitter
// panes and stacked pages take their index from the order they are added. Qt's parent ownership
// frees the tree with the window. No signals are connected here; the one piece of behaviour is a
// key filter that opens the drop-down menus.
template <typename T, typename... Args>
T* Make(QWidget* Parent, const char* Name, Args&&... A) {
  // Qt constructors take the parent last, so the extra arguments go in front of it:
  // Make<QLCDNumber>(MMPanel1, "tt", 2) runs QLCDNumber(2, MMPanel1). The parent owns the result,
  // so callers never delete it.
  T* w = new T(std::forward<Args>(A)..., Parent);
  w->setObjectName(Name);
  return w;
}

// The menu creates and owns the action. An empty key sequence, the default, leaves the action
// without a shortcut.
QAction* MakeAction(QMenu* Menu, const char* Name, const char* Caption,
                    const QKeySequence& Key = QKeySequence()) {
  QAction* a = Menu->addAction(QString::fromUtf8(Caption));
  a->setObjectName(Name);
  if (!Key.isEmpty()) a->setShortcut(Key);
  return a;
}

// The hint is used twice, as the tooltip and as the status tip. A status tip is shown as a
// temporary message in the window's status bar, where it covers the ordinary panels until the
// pointer leaves the button.
QToolButton* MakeToolButton(QToolBar* Bar, const char* Name, const char* Caption, const char* Hint,
                            QStyle::StandardPixmap Icon) {
  auto* b = Make<QToolButton>(Bar, Name);
  b->setText(QString::fromUtf8(Caption));
  b->setToolTip(QString::fromUtf8(Hint));
  b->setStatusTip(QString::fromUtf8(Hint));
  b->setIcon(Bar->style()->standardIcon(Icon));
  b->setIconSize(QSize(32, 32));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // A fixed square keeps the buttons equal whatever their captions: with a 32 pixel icon, 28 of
  // the 60 pixels of height are left for the text and the margins, so a caption has room for one
  // line.
  b->setFixedSize(60, 60);
  Bar->addWidget(b);
  return b;
}

// A MaxLength of 0 keeps Qt's own, much larger limit; the path and mask fields use that.
QLineEdit* MakeEdit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* e = Make<QLineEdit>(Parent, Name);
  if (MaxLength > 0) e->setMaxLength(MaxLength);
  e->setAcceptDrops(false);  // drops belong to the window
  return e;
}

// Opens a tool button's drop-down menu from the keyboard, as a combo box opens its list:
// Down, Alt+Down or F4 on the focused button.
class TMenuKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true swallows the key, so the button itself never sees it. Every other event goes on
  // to the base class and reaches the button unchanged.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(Event);
      // Arrow keys can carry the keypad modifier, as those of the numeric pad do. Without the
      // mask, Alt+Down from there would be Alt plus keypad and match neither accepted combination.
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      const bool open =
          (key->key() == Qt::Key_Down && (mods == Qt::NoModifier || mods == Qt::AltModifier)) ||
          (key->key() == Qt::Key_F4 && mods == Qt::NoModifier);
      // The cast gives null for a watched object that is not a tool button, and a button without a
      // menu or a disabled one is passed over too, so the filter can be installed on any object.
      auto* button = qobject_cast<QToolButton*>(Watched);
      if (open && button && button->menu() && button->isEnabled()) {
        // showMenu returns only when the menu has closed, so a chosen action may already have run
        // by the time the filter returns.
        button->showMenu();
        return true;
      }
    }
    return QObject::eventFilter(Watched, Event);
  }
};

// Plain text format shows the text literally, so a string with angle brackets is not taken for
// markup.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Text) {
  auto* l = Make<QLabel>(Parent, Name, QString::fromUtf8(Text));
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

// Call it once, before WireProgress: that method connects and hands on the pointers set here.
void TFMain::BuildForm() {
  setObjectName("FMain");
  setWindowTitle(QString("%1 - %2 (%3)").arg(kMakerName, kAppTitle, kHomePage));
  resize(628, 487);
  setMinimumSize(625, 480);
  // The font set on the window is inherited by the controls made below, so they need no font of
  // their own; only the status panels change it, to bold.
  QFont f = font();
  f.setPointSize(8);
  setFont(f);

  // Top dock and its toolbar.
  MainToolbar = new QToolBar("Controls", this);
  MainToolbar->setObjectName("MainToolbar");
  // The toolbar can be neither dragged nor floated, and the next lines also close the ways to hide
  // it: its toggle action is disabled, and a right click is not passed on to the main window,
  // whose own menu would list the toolbars.
  MainToolbar->setMovable(false);
  MainToolbar->setFloatable(false);
  MainToolbar->toggleViewAction()->setEnabled(false);
  MainToolbar->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, MainToolbar);

  tbQuillet = MakeToolButton(MainToolbar, "tbQuillet", "&Quillet!",
                             "Quill the selected tracks from CD.", QStyle::SP_MediaPlay);
  // The window is the menu's parent because setMenu does not take ownership. The same holds for
  // pmLaunch and pmHelp.
  pmQuillet = Make<QMenu>(this, "pmQuillet");
  Refresh1 = MakeAction(pmQuillet, "Refresh1", "Refresh");
  tbQuillet->setMenu(pmQuillet);
  // This mode splits the button: its face emits clicked, and only the arrow beside it opens the
  // menu. Both parts therefore need a handler of their own.
  tbQuillet->setPopupMode(QToolButton::MenuButtonPopup);
  tbCDDB = MakeToolButton(MainToolbar, "tbCDDB", "&CDDB",
                          "Pull CD information from the internet database, CDDB.",
                          QStyle::SP_DriveNetIcon);
  tbOptions =
      MakeToolButton(MainToolbar, "tbOptions", "&Options", "Set options for MP3 Quillet! Digital",
                     QStyle::SP_FileDialogDetailedView);
  tbLaunch = MakeToolButton(MainToolbar, "tbLaunch", "Launch", "Launch off Helper Applications",
                            QStyle::SP_ComputerIcon);
  pmLaunch = Make<QMenu>(this, "pmLaunch");
  CDPlayer2 = MakeAction(pmLaunch, "CDPlayer2", "&CD Player");
  VolumeControl1 = MakeAction(pmLaunch, "VolumeControl1", "&Volume Control");
  MP3Player1 = MakeAction(pmLaunch, "MP3Player1", "MP3 Player");
  tbLaunch->setMenu(pmLaunch);
  tbLaunch->setPopupMode(QToolButton::MenuButtonPopup);
  tbHelp = MakeToolButton(MainToolbar, "tbHelp", "Help", "About MP3 Quillet! Digital",
                          QStyle::SP_DialogHelpButton);
  pmHelp = Make<QMenu>(this, "pmHelp");
  GettingStarted2 = MakeAction(pmHelp, "GettingStarted2", "&Getting Started");
  Troubleshooting2 = MakeAction(pmHelp, "Troubleshooting2", "&Trouble-shooting");
  BugReport1 = MakeAction(pmHelp, "BugReport1", "&Bug Report");
  OnlineSupportForum2 = MakeAction(pmHelp, "OnlineSupportForum2", "&Online Support Forum");
  pmHelp->addSeparator();
  About2 = MakeAction(pmHelp, "About2", "&About");
  TipoftheDay2 = MakeAction(pmHelp, "TipoftheDay2", "T&ip of the Day");
  tbHelp->setMenu(pmHelp);
  tbHelp->setPopupMode(QToolButton::MenuButtonPopup);
  tbExit = MakeToolButton(MainToolbar, "tbExit", "E&xit", "Exit MP3 Quillet! Digital",
                          QStyle::SP_DialogCloseButton);
  // One filter serves all three buttons, since it keeps no state and finds the button from the
  // watched object. The other toolbar buttons have no menu and do not need it.
  auto* menuKeys = new TMenuKeys(this);
  for (QToolButton* b : {tbQuillet, tbLaunch, tbHelp}) b->installEventFilter(menuKeys);

  auto* central = Make<QWidget>(this, "Panel1");
  setCentralWidget(central);
  auto* outer = new QHBoxLayout(central);
  outer->setContentsMargins(2, 2, 2, 2);

  // Left area: tracks, then the log under the splitter.
  Splitter1 = Make<QSplitter>(central, "Splitter1", Qt::Vertical);
  outer->addWidget(Splitter1, 1);
  xlvTracks = Make<QTreeWidget>(Splitter1, "xlvTracks");
  // The list is flat: each track is a top-level item with its title in column 0. SongTitle and
  // ShowExampleName count on this, with track number = row + 1.
  xlvTracks->setRootIsDecorated(false);
  xlvTracks->setColumnCount(5);
  xlvTracks->setHeaderLabels({"Title", "Track", "Length", "Filesize", "Status"});
  xlvTracks->header()->resizeSection(0, 125);
  xlvTracks->header()->resizeSection(2, 60);
  xlvTracks->header()->resizeSection(3, 75);
  xlvTracks->header()->resizeSection(4, 75);
  xlvTracks->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  xlvTracks->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  // With this policy a right click only emits a signal; pmTracks does not open unless a handler of
  // that signal pops it up.
  xlvTracks->setContextMenuPolicy(Qt::CustomContextMenu);
  // Of the tree's own triggers only the platform's edit key starts editing, so a double click does
  // not open a title. Rename1Click opens the editor by an explicit call instead.
  xlvTracks->setEditTriggers(QAbstractItemView::EditKeyPressed);
  xlvTracks->setMinimumHeight(120);
  xlvTracks->resize(xlvTracks->width(), 291);
  xlvTracks->setAcceptDrops(false);
  pmTracks = Make<QMenu>(this, "pmTracks");
  SelectAll1 = MakeAction(pmTracks, "SelectAll1", "Select &All", QKeySequence("Ctrl+A"));
  PlayTrack1 = MakeAction(pmTracks, "PlayTrack1", "Play &Track");
  pmTracks->addSeparator();
  ProperCase1 = MakeAction(pmTracks, "ProperCase1", "&Proper Case ", QKeySequence("Ctrl+P"));
  ProperCaseAll1 =
      MakeAction(pmTracks, "ProperCaseAll1", "P&roper Case All", QKeySequence("Ctrl+Alt+P"));
  pmTracks->addSeparator();
  Rename1 = MakeAction(pmTracks, "Rename1", "Rena&me", QKeySequence(Qt::Key_F2));
  // The shortcuts work only while the track list or a child of it has the focus, so Ctrl+P or F2
  // pressed in the log leaves the titles alone. For that context Qt looks at the widgets an action
  // was added to, hence addAction on the tree as well as the menu. The loop must come after the
  // last action of pmTracks, or a later one would keep the window-wide default; separators pass
  // through it without effect.
  for (QAction* a : pmTracks->actions()) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    xlvTracks->addAction(a);
  }

  auto* logArea = Make<QWidget>(Splitter1, "Panel2");
  auto* logLayout = new QVBoxLayout(logArea);
  logLayout->setContentsMargins(0, 0, 0, 0);
  lMessages = MakeLabel(logArea, "Label1", "Advanced User Messages");
  mMessages = Make<QPlainTextEdit>(logArea, "mMessages");
  mMessages->setReadOnly(true);
  // Each message keeps to its own line, and long ones are reached with the horizontal scroll bar.
  mMessages->setLineWrapMode(QPlainTextEdit::NoWrap);
  mMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mMessages->setTabChangesFocus(false);
  mMessages->setAcceptDrops(false);
  logLayout->addWidget(lMessages);
  logLayout->addWidget(mMessages);
  // When the window grows, the larger factor favours the track list over the log.
  Splitter1->setStretchFactor(0, 3);
  Splitter1->setStretchFactor(1, 1);

  // Right area: the idle and progress pages.
  PageControl1 = Make<QStackedWidget>(central, "PageControl1");
  // The width is fixed and the splitter has the only stretch in this row, so extra window width
  // goes to the tracks and the log.
  PageControl1->setFixedWidth(218);
  outer->addWidget(PageControl1);
  TabSheet1 = Make<QWidget>(PageControl1, "TabSheet1");
  TabSheet2 = Make<QWidget>(PageControl1, "TabSheet2");
  // Unlike the splitter, a stack does not make pages of its children by itself. The order gives
  // the idle page index 0 and the progress page index 1, and the first page added is the one shown
  // at the start.
  PageControl1->addWidget(TabSheet1);
  PageControl1->addWidget(TabSheet2);

  auto* idle = new QVBoxLayout(TabSheet1);
  idle->setContentsMargins(0, 0, 0, 0);
  idle->setSpacing(2);
  gbTag = Make<QGroupBox>(TabSheet1, "MMPanel2", "ID3v1 Tag Information");
  auto* tagForm = new QFormLayout(gbTag);
  tagForm->setContentsMargins(4, 2, 4, 2);
  tagForm->setVerticalSpacing(1);
  // The limits are the ID3v1 field widths: 30 characters, and 4 for the year. They bound what is
  // typed, which WriteID3Tag treats as a mask; the expanded text can have another length.
  eTag_Title = MakeEdit(gbTag, "eTag_Title", 30);
  eTag_Artist = MakeEdit(gbTag, "eTag_Artist", 30);
  eTag_Album = MakeEdit(gbTag, "eTag_Album", 30);
  eTag_Year = MakeEdit(gbTag, "eTag_Year", 4);
  eTag_Comment = MakeEdit(gbTag, "eTag_Comment", 30);
  cbTag_Genre = Make<QComboBox>(gbTag, "cbTag_Genre");
  // The text is thus always an entry of the list, which WriteID3Tag compares with the tag's genre
  // names. The list is still empty when BuildForm ends.
  cbTag_Genre->setEditable(false);
  MMBitmapButton5 = Make<QToolButton>(gbTag, "MMBitmapButton5");
  MMBitmapButton5->setText("?");
  tagForm->addRow("Title", eTag_Title);
  tagForm->addRow("Artist", eTag_Artist);
  tagForm->addRow("Album", eTag_Album);
  tagForm->addRow("Year", eTag_Year);
  tagForm->addRow("Comment", eTag_Comment);
  tagForm->addRow("Genre", cbTag_Genre);
  tagForm->addRow("", MMBitmapButton5);
  idle->addWidget(gbTag);

  MMPanel3 = Make<TMMPanel>(TabSheet1, "MMPanel3");
  MMPanel3->setFrameShape(QFrame::StyledPanel);
  auto* nameForm = new QFormLayout(MMPanel3);
  nameForm->setContentsMargins(4, 2, 4, 2);
  nameForm->setVerticalSpacing(1);
  // The limit also cuts text set by code, so a 40 character artist put here keeps its first 30.
  // File names and tags are built from these two fields, and "Unknown" stands in until something
  // else is set.
  eArtist = MakeEdit(MMPanel3, "eArtist", 30);
  eArtist->setText("Unknown");
  eAlbum = MakeEdit(MMPanel3, "eAlbum", 30);
  eAlbum->setText("Unknown");
  auto* lArtist = MakeLabel(MMPanel3, "Label2", "&Artist");
  lArtist->setTextFormat(Qt::AutoText);
  // The buddy makes the underlined letter work: Alt+A moves the focus to eArtist, and Alt+M to
  // eAlbum.
  lArtist->setBuddy(eArtist);
  auto* lAlbum = MakeLabel(MMPanel3, "Label3", "Albu&m");
  lAlbum->setTextFormat(Qt::AutoText);
  lAlbum->setBuddy(eAlbum);
  nameForm->addRow(lArtist, eArtist);
  nameForm->addRow(lAlbum, eAlbum);
  // The row has no parent of its own; addRow hands it to the form layout, which then owns it.
  auto* outRow = new QHBoxLayout;
  eOutput_Path = MakeEdit(MMPanel3, "eOutput_Path", 0);
  SpeedButton1 = Make<QToolButton>(MMPanel3, "SpeedButton1");
  SpeedButton1->setText("...");
  outRow->addWidget(eOutput_Path);
  outRow->addWidget(SpeedButton1);
  nameForm->addRow(MakeLabel(MMPanel3, "Label4", "Output"), outRow);
  auto* maskRow = new QHBoxLayout;
  eFilename_Mask = MakeEdit(MMPanel3, "eFilename_Mask", 0);
  MMBitmapButton3 = Make<QToolButton>(MMPanel3, "MMBitmapButton3");
  MMBitmapButton3->setText("?");
  maskRow->addWidget(eFilename_Mask);
  maskRow->addWidget(MMBitmapButton3);
  nameForm->addRow(MakeLabel(MMPanel3, "Label5", "Mask"), maskRow);
  eFilename_Ex = MakeEdit(MMPanel3, "eFilename_Ex", 0);
  // ShowExampleName writes this field; the user can still select and copy from it.
  eFilename_Ex->setReadOnly(true);
  nameForm->addRow(MakeLabel(MMPanel3, "Label6", "Example"), eFilename_Ex);
  idle->addWidget(MMPanel3);

  Dock971 = Make<QWidget>(TabSheet1, "Dock971");
  auto* dock = new QVBoxLayout(Dock971);
  dock->setContentsMargins(0, 0, 0, 0);
  // These two toolbars sit in an ordinary layout and are never given to the main window's
  // addToolBar, so they act as plain strips that cannot be docked elsewhere.
  EditToolbar = new QToolBar("CD Information", Dock971);
  EditToolbar->setObjectName("EditToolbar");
  cbCD_Drive = Make<QComboBox>(EditToolbar, "cbCD_Drive");
  cbCD_Drive->setMinimumWidth(180);
  EditToolbar->addWidget(cbCD_Drive);
  dock->addWidget(EditToolbar);
  Toolbar971 = new QToolBar("CD Player", Dock971);
  Toolbar971->setObjectName("Toolbar971");
  MMPanel1 = Make<QFrame>(Toolbar971, "MMPanel1");
  // A plain child widget does not paint its palette's background by itself; without this the black
  // would not appear. The cyan text colour passes down to the labels and digits inside the panel.
  MMPanel1->setAutoFillBackground(true);
  QPalette black = MMPanel1->palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, QColor(0, 0xFF, 0xFF));
  MMPanel1->setPalette(black);
  auto* panel = new QGridLayout(MMPanel1);
  panel->setContentsMargins(4, 2, 4, 2);
  tt = Make<QLCDNumber>(MMPanel1, "tt", 2);
  mm = Make<QLCDNumber>(MMPanel1, "mm", 2);
  ss = Make<QLCDNumber>(MMPanel1, "ss", 2);
  for (QLCDNumber* d : {tt, mm, ss}) {
    d->setSegmentStyle(QLCDNumber::Flat);
    d->setFrameShape(QFrame::NoFrame);
    // A string keeps the leading zero, where the number 0 would show as a single digit.
    // UpdatePlayDisplay passes strings for the same reason.
    d->display("00");
  }
  Colon1 = MakeLabel(MMPanel1, "Colon1", ":");
  lblOpen = MakeLabel(MMPanel1, "lblOpen", "Open");
  lblTrack = MakeLabel(MMPanel1, "lblTrack", "Track");
  lblTime = MakeLabel(MMPanel1, "lblTime", "Time");
  Level1 = Make<TMMLevel>(MMPanel1, "Level1");
  Level2 = Make<TMMLevel>(MMPanel1, "Level2");
  LevelScale = MakeLabel(MMPanel1, "LevelScale", "");
  panel->addWidget(lblOpen, 0, 0);
  panel->addWidget(lblTrack, 0, 1);
  // The caption spans columns 2 to 4, over the minutes, the colon and the seconds. The level bars
  // below span all five columns.
  panel->addWidget(lblTime, 0, 2, 1, 3);
  panel->addWidget(tt, 1, 1);
  panel->addWidget(mm, 1, 2);
  panel->addWidget(Colon1, 1, 3);
  panel->addWidget(ss, 1, 4);
  // The panel is packed tight: the idle page leaves it little height, and the digits
  // must not be squeezed.
  panel->setVerticalSpacing(1);
  // The five rows need 22 + 5 + 5 + 2 = 34 pixels besides the caption row, plus 4 gaps of 1 and
  // margins of 2 + 2, so 42 pixels and the height of the captions.
  Level1->setFixedHeight(5);
  Level2->setFixedHeight(5);
  LevelScale->setFixedHeight(2);
  for (QLCDNumber* d : {tt, mm, ss}) d->setFixedHeight(22);
  panel->addWidget(Level1, 2, 0, 1, 5);
  panel->addWidget(Level2, 3, 0, 1, 5);
  panel->addWidget(LevelScale, 4, 0, 1, 5);
  auto* player = Make<QWidget>(Toolbar971, "Panel5");
  auto* playerLayout = new QVBoxLayout(player);
  playerLayout->setContentsMargins(0, 0, 0, 0);
  playerLayout->setSpacing(1);
  // The display was created under the toolbar but moves into this container, so that it and the
  // button row below reach the toolbar as one widget, stacked vertically.
  MMPanel1->setParent(player);
  playerLayout->addWidget(MMPanel1);
  auto* buttons = Make<QWidget>(player, "Panel3");
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  // Each entry points at the member itself, so the loop can store the new button there. The order
  // of the entries is the order from left to right.
  const struct {
    QToolButton** Button;
    const char* Name;
    QStyle::StandardPixmap Icon;
  } players[] = {{&MMBitmapButton1, "MMBitmapButton1", QStyle::SP_MediaSkipBackward},
                 {&MMBitmapButton4, "MMBitmapButton4", QStyle::SP_MediaStop},
                 {&MMBitmapButton2, "MMBitmapButton2", QStyle::SP_MediaPlay},
                 {&MMBitmapButton6, "MMBitmapButton6", QStyle::SP_MediaSkipForward},
                 {&MMBitmapButton7, "MMBitmapButton7", QStyle::SP_MediaSkipForward},
                 {&sbStop, "sbStop", QStyle::SP_MediaStop}};
  for (const auto& p : players) {
    *p.Button = Make<QToolButton>(buttons, p.Name);
    (*p.Button)->setIcon(style()->standardIcon(p.Icon));
    buttonRow->addWidget(*p.Button);
  }
  // The hidden button takes no space in the row. It has the same icon as MMBitmapButton6, and
  // WireProgress gives both the same handler.
  MMBitmapButton7->hide();
  playerLayout->addWidget(buttons);
  Toolbar971->addWidget(player);
  dock->addWidget(Toolbar971);
  idle->addWidget(Dock971);

  auto* busy = new QVBoxLayout(TabSheet2);
  busy->setContentsMargins(2, 2, 2, 2);
  mgExtract = Make<QProgressBar>(TabSheet2, "mgExtract");
  mgEncode = Make<QProgressBar>(TabSheet2, "mgEncode");
  mgBatch = Make<QProgressBar>(TabSheet2, "mgBatch");
  busy->addWidget(MakeLabel(TabSheet2, "Label7", "Extraction"));
  busy->addWidget(mgExtract);
  busy->addWidget(MakeLabel(TabSheet2, "Label8", "MP3 Encoding"));
  busy->addWidget(mgEncode);
  busy->addWidget(MakeLabel(TabSheet2, "Label9", "Batch Completion"));
  busy->addWidget(mgBatch);
  // These start empty. ResetProgress and MMHiTimer1Timer write four of them; lStart_Time is not
  // among those.
  lSpeed = MakeLabel(TabSheet2, "lSpeed", "");
  lFrames = MakeLabel(TabSheet2, "lFrames", "");
  lStart_Time = MakeLabel(TabSheet2, "lStart_Time", "");
  lElapsed_Track_Time = MakeLabel(TabSheet2, "lElapsed_Track_Time", "");
  lElapsed_Batch_Time = MakeLabel(TabSheet2, "lElapsed_Batch_Time", "");
  for (QLabel* l : {lSpeed, lFrames, lStart_Time, lElapsed_Track_Time, lElapsed_Batch_Time})
    busy->addWidget(l);
  // WireProgress hands this meter and both level bars to MMConnector2, while Level1 and Level2 of
  // the idle page go to MMConnector1.
  auto* meters = Make<QFrame>(TabSheet2, "MMPanel4");
  auto* meterLayout = new QVBoxLayout(meters);
  MMMeter1 = Make<TMMMeter>(meters, "MMMeter1");
  MMLevel1 = Make<TMMLevel>(meters, "MMLevel1");
  MMLevel2 = Make<TMMLevel>(meters, "MMLevel2");
  MMLevelScale1 = MakeLabel(meters, "MMLevelScale1", "");
  meterLayout->addWidget(MMMeter1);
  meterLayout->addWidget(MMLevel1);
  meterLayout->addWidget(MMLevel2);
  meterLayout->addWidget(MMLevelScale1);
  busy->addWidget(meters);
  mmbAbort_Current = Make<QPushButton>(TabSheet2, "mmbAbort_Current", "Abort Current  ");
  mmbAbort = Make<QPushButton>(TabSheet2, "mmbAbort", "Abort All Tracks  ");
  busy->addWidget(mmbAbort_Current);
  busy->addWidget(mmbAbort);
  // The stretch takes the spare height, so the controls stay packed at the top.
  busy->addStretch(1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  setStatusBar(StatusBar1);
  for (int i = 0; i < 2; ++i) {
    StatusPanels[i] = new QLabel(StatusBar1);
    StatusPanels[i]->setObjectName(QString("Panel%1").arg(i));
    StatusPanels[i]->setTextFormat(Qt::PlainText);
    QFont bold = StatusPanels[i]->font();
    bold.setBold(true);
    StatusPanels[i]->setFont(bold);
  }
  // The first panel keeps 180 pixels, and the second, with stretch 1, gets the rest.
  StatusPanels[0]->setFixedWidth(180);
  StatusBar1->addWidget(StatusPanels[0]);
  StatusBar1->addWidget(StatusPanels[1], 1);

  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(1000);
  // A single shot: each start gives one timeout a second later, and a start while it is pending
  // begins the second again. It is not started here.
  Timer2->setSingleShot(true);
}
