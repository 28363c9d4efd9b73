// The player's options (dialog 111) and the about box (110).
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/userinterface.h"
#include "plugins/playlist/editor.h"
#include "plugins/playlist/vellorini.h"

namespace playlist {

namespace {

QPushButton* Button(QWidget* Parent, int Id, const char* Caption) {
  auto* b = new QPushButton(Caption, Parent);
  b->setObjectName(QString::number(Id));
  return b;
}

// A static that opens its own text when clicked; only web and mail addresses are opened.
class TLinkStatic : public QLabel {
 public:
  TLinkStatic(int Id, const QString& Link, QWidget* Parent) : QLabel(Link, Parent) {
    setObjectName(QString::number(Id));
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("color: blue; text-decoration: underline;");
  }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override { Open(); }
  void mouseDoubleClickEvent(QMouseEvent*) override { Open(); }

 private:
  void Open() {
    const std::string link = text().left(200).toStdString();
    if (link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0 ||
        link.rfind("mailto:", 0) == 0)
      ui::Launcher().OpenDocument(link);
  }
};

}  // namespace

TRioOptions::TRioOptions(QWidget* Parent) : QDialog(Parent) {
  setObjectName("111");
  setWindowTitle("RIO options");

  auto* port = new QGroupBox("RIO port", this);
  auto* portLayout = new QHBoxLayout(port);
  const char* const names[] = {"LPT1:", "LPT2:", "LPT3:"};
  const int ports[] = {PortLPT1, PortLPT2, PortLPT3};
  for (int i = 0; i < 3; ++i) {
    FLpt[i] = new QRadioButton(names[i], port);
    FLpt[i]->setObjectName(QString::number(1009 + i));
    FLpt[i]->setChecked(EditorKeys().RIOport == ports[i]);
    portLayout->addWidget(FLpt[i]);
  }

  auto* path = new QGroupBox("Path  to save downloaded files", this);
  auto* pathLayout = new QHBoxLayout(path);
  FPath = new QLineEdit(QString::fromStdString(EditorKeys().RIOSPath), path);
  FPath->setObjectName("1012");
  QPushButton* browse = Button(path, 1013, "...");
  pathLayout->addWidget(FPath, 1);
  pathLayout->addWidget(browse);
  connect(browse, &QPushButton::clicked, this, [this] {
    std::string folder = FPath->text().toStdString();
    if (ui::UserInterface().ChooseFolder("Choose a path to save the downloaded RIO files to",
                                         folder) &&
        !folder.empty()) {
      while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
      FPath->setText(QString::fromStdString(folder));
    }
  });

  QPushButton* ok = Button(this, 1, "OK");
  QPushButton* cancel = Button(this, 2, "Cancel");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(port);
  layout->addWidget(path);
  layout->addLayout(buttons);
}

void TRioOptions::Accept() {
  TEditorKeys& k = EditorKeys();
  k.RIOport = FLpt[0]->isChecked() ? PortLPT1 : FLpt[1]->isChecked() ? PortLPT2 : PortLPT3;
  // The folder as it stands in the edit, typed or chosen.
  k.RIOSPath = FPath->text().toStdString();
  if (!WriteRioOptions()) {
    ui::TMessageBox b;
    b.Caption = "VELLOR Error";
    b.Text = "Can't write " + VellorIni();
    b.Icon = ui::TIcon::Error;
    ui::UserInterface().MessageBox(b);
  }
  accept();
}

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent) {
  setObjectName("110");
  setWindowTitle("About");
  auto* layout = new QGridLayout(this);
  struct TCredit {
    int Id;
    const char* Text;
    const char* Link;
  };
  const TCredit credits[] = {
      {1004, "Playlist editor of the CD-copy host, for the portable player:",
       "https://example.org/plistor"},
      {1008, "The player's makers publish its transfer software at:", "https://example.org/player"},
      {1014, "Comments and bug reports are welcome at:", "mailto:plistor@example.org"},
  };
  int row = 0;
  for (const TCredit& c : credits) {
    auto* label = new QLabel(c.Text, this);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, row++, 0);
    layout->addWidget(new TLinkStatic(c.Id, c.Link, this), row++, 0);
  }
  QPushButton* ok = Button(this, 1, "OK");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, row, 0, Qt::AlignRight);
}

}  // namespace playlist
