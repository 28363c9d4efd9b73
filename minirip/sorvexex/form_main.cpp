/*
 * Builds the ripper's main window in code and joins it to its logic. The constructor makes the
 * frames, the menu and the logic object in that order, connects the signals and loads the form
 * last. From then on a user's action goes to FLogic, which answers through the view methods at the
 * end. The settings, info and progress frames share one client area and start hidden; ShowFrames
 * picks and places the ones a layout names. Widgets belong to their Qt parents, so the members are
 * plain pointers.
 */
#include "minirip/sorvexex/form_main.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <functional>

#include "platform/activex/treeview.h"

namespace sorvexex {

namespace {

const QColor kBarColour(0, 128, 192);  // &H00C08000& is blue, green, red

// Takes the bytes as UTF-8; toStdString in the getters below gives UTF-8 back.
QString Q(const std::string& S) { return QString::fromStdString(S); }

// A label that acts as a link: a click runs OnClick.
class TLinkLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // May be empty, and a click then does nothing.
  std::function<void()> OnClick;

 protected:
  // The release must happen inside the label, so dragging off it before letting go cancels the
  // click. The base handler runs after OnClick, which therefore must not delete the label.
  void mouseReleaseEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) &&
        OnClick)
      OnClick();
    QLabel::mouseReleaseEvent(Event);
  }
};

// The arrow of four lines from the "Select an action" label up to the menu bar.
class TArrow : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // In the 20 x 86 pixels given by BuildFrames, the stem stands at x = 10 from y = 84 to 2, the
  // head's two lines end at (4, 10) and (16, 10), and a short foot closes the bottom.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().windowText().color(), 2));
    const int x = width() / 2;
    p.drawLine(x, height() - 2, x, 2);
    p.drawLine(x, 2, x - 6, 10);
    p.drawLine(x, 2, x + 6, 10);
    p.drawLine(x - 6, height() - 2, x + 6, height() - 2);
  }
};

// The canvas is 200 x 120 pixels. The rounded box is inset by 2 so that its smoothed edge is not
// cut off.
QPixmap LogoPicture() {
  QPixmap pm(Tw(3000), Tw(1800));
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(kBarColour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(pm.rect().adjusted(2, 2, -2, -2), 10, 10);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPointSize(14);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, "MP3Sorvex\nExtreme");
  return pm;
}

QPixmap CdPicture() {
  QPixmap pm(32, 32);
  // Clears the undefined pixels of the new pixmap; the corners outside the disc stay transparent.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(200, 200, 215));
  p.setPen(QColor(90, 90, 110));
  p.drawEllipse(1, 1, 30, 30);
  p.setBrush(Qt::white);
  p.drawEllipse(12, 12, 8, 8);
  return pm;
}

QIcon TrackPicture() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(kBarColour);
  p.setPen(Qt::NoPen);
  // A note in three parts: the head, the stem and the flag at its top.
  p.drawEllipse(2, 9, 6, 5);
  p.drawRect(7, 2, 2, 10);
  p.drawRect(7, 2, 6, 2);
  return QIcon(pm);
}

// Leaves Qt's automatic text format on, which suits the fixed captions; a label that receives file
// names has to be switched to plain text by the caller.
QLabel* Label(QWidget* Parent, const char* Text, int X, int Y, int W = 200, int H = 18) {
  auto* l = new QLabel(QString::fromUtf8(Text), Parent);
  l->setGeometry(X, Y, W, H);
  return l;
}

// Returns the widget with its own type, so that it can be created, named and assigned in one
// expression.
template <typename T>
T* Named(T* W, const char* Name) {
  W->setObjectName(Name);
  return W;
}

// The user cannot type here; the text arrives through SetFieldText. At X = 8 the box ends at 188,
// which leaves 4 pixels before the "..." button at 192.
QLineEdit* ReadOnlyText(QWidget* Parent, const char* Name, int X, int Y) {
  auto* t = Named(new QLineEdit(Parent), Name);
  t->setReadOnly(true);
  t->setGeometry(X, Y, 180, 22);
  return t;
}

QPushButton* Dots(QWidget* Parent, const char* Name, int X, int Y) {
  auto* b = Named(new QPushButton("...", Parent), Name);
  b->setGeometry(X, Y, 25, 22);
  return b;
}

