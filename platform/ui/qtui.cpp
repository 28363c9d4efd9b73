// Qt dialogs and the desktop launcher behind the user-interface seam.
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "platform/ui/userinterface.h"
#include "platform/win/dialogs.h"

namespace ui {

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

const std::pair<TButton, QMessageBox::StandardButton> kButtons[] = {
    {btOK, QMessageBox::Ok},           {btCancel, QMessageBox::Cancel},
    {btYes, QMessageBox::Yes},         {btNo, QMessageBox::No},
    {btAbort, QMessageBox::Abort},     {btRetry, QMessageBox::Retry},
    {btIgnore, QMessageBox::Ignore},   {btYesToAll, QMessageBox::YesToAll},
    {btNoToAll, QMessageBox::NoToAll},
};

QString FilterText(const std::vector<TFileFilter>& Filters) {
  QStringList parts;
  for (const auto& f : Filters) {
    QStringList pats;
    for (const auto& p : f.Patterns) pats << Q(p);
    parts << Q(f.Name) + " (" + pats.join(' ') + ")";
  }
  return parts.join(";;");
}

TQtUserInterface& QtUi() {
  static TQtUserInterface ui;
  return ui;
}
IUserInterface* g_ui = nullptr;

class TDesktopLauncher : public ILauncher {
 public:
  bool OpenDocument(const std::string& FileOrUrl) override {
    QUrl url = QUrl::fromUserInput(Q(FileOrUrl), QString(), QUrl::AssumeLocalFile);
    return url.isValid() && QDesktopServices::openUrl(url);
  }
  bool StartProgram(const std::string& Program, const std::vector<std::string>& Args) override {
    QStringList args;
    for (const auto& a : Args) args << Q(a);
    return QProcess::startDetached(Q(Program), args);
  }
};
TDesktopLauncher& DesktopLauncher() {
  static TDesktopLauncher l;
  return l;
}
ILauncher* g_launcher = nullptr;

}  // namespace

IUserInterface& UserInterface() { return g_ui ? *g_ui : QtUi(); }
void SetUserInterface(IUserInterface* Ui) { g_ui = Ui; }
ILauncher& Launcher() { return g_launcher ? *g_launcher : DesktopLauncher(); }
void SetLauncher(ILauncher* L) { g_launcher = L; }

TButton ShowMessageBox(const std::string& Caption, const std::string& Text, TIcon Icon,
                       uint32_t Buttons, TButton Default) {
  return UserInterface().MessageBox(TMessageBox{Caption, Text, Icon, Buttons, Default});
}

TButton MessageDlg(const std::string& Text, TMsgDlgType Type, uint32_t Buttons, TButton Default) {
  switch (Type) {
    case TMsgDlgType::mtWarning:
      return ShowMessageBox("Warning", Text, TIcon::Warning, Buttons, Default);
    case TMsgDlgType::mtError:
      return ShowMessageBox("Error", Text, TIcon::Error, Buttons, Default);
    case TMsgDlgType::mtInformation:
      return ShowMessageBox("Information", Text, TIcon::Information, Buttons, Default);
    case TMsgDlgType::mtConfirmation:
      return ShowMessageBox("Confirm", Text, TIcon::Question, Buttons, Default);
    case TMsgDlgType::mtCustom:
      break;
  }
  return ShowMessageBox(Application()->Title(), Text, TIcon::None, Buttons, Default);
}

void ShowMessage(const std::string& Text) {
  ShowMessageBox(Application()->Title(), Text, TIcon::None, btOK);
}

TButton TQtUserInterface::MessageBox(const TMessageBox& Box) {
  ASSERT_UI_THREAD();
  QMessageBox mb(static_cast<QWidget*>(GetDialogWidget(Box.Owner)));
  mb.setWindowTitle(Q(Box.Caption));
  mb.setTextFormat(Qt::PlainText);
  mb.setText(Q(Box.Text));
  switch (Box.Icon) {
    case TIcon::None:
      mb.setIcon(QMessageBox::NoIcon);
      break;
    case TIcon::Information:
      mb.setIcon(QMessageBox::Information);
      break;
    case TIcon::Warning:
      mb.setIcon(QMessageBox::Warning);
      break;
    case TIcon::Error:
      mb.setIcon(QMessageBox::Critical);
      break;
    case TIcon::Question:
      mb.setIcon(QMessageBox::Question);
      break;
  }
  QMessageBox::StandardButtons std;
  for (const auto& [b, q] : kButtons)
    if (Box.Buttons & b) std |= q;
  if (!std) std = QMessageBox::Ok;
  mb.setStandardButtons(std);
  for (const auto& [b, q] : kButtons)
    if (Box.Default == b) mb.setDefaultButton(q);
  int r = mb.exec();
  for (const auto& [b, q] : kButtons)
    if (r == q) return b;
  return (Box.Buttons & btCancel) ? btCancel : (Box.Default != btNone ? Box.Default : btOK);
}

bool TQtUserInterface::InputBox(const std::string& Caption, const std::string& Prompt,
                                std::string& Value) {
  ASSERT_UI_THREAD();
  bool ok = false;
  QString s =
      QInputDialog::getText(nullptr, Q(Caption), Q(Prompt), QLineEdit::Normal, Q(Value), &ok);
  if (ok) Value = s.toStdString();
  return ok;
}

bool TQtUserInterface::ChooseFolder(const std::string& Caption, std::string& Folder) {
  ASSERT_UI_THREAD();
  QString s = QFileDialog::getExistingDirectory(nullptr, Q(Caption), Q(Folder));
  if (s.isEmpty()) return false;
  Folder = s.toStdString();
  return true;
}

bool TQtUserInterface::ChooseOpenFiles(const std::string& Caption, const std::string& Folder,
                                       const std::vector<TFileFilter>& Filters, bool Multi,
                                       std::vector<std::string>& Files) {
  ASSERT_UI_THREAD();
  QStringList chosen;
  if (Multi) {
    chosen = QFileDialog::getOpenFileNames(nullptr, Q(Caption), Q(Folder), FilterText(Filters));
  } else {
    QString s = QFileDialog::getOpenFileName(nullptr, Q(Caption), Q(Folder), FilterText(Filters));
    if (!s.isEmpty()) chosen << s;
  }
  if (chosen.isEmpty()) return false;
  Files.clear();
  for (const auto& s : chosen) Files.push_back(s.toStdString());
  return true;
}

bool TQtUserInterface::ChooseSaveFile(const std::string& Caption,
                                      const std::vector<TFileFilter>& Filters, std::string& File) {
  ASSERT_UI_THREAD();
  QString s = QFileDialog::getSaveFileName(nullptr, Q(Caption), Q(File), FilterText(Filters));
  if (s.isEmpty()) return false;
  File = s.toStdString();
  return true;
}

int TQtUserInterface::Choose(const std::string& Caption, const std::string& Prompt,
                             const std::vector<std::string>& Items) {
  ASSERT_UI_THREAD();
  if (FChooser) return FChooser(Caption, Prompt, Items);
  QStringList items;
  for (const auto& i : Items) items << Q(i);
  bool ok = false;
  QString s = QInputDialog::getItem(nullptr, Q(Caption), Q(Prompt), items, 0, false, &ok);
  return ok ? static_cast<int>(items.indexOf(s)) : -1;
}

}  // namespace ui
