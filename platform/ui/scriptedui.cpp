#include "platform/ui/userinterface.h"

namespace ui {

namespace {
TButton FirstButton(uint32_t Buttons) {
  for (uint32_t b = 1; b != 0 && b <= btNoToAll; b <<= 1)
    if (Buttons & b) return static_cast<TButton>(b);
  return btOK;
}
}  // namespace

bool TScriptedUserInterface::Next(const TCall& Call, TAnswer& A) {
  FCalls.push_back(Call);
  if (OnCall && OnCall(Call, A)) return true;
  if (FAnswers.empty()) return false;
  A = std::move(FAnswers.front());
  FAnswers.pop_front();
  return true;
}

TButton TScriptedUserInterface::MessageBox(const TMessageBox& Box) {
  TAnswer a;
  TCall call{TKind::MessageBox, Box.Caption, Box.Text, Box.Icon, Box.Buttons, {}};
  call.Owner = Box.Owner;
  if (Next(call, a) && a.Button != btNone) return a.Button;
  return Box.Default != btNone ? Box.Default : FirstButton(Box.Buttons);
}

bool TScriptedUserInterface::InputBox(const std::string& Caption, const std::string& Prompt,
                                      std::string& Value) {
  TAnswer a;
  if (!Next({TKind::InputBox, Caption, Prompt, TIcon::None, 0, {Value}}, a) || !a.Accept)
    return false;
  Value = a.Text;
  return true;
}

bool TScriptedUserInterface::ChooseFolder(const std::string& Caption, std::string& Folder) {
  TAnswer a;
  if (!Next({TKind::ChooseFolder, Caption, Folder, TIcon::None, 0, {}}, a) || !a.Accept)
    return false;
  Folder = a.Text;
  return true;
}

bool TScriptedUserInterface::ChooseOpenFiles(const std::string& Caption, const std::string& Folder,
                                             const std::vector<TFileFilter>& Filters, bool Multi,
                                             std::vector<std::string>& Files) {
  (void)Filters;
  TAnswer a;
  if (!Next({TKind::ChooseOpenFiles, Caption, Folder, TIcon::None, Multi ? 1u : 0u, {}}, a) ||
      !a.Accept)
    return false;
  Files = a.Files;
  return true;
}

bool TScriptedUserInterface::ChooseSaveFile(const std::string& Caption,
                                            const std::vector<TFileFilter>& Filters,
                                            std::string& File) {
  (void)Filters;
  TAnswer a;
  if (!Next({TKind::ChooseSaveFile, Caption, File, TIcon::None, 0, {}}, a) || !a.Accept)
    return false;
  File = a.Text;
  return true;
}

int TScriptedUserInterface::Choose(const std::string& Caption, const std::string& Prompt,
                                   const std::vector<std::string>& Items) {
  TAnswer a;
  if (!Next({TKind::Choose, Caption, Prompt, TIcon::None, 0, Items}, a) || !a.Accept) return -1;
  return a.Index >= 0 && a.Index < static_cast<int>(Items.size()) ? a.Index : -1;
}

}  // namespace ui