// W and H are twips, so 3375 x 4575 becomes 225 x 305 pixels. The place is left to ShowFrames, and
// the explicit hide keeps the frame from appearing together with its parent.
QGroupBox* Frame(QWidget* Parent, const char* Name, const char* Caption, int W, int H) {
  auto* g = Named(new QGroupBox(Caption, Parent), Name);
  g->resize(Tw(W), Tw(H));
  g->hide();
  return g;
}

// An outline and its fill at the same place; the fill lies below the outline.
void BarPair(QWidget* Parent, const char* Outline, const char* Fill, int X, int Y, QFrame*& P,
             QFrame*& B) {
  B = Named(new QFrame(Parent), Fill);
  // A child widget does not paint its palette's window colour unless this is on; the bar would
  // stay invisible.
  B->setAutoFillBackground(true);
  QPalette pal = B->palette();
  pal.setColor(QPalette::Window, kBarColour);
  B->setPalette(pal);
  // Starts with no width; SetFill widens it later.
  B->setGeometry(X, Y, 0, Tw(255));
  // The outline fills no background, so the bar below shows through it.
  P = Named(new QFrame(Parent), Outline);
  P->setFrameShape(QFrame::Box);
  P->setGeometry(X, Y, Tw(4335), Tw(255));
  P->raise();
}

// Fraction runs from 0 to 1 and is not clamped. The fill takes its place and height from the
// outline: of 289 pixels, 0.5 gives 144, the half pixel being dropped. At 0 the fill is hidden.
void SetFill(QFrame* Outline, QFrame* Fill, double Fraction) {
  const QRect r = Outline->geometry();
  Fill->setGeometry(r.x(), r.y(), static_cast<int>(r.width() * Fraction), r.height());
  Fill->setVisible(Fraction > 0);
}

}  // namespace

// The frames and the menu must exist before FLogic, which receives this window as its view and
// works on those controls. The reader, encoder and decoder are only passed on.
form_main::form_main(activex::ICDReader& ACD, activex::IMP3Encoder& ENC,
                     activex::IMP3Decoder& MP3) {
  setObjectName("form_main");
  // A fixed single border, no maximise button; 7290 x 5460 twips with title and border.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // 486 - 6 = 480 by 364 - 30 = 334 pixels for the client area.
  setFixedSize(Tw(7290) - 6, Tw(5460) - 30);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  BuildFrames(client);
  BuildMenu();
  FLogic = std::make_unique<TFormMainLogic>(*this, ACD, ENC, MP3);
  // Cancel goes through by reference, so the logic can refuse the new text of a node.
  tree->OnAfterLabelEdit = [this](bool& Cancel, const std::string& Text) {
    FLogic->tree_AfterLabelEdit(Cancel, Text);
  };
  connect(command_refresh, &QToolButton::clicked, this,
          [this] { FLogic->command_refresh_Click(); });
  connect(command_mp3source, &QPushButton::clicked, this,
          [this] { FLogic->command_mp3source_Click(); });
  connect(command_wavsource, &QPushButton::clicked, this,
          [this] { FLogic->command_wavsource_Click(); });
  connect(command_mp3target, &QPushButton::clicked, this,
          [this] { FLogic->command_mp3target_Click(); });
  connect(command_tempfolder, &QPushButton::clicked, this,
          [this] { FLogic->command_tempfolder_Click(); });
  connect(command_wavtarget, &QPushButton::clicked, this,
          [this] { FLogic->command_wavtarget_Click(); });
  // activated is sent for a user's choice only; a row set by SetBitRateText does not come back as
  // a click.
  connect(combo_bitrate, &QComboBox::activated, this, [this] { FLogic->combo_bitrate_Click(); });
  connect(command_abort, &QPushButton::clicked, this, [this] { FLogic->command_abort_Click(); });
  // The cast holds because BuildFrames creates this label as a TLinkLabel; the member has the base
  // type since the class is local to this source.
  static_cast<TLinkLabel*>(label_http_link)->OnClick = [this] { FLogic->label_http_link_Click(); };
  // Comes last, as loading may call any view method and needs the controls and connections
  // complete.
  FLogic->Form_Load();
}

form_main::~form_main() = default;

