/*
 * Runs the settings window: it loads the stored settings into widgets, lets the user edit them and
 * writes them back only on acceptance. Execute drives one round, from FillFormatList through
 * ShowSettings and exec() to StoreSettings. The widgets hold the edits in between, and the CDDB
 * server label doubles as the storage for host and port. Audio formats travel separately from the
 * other settings, as raw bytes attached to the mode list's entries. Choosing a CDDB server
 * contacts the network while the window is open, so that path guards against reentry and against
 * objects that vanish meanwhile.
 */
#include "ripper/app/config.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/ui/userinterface.h"
#include "ripper/app/appinfo.h"
#include "ripper/app/main.h"
#include "ripper/app/settings.h"
#include "ripper/app/utils.h"
#include "ripper/app/versinfo.h"
#include "ripper/audio/mmacm.h"
#include "ripper/audio/mmacmdlg.h"
#include "ripper/cd/cddb.h"
#include "ripper/cd/cdreader.h"

// The destructor resets this pointer when the window it points to goes away.
TFConfig* FConfig = nullptr;

namespace {

constexpr const char* kPlayerHomePage = "https://www.videolan.org/vlc/";
constexpr const char* kEncoderHomePage = "https://lame.sourceforge.io/";
constexpr const char* kHelpPage = "https://www.morvane-software.example/quillet/help/";
constexpr const char* kCodecName = "MPEG Layer-3 Codec (professional)";
constexpr const char* kNoCodec = "MPEG3 Codec not Installed!";
// Written in capitals because FillFormatList compares it with the upper-cased entry text; a
// lower-case letter here would never match.
constexpr const char* kDefaultMode = "160 KBIT/S, 44,100 HZ, STEREO";

// The position in this table is the number stored as Personality: PLEXTOR is 18, for example.
// Inserting or reordering names would change the meaning of settings already saved.
const char* const kDeviceTypes[] = {
    "AutoDetect", "ATAPI",   "CYBER",    "DEC",     "GRUNDIG", "HITACHI", "HP",   "IBM",
    "IMS",        "KODAK",   "MATSHITA", "MITSUMI", "MP",      "MS",      "NEC",  "PHILIPS",
    "PIONEER",    "PLASMON", "PLEXTOR",  "RICOH",   "SONY",    "TOSHIBA", "TEAC", "YAMAHA"};
// The index, not the rate, is stored as Bitrate, so the order must stay. Index 9 is 160, the entry
// marked as the default.
const int kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// These two convert between UTF-8 in std::string and Qt's UTF-16, so text outside ASCII survives
// the round trip.
QString Q(const std::string& S) { return QString::fromStdString(S); }
std::string S(const QString& Q) { return Q.toStdString(); }

// An address that may go into the CDDB hello line: no blanks, no control characters.
bool PlainAddress(const std::string& Address) {
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // count as control characters. An empty address passes.
  for (unsigned char c : Address)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// Stricter than PlainAddress: an empty text is plain but not usable, because it has no @.
// StoreSettings applies the plain test, so the user may clear the address; MMLabel1Click applies
// this one.
bool UsableAddress(const std::string& Address) {
  return PlainAddress(Address) && Address.find('@') != std::string::npos;
}

// Returns the widget with its own type, so creating, naming and assigning fit in one expression.
template <typename T>
T* Named(T* W, const char* Name) {
  W->setObjectName(Name);
  return W;
}

// A blue, underlined web address with a hand cursor.
TMMLabel* LinkLabel(const char* Name, const char* Address, QWidget* Parent) {
  auto* l = Named(new TMMLabel(Parent), Name);
  l->setText(Address);
  l->setStyleSheet("color: blue; text-decoration: underline;");
  return l;
}

}  // namespace

// Plain text keeps a host name or address from being read as markup.
TMMLabel::TMMLabel(QWidget* Parent) : QLabel(Parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
}

void TMMLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  // A click counts only if the left button is released inside the label, so dragging off it
  // cancels. An unset OnClick is allowed. The handler runs last because it may take long and open
  // further windows.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) &&
      isEnabled() && OnClick)
    OnClick();
}

// A group box of radio buttons addressed by position. Each button's id in FGroup is its index in
// Items, and the other methods rely on that.
TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), FGroup(new QButtonGroup(this)) {
  auto* box = new QVBoxLayout(this);
  for (int i = 0; i < Items.size(); ++i) {
    auto* b = new QRadioButton(Items[i], this);
    FGroup->addButton(b, i);
    box->addWidget(b);
  }
}

// The result is -1 when no button is checked, the same value that SetItemIndex takes to clear the
// choice.
int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int Index) {
  if (Index < 0) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // are cleared and then restored.
    FGroup->setExclusive(false);
    for (QAbstractButton* b : FGroup->buttons()) b->setChecked(false);
    FGroup->setExclusive(true);
    return;
  }
  // Too large an index falls back to the last item: with four items, 7 checks item 3.
  if (Index >= Count()) Index = Count() - 1;
  FGroup->button(Index)->setChecked(true);
}

int TRadioGroup::Count() const { return static_cast<int>(FGroup->buttons().size()); }

