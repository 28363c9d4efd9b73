// The one seam for everything modal a program shows: message boxes, the input box, folder
// and file choosers, a choice among items. Programs install the Qt implementation
// (TQtUserInterface); tests install TScriptedUserInterface, which records every call and
// answers from a script. All calls run on the UI thread. Every text is shown as plain text:
// titles from a server, a tag or a file name are never read as markup.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ui {

enum class TIcon { None, Information, Warning, Error, Question };

// Buttons of a message box, combinable; MessageBox returns the one pressed.
enum TButton : uint32_t {
  btNone = 0,
  btOK = 1u << 0,
  btCancel = 1u << 1,
  btYes = 1u << 2,
  btNo = 1u << 3,
  btAbort = 1u << 4,
  btRetry = 1u << 5,
  btIgnore = 1u << 6,
  btYesToAll = 1u << 7,
  btNoToAll = 1u << 8,
};

struct TMessageBox {
  std::string Caption;
  std::string Text;
  TIcon Icon = TIcon::None;
  uint32_t Buttons = btOK;
  TButton Default = btNone;  // btNone: the first of Buttons
  uintptr_t Owner = 0;       // the dialog (platform/win/dialogs.h) that owns the box; 0: none
};

struct TFileFilter {
  std::string Name;                   // "MP3 Files"
  std::vector<std::string> Patterns;  // {"*.mp3"}
};

class IUserInterface {
 public:
  virtual ~IUserInterface() = default;

  // Shows a box and returns the button pressed; closing the box returns btCancel when it
  // has one, else the default button.
  virtual TButton MessageBox(const TMessageBox& Box) = 0;

  // Asks for a line of text starting from Value. False when cancelled (Value unchanged).
  virtual bool InputBox(const std::string& Caption, const std::string& Prompt,
                        std::string& Value) = 0;

  // Chooses a folder starting at Folder. False when cancelled (Folder unchanged).
  virtual bool ChooseFolder(const std::string& Caption, std::string& Folder) = 0;

  // Chooses files to open (several when Multi) starting in Folder. False when cancelled.
  virtual bool ChooseOpenFiles(const std::string& Caption, const std::string& Folder,
                               const std::vector<TFileFilter>& Filters, bool Multi,
                               std::vector<std::string>& Files) = 0;

  // Chooses a file name to save to, starting from File. False when cancelled.
  virtual bool ChooseSaveFile(const std::string& Caption, const std::vector<TFileFilter>& Filters,
                              std::string& File) = 0;

  // Lets the user pick one of Items; returns its index, or -1 when cancelled. A program may
  // put its own window behind it (SetChooser).
  virtual int Choose(const std::string& Caption, const std::string& Prompt,
                     const std::vector<std::string>& Items) = 0;
};

// The installed interface; a TQtUserInterface until a program or test installs another.
IUserInterface& UserInterface();
// Installs Ui (not owned; null restores the Qt one). UI thread.
void SetUserInterface(IUserInterface* Ui);

// Shorthands over UserInterface().MessageBox.
TButton ShowMessageBox(const std::string& Caption, const std::string& Text, TIcon Icon,
                       uint32_t Buttons = btOK, TButton Default = btNone);

// The class library's boxes over UserInterface(). MessageDlg's caption follows its type
// ("Warning", "Error", "Information", "Confirm"; mtCustom: the application title), its icon
// too; ShowMessage is an OK box under the application title without an icon.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
TButton MessageDlg(const std::string& Text, TMsgDlgType Type, uint32_t Buttons = btOK,
                   TButton Default = btNone);
void ShowMessage(const std::string& Text);

// Qt dialogs. Choose uses the chooser set with SetChooser, else a list dialog.
class TQtUserInterface : public IUserInterface {
 public:
  using TChooser = std::function<int(const std::string& Caption, const std::string& Prompt,
                                     const std::vector<std::string>& Items)>;

  TButton MessageBox(const TMessageBox& Box) override;
  bool InputBox(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
  bool ChooseFolder(const std::string& Caption, std::string& Folder) override;
  bool ChooseOpenFiles(const std::string& Caption, const std::string& Folder,
                       const std::vector<TFileFilter>& Filters, bool Multi,
                       std::vector<std::string>& Files) override;
  bool ChooseSaveFile(const std::string& Caption, const std::vector<TFileFilter>& Filters,
                      std::string& File) override;
  int Choose(const std::string& Caption, const std::string& Prompt,
             const std::vector<std::string>& Items) override;

  void SetChooser(TChooser Chooser) { FChooser = std::move(Chooser); }

 private:
  TChooser FChooser;
};

// For tests: records every call in order and answers from a queue. A call with no scripted
// answer takes the default (a box: its default button; the others: cancelled).
class TScriptedUserInterface : public IUserInterface {
 public:
  enum class TKind { MessageBox, InputBox, ChooseFolder, ChooseOpenFiles, ChooseSaveFile, Choose };