// Runs before FLogic exists, so it makes no call to the logic. Controls are children of their
// frame and appear, vanish and are disabled with it.
void form_main::BuildFrames(QWidget* Client) {
  const QString home = QString::fromUtf8(kHomePage);

  frame_info = Frame(Client, "frame_info", "Info", 6975, 4575);
  pic_logo = Named(new QLabel(frame_info), "pic_logo");
  pic_logo->setPixmap(LogoPicture());
  pic_logo->setGeometry(16, 40, Tw(3000), Tw(1800));
  Label(frame_info, "Select an action", 270, 110, 150);
  (new TArrow(frame_info))->setGeometry(280, 20, 20, 86);
  label_http_link = Named(new TLinkLabel(home, frame_info), "label_http_link");
  // As plain text the address is no link to QLabel itself; the style only makes it look like one,
  // and the click goes through OnClick.
  label_http_link->setTextFormat(Qt::PlainText);
  label_http_link->setAlignment(Qt::AlignCenter);
  label_http_link->setStyleSheet("color: blue; text-decoration: underline;");
  label_http_link->setCursor(Qt::PointingHandCursor);
  label_http_link->setGeometry(8, 260, Tw(6975) - 16, 20);

  frame_from_cd = Frame(Client, "frame_from_cd", "CD - Settings", 3375, 4575);
  Label(frame_from_cd, "Select Tracks and name them", 8, 20, 210);
  tree = Named(new activex::TTreeView(frame_from_cd), "tree");
  tree->SetImageList({TrackPicture()});
  tree->setGeometry(8, 40, Tw(3375) - 16, 216);
  command_refresh = Named(new QToolButton(frame_from_cd), "command_refresh");
  command_refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  command_refresh->setToolTip("Refresh and clear tracks");
  command_refresh->setGeometry(8, 264, 32, 32);
  pic_cd = Named(new QLabel(frame_from_cd), "pic_cd");
  pic_cd->setPixmap(CdPicture());
  // Set from the right edge: 225 - 44 = 181, so the picture of 32 pixels ends 12 before the
  // border.
  pic_cd->setGeometry(Tw(3375) - 44, 264, 32, 32);

  frame_from_mp3 = Frame(Client, "frame_from_mp3", "MP3 - Settings", 3375, 4575);
  Label(frame_from_mp3, "Source File", 8, 24);
  text_mp3source = ReadOnlyText(frame_from_mp3, "text_mp3source", 8, 44);
  command_mp3source = Dots(frame_from_mp3, "command_mp3source", 192, 44);

  frame_from_wav = Frame(Client, "frame_from_wav", "WAV - Settings", 3375, 4575);
  Label(frame_from_wav, "Source File", 8, 24);
  text_wavsource = ReadOnlyText(frame_from_wav, "text_wavsource", 8, 44);
  command_wavsource = Dots(frame_from_wav, "command_wavsource", 192, 44);

  frame_to_mp3 = Frame(Client, "frame_to_mp3", "MP3 - Settings", 3375, 4575);
  Label(frame_to_mp3, "Target Folder", 8, 24);
  text_mp3target = ReadOnlyText(frame_to_mp3, "text_mp3target", 8, 44);
  command_mp3target = Dots(frame_to_mp3, "command_mp3target", 192, 44);
  Label(frame_to_mp3, "MP3 - Bitrate", 8, 76);
  combo_bitrate = Named(new QComboBox(frame_to_mp3), "combo_bitrate");
  for (const std::string& r : BitRates()) combo_bitrate->addItem(Q(r));
  combo_bitrate->setGeometry(8, 96, 120, 22);
  Label(frame_to_mp3, "bps", 134, 99, 40);
  // Kept as a member, unlike the other captions, because ShowFrames shows or hides it with its box
  // and button.
  label_temp = Named(Label(frame_to_mp3, "Temp Folder", 8, 128), "label_temp");
  text_temp_folder = ReadOnlyText(frame_to_mp3, "text_temp_folder", 8, 148);
  command_tempfolder = Dots(frame_to_mp3, "command_tempfolder", 192, 148);
  auto* tip = Label(
      frame_to_mp3,
      "TIP: Be sure to have a minimum of 50MB HDD-space for the temp-file. Your MP3-file will use "
      "about 3Megs depending on track-lenght and bitrate. Delete the temp-file \"temp.wav\" "
      "afterwards, this isn't done automatically.",
      8, 180, Tw(3375) - 16, 116);
  // Without wrapping, the long text would run out of the frame on a single line.
  tip->setWordWrap(true);
  tip->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  frame_to_wav = Frame(Client, "frame_to_wav", "WAV - Settings", 3375, 4575);
  Label(frame_to_wav, "Target Folder", 8, 24);
  text_wavtarget = ReadOnlyText(frame_to_wav, "text_wavtarget", 8, 44);
  command_wavtarget = Dots(frame_to_wav, "command_wavtarget", 192, 44);
  tip = Label(frame_to_wav, "TIP: Be sure to have a minimum of 50MB per track HDD-space.", 8, 80,
              Tw(3375) - 16, 40);
  tip->setWordWrap(true);
  tip->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  frame_progress = Frame(Client, "frame_progress", "Progress", 6975, 4575);
  Label(frame_progress, "Current file:", 16, 28, 90);
  // Starts empty and is 465 - 126 = 339 pixels wide, ending 16 before the frame's right edge.
  label_file = Named(Label(frame_progress, "", 110, 28, Tw(6975) - 126), "label_file");
  QFont bold = label_file->font();
  bold.setBold(true);
  label_file->setFont(bold);
  // File names may hold characters such as "<", which must not be read as markup.
  label_file->setTextFormat(Qt::PlainText);
  Label(frame_progress, "Progress (all):", 16, 64);
  // This pair shows the whole job; pbar and bar below show the file in work.
  BarPair(frame_progress, "pbarg", "barg", 16, 84, pbarg, barg);
  Label(frame_progress, "Progress (actual file):", 16, 112);
  BarPair(frame_progress, "pbar", "bar", 16, 132, pbar, bar);
  // Stands to the right of both bars, which end at 16 + 289 = 305, and halfway between them in
  // height.
  label_count = Named(Label(frame_progress, "(01 of 01)", 320, 96, 130, 26), "label_count");
  QFont big = label_count->font();
  big.setPointSize(12);
  label_count->setFont(big);
  label_status = Named(Label(frame_progress, "", 16, 164, Tw(6975) - 32), "label_status");
  label_status->setFont(bold);
  command_abort = Named(new QPushButton("&Abort", frame_progress), "command_abort");
  command_abort->setGeometry(16, 196, 90, 26);
  auto* help =
      new QLabel("If there is no progress visible please read troubleshooting section at: " + home,
                 frame_progress);
  help->setTextFormat(Qt::PlainText);
  help->setWordWrap(true);
  help->setGeometry(16, 236, Tw(6975) - 32, 48);

  // The keys are the names a TFrameLayout uses. A frame missing here cannot be shown by ShowFrames
  // and would not be hidden by it either.
  FFrames = {{"frame_info", frame_info},         {"frame_from_cd", frame_from_cd},
             {"frame_from_mp3", frame_from_mp3}, {"frame_from_wav", frame_from_wav},
             {"frame_to_mp3", frame_to_mp3},     {"frame_to_wav", frame_to_wav},
             {"frame_progress", frame_progress}};
}