// The cast holds because the constructor puts only QRadioButton objects in the group. An index
// outside the list gives null.
QRadioButton* TRadioGroup::Item(int Index) const {
  return static_cast<QRadioButton*>(FGroup->button(Index));
}

// Splits the text that MMLabel1 shows. "host:8880" gives server "host" and port 8880; the first
// colon is the divider. Without a colon the whole text is taken as the port and the server is
// emptied.
void ParseServerCaption(const std::string& Caption, std::string& Server, int32_t& Port) {
  const size_t colon = Caption.find(':');
  if (colon == std::string::npos) {
    Server.clear();
    Port = StrToIntSafe(Caption);
    return;
  }
  Server = Caption.substr(0, colon);
  Port = StrToIntSafe(Caption.substr(colon + 1));
}

// Prepares a client for a request with the stored server and port and the user's address. A false
// result means no address was obtained; application name, port, server and revision are already
// set by then, so the caller must not go on to send a request.
bool SetupCDDBIdentity(TMMCDDB& Client) {
  TQuillet_Reg reg;
  LoadSettings(reg);
  Client.SetAppName("MP3_Quillet(Digital)");
  Client.SetPort(reg.CDDB_Port);
  Client.SetServer(reg.CDDB_Server);
  Client.SetRevision(GetOwnFileVersion());
  std::string user, host, address;
  if (!AskCDDBEmail(user, host, address)) return false;
  Client.SetEmail(address);
  Client.SetHostName(host);
  return true;
}

TFConfig::TFConfig(QWidget* Parent) : QDialog(Parent), FComponents(std::make_unique<TComponent>()) {
  LoadACMLibrary();
  MMACM1 = new TMMACM(FComponents.get());
  MMACM1->SetTitle("Select...");
  // The enumeration started in FillFormatList reports each format through this callback. It
  // captures this window, so it must not be called after the window is gone.
  MMACM1->OnFormatEnum = [this](TObject* Sender, WAVEFORMATEX* pwfx, const std::string& Description,
                                bool& Continue) {
    MMACM1FormatEnum(Sender, pwfx, Description, Continue);
  };
  BuildForm();
}

TFConfig::~TFConfig() {
  // The test leaves the global alone when it points to another instance.
  if (FConfig == this) FConfig = nullptr;
}