  struct TCall {
    TKind Kind;
    std::string Caption;
    std::string Text;  // a box's text, the input box's or chooser's prompt, a folder or file
    TIcon Icon = TIcon::None;
    uint32_t Buttons = 0;
    std::vector<std::string> Items;  // Choose's items
    uintptr_t Owner = 0;             // a box's owner window
  };

  struct TAnswer {
    TButton Button = btNone;         // MessageBox
    bool Accept = true;              // the other calls: false = cancelled
    std::string Text;                // InputBox, ChooseFolder, ChooseSaveFile
    std::vector<std::string> Files;  // ChooseOpenFiles
    int Index = -1;                  // Choose
  };

  // Answers are taken in order, one a call of any kind.
  void Answer(TAnswer A) { FAnswers.push_back(std::move(A)); }
  void AnswerButton(TButton B) {
    TAnswer a;
    a.Button = B;
    Answer(std::move(a));
  }
  void AnswerText(std::string Text) {
    TAnswer a;
    a.Text = std::move(Text);
    Answer(std::move(a));
  }
  void AnswerCancel() {
    TAnswer a;
    a.Button = btCancel;
    a.Accept = false;
    Answer(std::move(a));
  }
  void AnswerIndex(int Index) {
    TAnswer a;
    a.Accept = Index >= 0;
    a.Index = Index;
    Answer(std::move(a));
  }
  void AnswerFiles(std::vector<std::string> Files) {
    TAnswer a;
    a.Files = std::move(Files);
    Answer(std::move(a));
  }
  // Called for each call before the queue is looked at; returning true means it filled A.
  std::function<bool(const TCall& Call, TAnswer& A)> OnCall;

  const std::vector<TCall>& Calls() const { return FCalls; }
  void ClearCalls() { FCalls.clear(); }
  size_t PendingAnswers() const { return FAnswers.size(); }

  TButton MessageBox(const TMessageBox& Box) override;
  bool InputBox(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
  bool ChooseFolder(const std::string& Caption, std::string& Folder) override;
  bool ChooseOpenFiles(const std::string& Caption, const std::string& Folder,
                       const std::vector<TFileFilter>& Filters, bool Multi,
                       std::vector<std::string>& Files) override;
  bool ChooseSaveFile(const std::string& Caption, const std::vector<TFileFilter>& Filters,
                      std::string& File) override;
  int Choose(const std::string& Caption, const std::string& Prompt,
             const std::vector<std::string>& Items) override;

 private:
  bool Next(const TCall& Call, TAnswer& A);

  std::vector<TCall> FCalls;
  std::deque<TAnswer> FAnswers;
};

// Launching files, web addresses and programs. A file or address goes to the desktop's
// opener; a program is started directly with its argument list, never through a shell.
class ILauncher {
 public:
  virtual ~ILauncher() = default;
  // Opens a document or URL with the desktop's default handler. False when it failed.
  virtual bool OpenDocument(const std::string& FileOrUrl) = 0;
  // Starts Program (a path, or a name looked up on PATH) detached. False when it failed.
  virtual bool StartProgram(const std::string& Program, const std::vector<std::string>& Args) = 0;
};

ILauncher& Launcher();
void SetLauncher(ILauncher* L);  // not owned; null restores the desktop one

// Records launches for tests; answers Result.
class TRecordingLauncher : public ILauncher {
 public:
  struct TLaunch {
    bool Document;
    std::string Target;
    std::vector<std::string> Args;
  };
  bool OpenDocument(const std::string& FileOrUrl) override {
    FLaunches.push_back({true, FileOrUrl, {}});
    return Result;
  }
  bool StartProgram(const std::string& Program, const std::vector<std::string>& Args) override {
    FLaunches.push_back({false, Program, Args});
    return Result;
  }
  const std::vector<TLaunch>& Launches() const { return FLaunches; }
  bool Result = true;

 private:
  std::vector<TLaunch> FLaunches;
};

}  // namespace ui