// Called while FLogic is still null. That works because the handlers capture the window and look
// FLogic up only when an item is chosen.
void form_main::BuildMenu() {
  mnu_file = menuBar()->addMenu("&File");
  mnu_exit = Named(mnu_file->addAction("&Exit"), "mnu_exit");
  mnu_action = menuBar()->addMenu("&Action");
  mnu_action->setObjectName("mnu_action");
  mnu_info = Named(mnu_action->addAction("&0. Info"), "mnu_info");
  mnu_cd2mp3 = Named(mnu_action->addAction("&1. CD to MP3"), "mnu_cd2mp3");
  mnu_cd2wav = Named(mnu_action->addAction("&2. CD to WAV"), "mnu_cd2wav");
  mnu_wav2mp3 = Named(mnu_action->addAction("&3. WAV to MP3"), "mnu_wav2mp3");
  mnu_mp32wav = Named(mnu_action->addAction("&4. MP3 to WAV"), "mnu_mp32wav");
  // A top-level item that acts as a command.
  mnu_go = Named(menuBar()->addAction("&Go"), "mnu_go");
  connect(mnu_exit, &QAction::triggered, this, [this] { FLogic->mnu_exit_Click(); });
  connect(mnu_info, &QAction::triggered, this, [this] { FLogic->mnu_info_Click(); });
  connect(mnu_cd2mp3, &QAction::triggered, this, [this] { FLogic->mnu_cd2mp3_Click(); });
  connect(mnu_cd2wav, &QAction::triggered, this, [this] { FLogic->mnu_cd2wav_Click(); });
  connect(mnu_wav2mp3, &QAction::triggered, this, [this] { FLogic->mnu_wav2mp3_Click(); });
  connect(mnu_mp32wav, &QAction::triggered, this, [this] { FLogic->mnu_mp32wav_Click(); });
  connect(mnu_go, &QAction::triggered, this, [this] { FLogic->mnu_go_Click(); });
}