// Creates the widgets page by page and connects the signals only at the end, so values set during
// construction run no handlers. No settings are read here; ShowSettings does that for each round.
// Widgets belong to their Qt parents and need no deletion.
void TFConfig::BuildForm() {
  setObjectName("FConfig");
  setWindowTitle("Configure MP3 Quillet! Suite");
  resize(595, 447);
  auto* top = new QVBoxLayout(this);
  pcConfig = Named(new QTabWidget(this), "pcConfig");
  top->addWidget(pcConfig);

  // Page "General".
  TabSheet1 = Named(new QWidget, "TabSheet1");
  // The page is created without a parent; addTab gives it one and with it an owner.
  pcConfig->addTab(TabSheet1, "General");
  auto* general = new QGridLayout(TabSheet1);

  GroupBox6 = Named(new QGroupBox("Quill Type", TabSheet1), "GroupBox6");
  auto* quill = new QGridLayout(GroupBox6);
  rgAnalog = Named(new QRadioButton("Analog (Not implement in Beta)", GroupBox6), "rgAnalog");
  // The user cannot click a disabled radio, but code can still check it, so ShowSettings can show
  // a stored analog type.
  rgAnalog->setEnabled(false);
  QFont italic = rgAnalog->font();
  italic.setItalic(true);
  rgAnalog->setFont(italic);
  Label22 = Named(new QLabel("No Configurable Parameters at this time", GroupBox6), "Label22");
  Label22->setFont(italic);
  rgDigital = Named(new QRadioButton("Digital", GroupBox6), "rgDigital");
  auto* quillGroup = new QButtonGroup(GroupBox6);
  quillGroup->addButton(rgAnalog);
  quillGroup->addButton(rgDigital);
  Label12 = Named(new QLabel("Device Name:", GroupBox6), "Label12");
  edDeviceName = Named(new QLineEdit(GroupBox6), "edDeviceName");
  edDeviceName->setReadOnly(true);
  Label10 = Named(new QLabel("Drive Type:", GroupBox6), "Label10");
  ComboDeviceType = Named(new QComboBox(GroupBox6), "ComboDeviceType");
  for (const char* t : kDeviceTypes) ComboDeviceType->addItem(t);
  Label13 = Named(new QLabel("Block Count", GroupBox6), "Label13");
  spinBlockcount = Named(new QSpinBox(GroupBox6), "spinBlockcount");
  // These limits also bound what ShowSettings can display and what StoreSettings writes back.
  spinBlockcount->setRange(1, 50);
  spinBlockcount->setAlignment(Qt::AlignRight);
  // QSpinBox creates its editor as a child in its own constructor, so the search finds it here.
  // The edit remains the spin box's property.
  edBlockCount = Named(spinBlockcount->findChild<QLineEdit*>(), "edBlockCount");
  edBlockCount->setMaxLength(4);
  Label13->setBuddy(spinBlockcount);
  RadioCopyMode = Named(
      new TRadioGroup("Copy Mode", {"Normal", "Burst-Copy", "Sector-Synchronization"}, GroupBox6),
      "RadioCopyMode");
  quill->addWidget(rgAnalog, 0, 0, 1, 2);
  quill->addWidget(Label22, 1, 0, 1, 2);
  quill->addWidget(rgDigital, 2, 0, 1, 2);
  quill->addWidget(Label12, 3, 0, 1, 2);
  quill->addWidget(edDeviceName, 4, 0, 1, 2);
  quill->addWidget(Label10, 5, 0);
  quill->addWidget(Label13, 5, 1);
  quill->addWidget(ComboDeviceType, 6, 0);
  quill->addWidget(spinBlockcount, 6, 1);
  quill->addWidget(RadioCopyMode, 7, 0, 1, 2);
  general->addWidget(GroupBox6, 0, 0, 3, 1);

  GroupBox5 = Named(new QGroupBox("Options", TabSheet1), "GroupBox5");
  auto* options = new QVBoxLayout(GroupBox5);
  cbDelete_Wav = Named(new QCheckBox("Delete Wav After Encoding", GroupBox5), "cbDelete_Wav");
  cbDelete_Wav->setToolTip("DElete the WAV file after converting to MP3.");
  cbVerbose = Named(new QCheckBox("Verbose Output", GroupBox5), "cbVerbose");
  cbVerbose->setToolTip("Tell me what Quillet! is doing at all times.");
  cbClose_DOS_Box = Named(new QCheckBox("Close DOS Box", GroupBox5), "cbClose_DOS_Box");
  cbClose_DOS_Box->setToolTip("Close DOS Box after encoding track.");
  cbCD_Detect = Named(new QCheckBox("Automatically Detect CD", GroupBox5), "cbCD_Detect");
  for (QWidget* w : {cbDelete_Wav, cbVerbose, cbClose_DOS_Box, cbCD_Detect}) options->addWidget(w);
  general->addWidget(GroupBox5, 0, 1);

  GroupBox3 = Named(new QGroupBox("MP3 Output Directory", TabSheet1), "GroupBox3");
  auto* output = new QGridLayout(GroupBox3);
  rbOutput_Desktop = Named(new QRadioButton("Windows Desktop", GroupBox3), "rbOutput_Desktop");
  rbOutput_Desktop->setChecked(true);
  rbOutput_Other = Named(new QRadioButton("Other", GroupBox3), "rbOutput_Other");
  eOutput_Path = Named(new QLineEdit(GroupBox3), "eOutput_Path");
  eOutput_Path->setToolTip("Destination for resulting quilled music.");
  sbOutput_Path = Named(new QToolButton(GroupBox3), "sbOutput_Path");
  sbOutput_Path->setText("...");
  output->addWidget(rbOutput_Desktop, 0, 0);
  output->addWidget(rbOutput_Other, 0, 1);
  output->addWidget(eOutput_Path, 1, 0, 1, 2);
  output->addWidget(sbOutput_Path, 1, 2);
  general->addWidget(GroupBox3, 1, 1);

  auto* player = new QWidget(TabSheet1);
  auto* playerBox = new QGridLayout(player);
  playerBox->setContentsMargins(0, 0, 0, 0);
  Label3 = Named(new QLabel("MP3 Player ", player), "Label3");
  eMP3_Player = Named(new QLineEdit(player), "eMP3_Player");
  SpeedButton3 = Named(new QToolButton(player), "SpeedButton3");
  SpeedButton3->setText("...");
  Label1 = LinkLabel("Label1", kPlayerHomePage, player);
  playerBox->addWidget(Label3, 0, 0);
  playerBox->addWidget(Label1, 0, 1, Qt::AlignRight);
  playerBox->addWidget(eMP3_Player, 1, 0, 1, 2);
  playerBox->addWidget(SpeedButton3, 1, 2);
  general->addWidget(player, 2, 1);

  GroupBox4 = Named(new QGroupBox("CDDB", TabSheet1), "GroupBox4");
  auto* cddb = new QGridLayout(GroupBox4);
  MMLabel1 = Named(new TMMLabel(GroupBox4), "MMLabel1");
  MMLabel1->setFrameShape(QFrame::Panel);
  MMLabel1->setFrameShadow(QFrame::Raised);
  Label20 = Named(new QLabel("&E-mail address:", GroupBox4), "Label20");
  eCDDB_EMail_Address = Named(new QLineEdit(GroupBox4), "eCDDB_EMail_Address");
  Label20->setBuddy(eCDDB_EMail_Address);
  cbCDDB_Show_Welcome = Named(new QCheckBox("Show Welcome", GroupBox4), "cbCDDB_Show_Welcome");
  cbCDDB_Auto_Query = Named(new QCheckBox("Auto Lookup CD", GroupBox4), "cbCDDB_Auto_Query");
  BitBtn2 = Named(new QPushButton("View CDDB Credits", GroupBox4), "BitBtn2");
  // Push buttons in a dialog are automatic defaults and would take Enter when focused. With this
  // off here and on Cancel and Help, Enter goes to Accept.
  BitBtn2->setAutoDefault(false);
  cddb->addWidget(MMLabel1, 0, 0, 1, 2);
  cddb->addWidget(Label20, 1, 0, 1, 2);
  cddb->addWidget(eCDDB_EMail_Address, 2, 0, 1, 2);
  cddb->addWidget(cbCDDB_Show_Welcome, 3, 0);
  cddb->addWidget(cbCDDB_Auto_Query, 3, 1);
  cddb->addWidget(BitBtn2, 4, 0, 1, 2);
  general->addWidget(GroupBox4, 3, 0, 1, 2);

  // Page "Encoder".
  TabSheet2 = Named(new QWidget, "TabSheet2");
  pcConfig->addTab(TabSheet2, "Encoder");
  auto* encoder = new QGridLayout(TabSheet2);
  RadioButton1 =
      Named(new QRadioButton("Use Built-In Encoder (BladeEnc)", TabSheet2), "RadioButton1");
  GroupBox1 = Named(new QGroupBox("BladeEnc Options", TabSheet2), "GroupBox1");
  GroupBox1->setEnabled(false);
  auto* blade = new QGridLayout(GroupBox1);
  cbBladeEnc_CRC = Named(new QCheckBox("CRC (Include checksum data)", GroupBox1), "cbBladeEnc_CRC");
  cbBladeEnc_Private =
      Named(new QCheckBox("Private (Set the private-bit)", GroupBox1), "cbBladeEnc_Private");
  cbBladeEnc_Copyright =
      Named(new QCheckBox("Copyright (Set the copyright-bit)", GroupBox1), "cbBladeEnc_Copyright");
  cbBladeEnc_Copy =
      Named(new QCheckBox("Copy (Clear the original-bit)", GroupBox1), "cbBladeEnc_Copy");
  Label2 = Named(new QLabel("Mode/Bitrate", GroupBox1), "Label2");
  cbBladeEnc_Bitrate = Named(new QComboBox(GroupBox1), "cbBladeEnc_Bitrate");
  // Entries are added in the table's order, so the combo box index equals the stored Bitrate. The
  // rate is padded to three digits: 32 becomes "032 kBit/s".
  for (int i = 0; i < 14; ++i) {
    QString text = QString("%1 kBit/s, 44.100 Hz, Stereo").arg(kBitrates[i], 3, 10, QChar('0'));
    if (i == 9) text += " (Default)";
    cbBladeEnc_Bitrate->addItem(text);
  }
  Label21 = LinkLabel("Label21", kEncoderHomePage, GroupBox1);
  blade->addWidget(cbBladeEnc_CRC, 0, 0);
  blade->addWidget(cbBladeEnc_Private, 1, 0);
  blade->addWidget(cbBladeEnc_Copyright, 2, 0);
  blade->addWidget(cbBladeEnc_Copy, 3, 0);
  blade->addWidget(Label2, 0, 1);
  blade->addWidget(cbBladeEnc_Bitrate, 1, 1);
  blade->addWidget(Label21, 3, 1, Qt::AlignRight);

  RadioButton2 = Named(new QRadioButton("Internal MP3 Codecs (ACM)", TabSheet2), "RadioButton2");
  GroupBox2 = Named(new QGroupBox("ACM Options", TabSheet2), "GroupBox2");
  auto* acm = new QVBoxLayout(GroupBox2);
  Label9 = Named(new QLabel("ACM Format", GroupBox2), "Label9");
  cbACM_Format = Named(new QComboBox(GroupBox2), "cbACM_Format");
  Label6 = Named(new QLabel("Mode/Bitrate", GroupBox2), "Label6");
  cbACM_Mode = Named(new QComboBox(GroupBox2), "cbACM_Mode");
  // The casts give the braced list one element type; labels and combo boxes together would not
  // deduce one.
  for (QWidget* w : {static_cast<QWidget*>(Label9), static_cast<QWidget*>(cbACM_Format),
                     static_cast<QWidget*>(Label6), static_cast<QWidget*>(cbACM_Mode)})
    acm->addWidget(w);
  auto* encoderGroup = new QButtonGroup(TabSheet2);
  encoderGroup->addButton(RadioButton1);
  encoderGroup->addButton(RadioButton2);

  // The order of these captions is the stored Encode_MP3 value: 0 encodes while reading and 3
  // leaves only a WAV.
  rgEncode_MP3 =
      Named(new TRadioGroup("Encode MP3",
                            {"Encode to MP3 while Quilling", "Quill the Track then Encode to MP3",
                             "Quill all selected tracks then Encode to MP3",
                             "Don't Encode, just give me a WAV"},
                            TabSheet2),
            "rgEncode_MP3");
  encoder->addWidget(RadioButton1, 0, 0);
  encoder->addWidget(GroupBox1, 1, 0);
  encoder->addWidget(RadioButton2, 2, 0);
  encoder->addWidget(GroupBox2, 3, 0);
  encoder->addWidget(rgEncode_MP3, 4, 0);
  encoder->setRowStretch(5, 1);

  // Bottom row.
  auto* buttons = new QHBoxLayout;
  gbAccept = Named(new QPushButton("&Accept", this), "gbAccept");
  gbAccept->setDefault(true);
  gbCancel = Named(new QPushButton("&Cancel", this), "gbCancel");
  gbCancel->setAutoDefault(false);
  BitBtn1 = Named(new QPushButton("&Help", this), "BitBtn1");
  BitBtn1->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(gbAccept);
  buttons->addWidget(gbCancel);
  buttons->addWidget(BitBtn1);
  top->addLayout(buttons);
  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  top->addWidget(StatusBar1);

  connect(gbAccept, &QPushButton::clicked, this, &QDialog::accept);
  connect(gbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(sbOutput_Path, &QToolButton::clicked, this, [this] { sbOutput_PathClick(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  // Checking a radio that was not checked runs its handler, from code as from a click.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool On) {
    // The radio that loses its check also signals, with On false. Ignoring that makes a switch run
    // one handler instead of two.
    if (On) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool On) {
    if (On) RadioButton2Click();
  });
  connect(spinBlockcount, &QSpinBox::valueChanged, this, [this] { spinBlockcountChange(); });
  Label1->OnClick = [this] { Label1Click(); };
  Label21->OnClick = [this] { Label21Click(); };
  MMLabel1->OnClick = [this] { MMLabel1Click(); };
}

// An explicitly set CDDBClient takes precedence over the main window's. With neither, the result
// is null and MMLabel1Click does nothing.
TMMCDDB* TFConfig::Client() const {
  if (CDDBClient) return CDDBClient;
  return FMain ? FMain->MMCDDB1 : nullptr;
}

// Returns false on cancel, leaving the stored settings as they were; after acceptance it returns
// the result of SettingsOperation. The formats are listed before the settings are shown, so a
// radio handler that ShowSettings sets off has the last word on which encoder controls are
// enabled.
bool TFConfig::Execute() {
  FillFormatList();
  ShowSettings();
  if (exec() != QDialog::Accepted) return false;
  return SettingsOperation([this] { StoreSettings(); });
}

void TFConfig::ClearFormatList() { cbACM_Mode->clear(); }

// Rebuilds the mode list and selects the stored format, or else the default mode, or else the
// first entry. The stored format must be loaded before the enumeration, since MMACM1FormatEnum
// compares each reported format with it.
void TFConfig::FillFormatList() {
  FStoredFormat = LoadWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT");
  cbACM_Mode->setEnabled(false);
  cbACM_Format->setEnabled(false);
  ClearFormatList();
  cbACM_Format->clear();
  // -1 means that no listed format matched the stored one.
  FStoredEntry = -1;
  // Each callback must have run by the time this returns: the code below reads the finished list
  // and FStoredEntry at once.
  MMACM1->EnumerateFormats(WAVE_FORMAT_MPEGLAYER3);
  // A list selects its first entry by itself: the stored entry is kept apart.
  if (FStoredEntry >= 0) {
    cbACM_Mode->setCurrentIndex(FStoredEntry);
  } else {
    // The first entry is the fallback if the search below finds no default mode. The search stops
    // at the first match.
    if (cbACM_Mode->count() > 0) cbACM_Mode->setCurrentIndex(0);
    for (int i = 0; i < cbACM_Mode->count(); ++i)
      if (cbACM_Mode->itemText(i).toUpper() == kDefaultMode) {
        cbACM_Mode->setCurrentIndex(i);
        break;
      }
  }
  if (cbACM_Mode->count() > 0) {
    RadioButton2->setEnabled(true);
    cbACM_Format->addItem(kCodecName);
    cbACM_Mode->setEnabled(true);
    cbACM_Format->setEnabled(true);
  } else {
    // With no modes to offer, the ACM choice is blocked and the format box says why.
    RadioButton2->setEnabled(false);
    cbACM_Format->addItem(kNoCodec);
  }
  cbACM_Format->setCurrentIndex(0);
  // The stored format is needed only during the enumeration.
  FStoredFormat.reset();
}

void TFConfig::MMACM1FormatEnum(TObject*, WAVEFORMATEX* pwfx, const std::string& Description,
                                bool& Continue) {
  // Set before the size check so that skipping a short format does not end the enumeration.
  Continue = true;
  const int size = SizeOfWaveFormat(pwfx);
  // The comparison below reads a full WAVEFORMATEX header, so anything shorter is left out.
  if (size < static_cast<int>(sizeof(WAVEFORMATEX))) return;
  PWaveFormatEx copy = CopyWaveFormat(pwfx);
  // QByteArray copies the bytes, so the entry keeps the complete format, extra bytes included,
  // after the callback returns. StoreSettings later writes these bytes back.
  cbACM_Mode->addItem(Q(Description), QByteArray(reinterpret_cast<const char*>(copy.get()), size));
  // The header (cbSize included) decides, not the extra bytes; a stored format is whole.
  if (FStoredFormat && std::memcmp(FStoredFormat.get(), pwfx, sizeof(WAVEFORMATEX)) == 0)
    FStoredEntry = cbACM_Mode->count() - 1;
}

// Copies the stored settings into the widgets. Values that a widget cannot show are clamped or
// shown as no selection. Checking a radio here can run its handler, which enables the matching
// encoder options.
void TFConfig::ShowSettings() {
  TQuillet_Reg reg;
  LoadSettings(reg);
  if (reg.Ripper_Type == 0)
    rgAnalog->setChecked(true);
  else
    rgDigital->setChecked(true);
  rgEncode_MP3->SetItemIndex(reg.Encode_MP3);
  cbDelete_Wav->setChecked(reg.Delete_Wav);
  cbVerbose->setChecked(reg.Verbose);
  cbClose_DOS_Box->setChecked(reg.Close_DOS_Box);
  // The checked one of an exclusive pair cannot be unchecked: the one that holds is checked.
  (reg.Output.Use_Desktop ? rbOutput_Desktop : rbOutput_Other)->setChecked(true);
  eOutput_Path->setText(Q(reg.Output.Alt_Path));
  eMP3_Player->setText(Q(reg.MP3_Player));
  cbCD_Detect->setChecked(reg.CD_Detect);
  if (reg.Encoder_Type == 0)
    RadioButton1->setChecked(true);
  else
    RadioButton2->setChecked(true);
  cbBladeEnc_CRC->setChecked(reg.CRC);
  cbBladeEnc_Private->setChecked(reg.Private);
  cbBladeEnc_Copyright->setChecked(reg.Copyright);
  cbBladeEnc_Copy->setChecked(reg.Copy);
  // Valid indices are 0 to 13. A higher value, such as 20, shows an empty box, and StoreSettings
  // then leaves the stored value alone unless the user picks a rate.
  cbBladeEnc_Bitrate->setCurrentIndex(reg.Bitrate <= 13 ? reg.Bitrate : -1);
  ComboDeviceType->setCurrentIndex(
      reg.Personality >= 0 && reg.Personality < ComboDeviceType->count() ? reg.Personality : -1);
  spinBlockcount->setValue(reg.BlockCount);  // clamped to 1..50
  RadioCopyMode->SetItemIndex(reg.CopyMode);

  // An explicitly set reader comes first, then the main window's. Without either, the name box
  // shows empty brackets with just the colon.
  TMMCDReader* reader = CDReader ? CDReader : (FMain ? FMain->MMCDReader1 : nullptr);
  std::string letter, name;
  if (reader) {
    letter = reader->GetDriveLetter();
    name = reader->GetDeviceName();
  }
  edDeviceName->setText(Q("<" + letter + ":>  " + name));

  eCDDB_EMail_Address->setText(Q(reg.CDDB_EMail_Address));
  // This text is more than a display: StoreSettings parses it back into server and port, so its
  // form must stay host, colon, number.
  MMLabel1->setText(QString("%1:%2").arg(Q(reg.CDDB_Server)).arg(reg.CDDB_Port));
  cbCDDB_Auto_Query->setChecked(reg.CDDB_Auto_Query);
  cbCDDB_Show_Welcome->setChecked(reg.CDDB_Show_Welcome);
  // The window is reused, so the page left open last time is replaced by the first one.
  pcConfig->setCurrentWidget(TabSheet1);
}

// Writes the widgets back. It runs only after acceptance and must follow FillFormatList and
// ShowSettings, or it would store the widgets' initial state.
void TFConfig::StoreSettings() {
  TQuillet_Reg reg;
  // Starting from the stored record preserves the fields that no widget here covers and those
  // whose input is refused below.
  LoadSettings(reg);
  reg.Ripper_Type = static_cast<uint8_t>(IifInt(rgAnalog->isChecked(), 0, 1));
  reg.Output.Use_Desktop = rbOutput_Desktop->isChecked();
  reg.Output.Alt_Path = S(eOutput_Path->text());
  reg.MP3_Player = S(eMP3_Player->text());
  reg.Encoder_Type = static_cast<uint8_t>(IifInt(RadioButton1->isChecked(), 0, 1));
  reg.CRC = cbBladeEnc_CRC->isChecked();
  reg.Private = cbBladeEnc_Private->isChecked();
  reg.Copyright = cbBladeEnc_Copyright->isChecked();
  reg.Copy = cbBladeEnc_Copy->isChecked();
  const int bitrate = cbBladeEnc_Bitrate->currentIndex();
  // No selection, index -1, keeps the stored rate instead of turning into 255 in the byte cast.
  if (bitrate >= 0 && bitrate <= 13) reg.Bitrate = static_cast<uint8_t>(bitrate);

  if (cbACM_Mode->count() > 0 && cbACM_Mode->currentIndex() >= 0) {
    // The local QByteArray keeps the format alive for the call below, which reads it through a
    // pointer. This must come before ClearFormatList, which drops the entries and their data.
    const QByteArray bytes = cbACM_Mode->currentData().toByteArray();
    // The format has its own value under the settings key and is written at this point, ahead of
    // SaveSettings.
    SaveWaveFormat(HKEY_CURRENT_USER, kSettingsKey, "WAVEFORMAT",
                   reinterpret_cast<const WAVEFORMATEX*>(bytes.constData()));
  }
  ClearFormatList();

  // No drive type chosen keeps the stored one: -1 is no drive type for the reader.
  if (ComboDeviceType->currentIndex() >= 0) reg.Personality = ComboDeviceType->currentIndex();
  // Takes up text still being typed in the box, so that value() matches what the user sees.
  spinBlockcount->interpretText();
  reg.BlockCount = spinBlockcount->value();
  reg.CopyMode = RadioCopyMode->ItemIndex();
  // The setting is stored as one byte; the valid choices 0 to 3 pass through the mask unchanged.
  reg.Encode_MP3 = static_cast<uint8_t>(rgEncode_MP3->ItemIndex() & 0xff);
  reg.Delete_Wav = cbDelete_Wav->isChecked();
  reg.Verbose = cbVerbose->isChecked();
  reg.Close_DOS_Box = cbClose_DOS_Box->isChecked();
  reg.CD_Detect = cbCD_Detect->isChecked();

  // Refused entries are collected here and reported after saving, so one bad field does not stop
  // the others from being stored.
  std::vector<std::string> kept;
  const std::string address = S(eCDDB_EMail_Address->text());
  if (PlainAddress(address))
    reg.CDDB_EMail_Address = address;
  else
    kept.push_back("The e-mail address \"" + address + "\" holds blanks or control characters; \"" +
                   reg.CDDB_EMail_Address + "\" is kept.");
  std::string server;
  int32_t port = 0;
  ParseServerCaption(S(MMLabel1->text()), server, port);
  reg.CDDB_Server = server;
  // The port is checked separately from the server: with "host:70000" the new host is stored and
  // the old port stays.
  if (port >= 1 && port <= 65535)
    reg.CDDB_Port = port;
  else
    kept.push_back("The CDDB port " + std::to_string(port) + " is out of range (1..65535); " +
                   std::to_string(reg.CDDB_Port) + " is kept.");
  reg.CDDB_Auto_Query = cbCDDB_Auto_Query->isChecked();
  reg.CDDB_Show_Welcome = cbCDDB_Show_Welcome->isChecked();
  SaveSettings(reg);
  // Each refused value gets its own warning, shown once the record has been saved.
  for (const std::string& text : kept) ui::MessageDlg(text, ui::TMsgDlgType::mtWarning);
}

void TFConfig::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TFConfig::keyPressEvent(QKeyEvent* Event) { FormKeyDown(Event); }

// Replaces the title given in BuildForm with one that uses the program's title constant.
void TFConfig::FormShow() { setWindowTitle(QString("Configure ") + kAppTitle); }

void TFConfig::FormKeyDown(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    // Ends exec() without acceptance, so Execute stores nothing.
    reject();
    return;
  }
  QDialog::keyPressEvent(Event);
}

// The mirror image of RadioButton2Click: a control added to either encoder's options belongs in
// both lists. The boxes are switched along with their contents because a disabled group box keeps
// its children disabled whatever their own state.
void TFConfig::RadioButton1Click() {
  for (QWidget* w :
       {static_cast<QWidget*>(cbBladeEnc_CRC), static_cast<QWidget*>(cbBladeEnc_Private),
        static_cast<QWidget*>(cbBladeEnc_Copyright), static_cast<QWidget*>(cbBladeEnc_Copy),
        static_cast<QWidget*>(cbBladeEnc_Bitrate), static_cast<QWidget*>(GroupBox1)})
    w->setEnabled(true);
  for (QWidget* w : {static_cast<QWidget*>(cbACM_Format), static_cast<QWidget*>(cbACM_Mode),
                     static_cast<QWidget*>(GroupBox2)})
    w->setEnabled(false);
}

// FillFormatList sets the ACM combo boxes on its own, but they become usable only while GroupBox2
// is enabled, which is done here.
void TFConfig::RadioButton2Click() {
  for (QWidget* w :
       {static_cast<QWidget*>(cbBladeEnc_CRC), static_cast<QWidget*>(cbBladeEnc_Private),
        static_cast<QWidget*>(cbBladeEnc_Copyright), static_cast<QWidget*>(cbBladeEnc_Copy),
        static_cast<QWidget*>(cbBladeEnc_Bitrate), static_cast<QWidget*>(GroupBox1)})
    w->setEnabled(false);
  for (QWidget* w : {static_cast<QWidget*>(cbACM_Format), static_cast<QWidget*>(cbACM_Mode),
                     static_cast<QWidget*>(GroupBox2)})
    w->setEnabled(true);
}

// The spin box and its edit are one control: they never disagree.
void TFConfig::spinBlockcountChange() {}

// Lets the user pick the output folder and offers to create a missing one. The edit changes only
// once the folder exists; cancelling, declining or failing to create it leaves both the path and
// the radio choice as they were.
void TFConfig::sbOutput_PathClick() {
  std::string folder;
  if (!ui::UserInterface().ChooseFolder("Select Directory", folder) || folder.empty()) return;
  if (!DirectoryExists(folder)) {
    if (ui::MessageDlg("The folder \"" + folder + "\" does not exist. Create it?",
                       ui::TMsgDlgType::mtConfirmation, ui::btYes | ui::btNo) != ui::btYes)
      return;
    if (!ForceDirectories(folder)) {
      ui::MessageDlg("Unable to create the folder \"" + folder + "\".", ui::TMsgDlgType::mtError);
      return;
    }
  }
  eOutput_Path->setText(Q(folder));
  // A chosen folder is meant to be used.
  rbOutput_Other->setChecked(true);
}

void TFConfig::SpeedButton3Click() {
  std::vector<std::string> files;
  const std::string folder = S(QCoreApplication::applicationDirPath());
  if (!ui::UserInterface().ChooseOpenFiles("MP3 Player Executable", folder,
                                           {{"Executables", {"*.exe"}}, {"All files", {"*"}}},
                                           false, files) ||
      files.empty())
    return;
  // Only an existing, executable regular file is accepted. A folder or a document brings up the
  // message and the current player stays.
  const QFileInfo info(Q(files.front()));
  if (!info.isFile() || !info.isExecutable()) {
    ui::MessageDlg("\"" + files.front() + "\" is not a program.", ui::TMsgDlgType::mtError);
    return;
  }
  eMP3_Player->setText(Q(files.front()));
}

// The label's text is itself the address that gets opened, so it must remain a complete URL.
void TFConfig::Label1Click() { LaunchFile(S(Label1->text())); }

void TFConfig::Label21Click() { LaunchFile(S(Label21->text())); }

void TFConfig::BitBtn1Click() {
  // If the page cannot be opened, the message gives its address, so the user can still go there by
  // hand.
  if (!ui::Launcher().OpenDocument(kHelpPage))
    ui::MessageDlg(std::string("Unable to launch ") + kHelpPage + ".", ui::TMsgDlgType::mtError);
}

void TFConfig::BitBtn2Click() {
  ui::MessageDlg(
      "CDDB is an excellent example of the power of the Internet.\n\n"
      "The CDDB database: the many listeners who send in the track lists of their discs.\n"
      "The CDDB server software and the public servers: the freedb and gnudb projects.\n"
      "The CDDB homepage: https://gnudb.org/\n\n"
      "Please see the CDDB homepage for more information.",
      ui::TMsgDlgType::mtInformation);
}

// Asks the server for its list of sites and lets the user pick one. The choice goes only into
// MMLabel1 and is stored when the window is accepted.
void TFConfig::MMLabel1Click() {
  TMMCDDB* client = Client();
  // The flag and the disabled label stop a second request from starting while the first one waits;
  // a client busy with other work is left alone too.
  if (FSiteRequest || !client || client->Busy()) return;
  FSiteRequest = true;
  MMLabel1->setEnabled(false);
  // The destructor resets the flag and the label on each way out below, early returns and
  // exceptions included. Without it, one failed request would leave the label dead.
  struct TDone {
    TFConfig* Form;
    ~TDone() {
      Form->FSiteRequest = false;
      Form->MMLabel1->setEnabled(true);
    }
  } done{this};

  bool identified = false;
  // The identity step comes before any traffic. Its own answer is kept in identified, apart from
  // whether the operation as a whole succeeded.
  if (!SettingsOperation([&] { identified = SetupCDDBIdentity(*client); })) return;
  // The address asked for is stored; Accept must not put the empty edit over it.
  if (!UsableAddress(S(eCDDB_EMail_Address->text()))) {
    TQuillet_Reg reg;
    LoadSettings(reg);
    // Reloading shows the address that is now stored. An edit that already holds a usable address
    // is left untouched, since it may contain the user's unsaved change.
    eCDDB_EMail_Address->setText(Q(reg.CDDB_EMail_Address));
  }
  if (!identified) return;
  // The client may be destroyed while GetSites waits for the server; the guard is tested before
  // the client is used again.
  const TComponentGuard alive(client);
  client->GetSites();
  if (!alive) return;
  // The window may have been closed while the server answered.
  if (!isVisible()) return;
  std::vector<std::string> lines;
  const TMMCDDBSites& sites = client->Sites();
  for (int i = 0; i < sites.Count(); ++i) {
    const TMMCDDBSite& s = sites.GetSite(i);
    // Each entry reads like "host:8880 (Somewhere)". The position in lines matches the site's
    // index, and the part before " (" is what the label needs.
    lines.push_back(s.Host + ":" + std::to_string(s.Port) + " (" + s.Description + ")");
  }
  const int chosen = ui::UserInterface().Choose("CDBB Server", "Choose a Server", lines);
  // A negative index means that nothing was chosen; the current server then stays.
  if (chosen < 0 || chosen >= static_cast<int>(lines.size())) return;
  const std::string& line = lines[static_cast<size_t>(chosen)];
  // Cutting at the first " (" turns "host:8880 (Somewhere)" into "host:8880", the form
  // ParseServerCaption expects. Further brackets in the description do no harm.
  MMLabel1->setText(Q(line.substr(0, line.find(" ("))));
}
