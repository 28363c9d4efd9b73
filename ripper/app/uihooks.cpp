/*
 * Assigns callbacks without captures to the hooks of several components and clears the same set
 * again, so a hook added to one function needs its line in the other.
 */
#include "ripper/app/uihooks.h"

#include "platform/rtl/application.h"
#include "platform/ui/userinterface.h"
#include "ripper/audio/hitimer.h"
#include "ripper/audio/mmacmdlg.h"
#include "ripper/audio/wavein.h"
#include "ripper/cd/cdreader.h"

void InstallMessageHooks() {
  // The class library's exception display: the text under the application's title.
  Application()->OnShowException = [](const std::string& Message) {
    // The title is read when the box is shown, so one set after the installation still appears.
    ui::ShowMessageBox(Application()->Title(), Message, ui::TIcon::Error, ui::btOK);
  };
  TMMCDReader::ShowLoadError = [](const std::string& Text) {
    ui::MessageDlg(Text, ui::TMsgDlgType::mtError, ui::btOK);
  };
  SetACMMessageProc([](const std::string& Text) {
    ui::MessageDlg(Text, ui::TMsgDlgType::mtInformation, ui::btOK);
  });
  SetMMMessageBoxProc([](const std::string& Text, const std::string& Caption) {
    // MessageDlg is given no caption, so a message that brings its own goes to ShowMessageBox
    // instead.
    if (Caption.empty())
      ui::MessageDlg(Text, ui::TMsgDlgType::mtInformation, ui::btOK);
    else
      ui::ShowMessageBox(Caption, Text, ui::TIcon::Information, ui::btOK);
  });
  // The caption comes first here, unlike in the wave-input hook above; both are strings, so a swap
  // would still compile.
  TMMHiTimer::MessageBox = [](const std::string& Caption, const std::string& Text) {
    ui::ShowMessageBox(Caption, Text, ui::TIcon::Warning, ui::btOK);
  };
}

void RemoveMessageHooks() {
  Application()->OnShowException = nullptr;
  TMMCDReader::ShowLoadError = nullptr;
  SetACMMessageProc(nullptr);
  SetMMMessageBoxProc(nullptr);
  TMMHiTimer::MessageBox = nullptr;
}