// Hides every frame first, so whatever the layout does not list ends up hidden. Places come in
// twips: a Left of 3600 becomes 240 pixels.
void form_main::ShowFrames(const TFrameLayout& Layout) {
  for (auto& [name, frame] : FFrames) frame->hide();
  for (const TFramePlace& p : Layout.Frames) {
    // An unknown name throws std::out_of_range, at a point where the frames of the previous layout
    // are already hidden.
    QGroupBox* f = FFrames.at(p.Frame);
    f->move(Tw(p.Left), Tw(p.Top));
    f->show();
  }
  // The temp folder row lies inside frame_to_mp3, so it is visible only when that frame is shown
  // as well.
  label_temp->setVisible(Layout.TempRow);
  text_temp_folder->setVisible(Layout.TempRow);
  command_tempfolder->setVisible(Layout.TempRow);
  // A layout without a caption leaves the window title as it was.
  if (Layout.Caption) setWindowTitle(Q(*Layout.Caption));
}

// Locks what could change a job or start another. The info and progress frames and the File menu
// are left out, so "Abort" and "Exit" stay usable.
void form_main::SetSettingsEnabled(bool Enabled) {
  for (QGroupBox* f : {frame_from_cd, frame_from_mp3, frame_from_wav, frame_to_mp3, frame_to_wav})
    f->setEnabled(Enabled);
  mnu_action->setEnabled(Enabled);
  // Addresses the menu's entry in the menu bar, in addition to the menu itself.
  mnu_action->menuAction()->setEnabled(Enabled);
  mnu_go->setEnabled(Enabled);
}

void form_main::SetCdToolTip(const std::string& Text) {
  // Qt draws a tool tip that looks like rich text as such; escaping keeps tags in Text from taking
  // effect.
  pic_cd->setToolTip(Q(Text).toHtmlEscaped());
}

// FieldText and SetFieldText use the result without a null check, so a new TField value needs its
// own case here.
QLineEdit* form_main::Field(TField F) const {
  switch (F) {
    case TField::TempFolder:
      return text_temp_folder;
    case TField::Mp3Target:
      return text_mp3target;
    case TField::WavTarget:
      return text_wavtarget;
    case TField::WavSource:
      return text_wavsource;
    case TField::Mp3Source:
      return text_mp3source;
  }
  return nullptr;
}

std::string form_main::FieldText(TField F) const { return Field(F)->text().toStdString(); }
void form_main::SetFieldText(TField F, const std::string& Text) { Field(F)->setText(Q(Text)); }
std::string form_main::BitRateText() const { return combo_bitrate->currentText().toStdString(); }
// The box is not editable, so Row has to equal one of its entries; any other text leaves the
// selection unchanged.
void form_main::SetBitRateText(const std::string& Row) { combo_bitrate->setCurrentText(Q(Row)); }

void form_main::ClearTree() { tree->ClearNodes(); }
void form_main::AddNode(const std::string& Key, const std::string& Text, int Picture,
                        bool Checkable) {
  tree->AddNode(Key, Text, Picture, Checkable);
}
// The indexes of these getters go to the tree unchanged and follow its numbering.
int form_main::NodeCount() const { return tree->NodeCount(); }
bool form_main::NodeChecked(int Index) const { return tree->NodeChecked(Index); }
std::string form_main::NodeText(int Index) const { return tree->NodeText(Index); }
std::string form_main::NodeKey(int Index) const { return tree->NodeKey(Index); }

void form_main::SetLabelStatus(const std::string& Text) { label_status->setText(Q(Text)); }
void form_main::SetLabelFile(const std::string& Text) { label_file->setText(Q(Text)); }
void form_main::SetLabelCount(const std::string& Text) { label_count->setText(Q(Text)); }
// The bar of the current file; SetBarAll drives the one of the whole job.
void form_main::SetBar(double Fraction) { SetFill(pbar, bar, Fraction); }
void form_main::SetBarAll(double Fraction) { SetFill(pbarg, barg, Fraction); }

// Takes the same way as the close button in the title bar.
void form_main::CloseProgram() { close(); }

}  // namespace sorvexex
