#include "platform/ui/userinterface.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace {

TEST(ScriptedUserInterfaceTest, RecordsCallsAndAnswersInOrder) {
  ui::TScriptedUserInterface s;
  ui::SetUserInterface(&s);
  s.AnswerButton(ui::btNo);
  s.AnswerText("typed");
  EXPECT_EQ(ui::ShowMessageBox("Cap", "Text?", ui::TIcon::Question, ui::btYes | ui::btNo),
            ui::btNo);
  std::string v = "start";
  EXPECT_TRUE(ui::UserInterface().InputBox("In", "Name:", v));
  EXPECT_EQ(v, "typed");
  // Nothing scripted: a box takes its default, the others are cancelled.
  EXPECT_EQ(ui::ShowMessageBox("Cap", "x", ui::TIcon::Error, ui::btOK | ui::btCancel, ui::btCancel),
            ui::btCancel);
  std::string folder = "/a";
  EXPECT_FALSE(ui::UserInterface().ChooseFolder("F", folder));
  EXPECT_EQ(folder, "/a");
  EXPECT_EQ(ui::UserInterface().Choose("C", "P", {"a", "b"}), -1);
  // Cancelled and defaulted requests are recorded too: two boxes, a text input, a folder choice
  // and a list choice, the last at index 4.
  ASSERT_EQ(s.Calls().size(), 5u);
  EXPECT_EQ(s.Calls()[0].Caption, "Cap");
  EXPECT_EQ(s.Calls()[0].Text, "Text?");
  EXPECT_EQ(s.Calls()[0].Buttons, static_cast<uint32_t>(ui::btYes | ui::btNo));
  EXPECT_EQ(s.Calls()[4].Items, (std::vector<std::string>{"a", "b"}));
  ui::SetUserInterface(nullptr);
}

TEST(QtUserInterfaceTest, MessageBoxShowsOutsideTextAsPlainText) {
  // Close the box from the event loop and check what it showed.
  QString shown;
  // Starts as AutoText, so the PlainText seen at the end must have come from the box.
  Qt::TextFormat format = Qt::AutoText;
  // The timer has to be armed before MessageBox is called, because that call does not return until
  // a button is pressed; the callback runs in the box's own event loop.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* mb = qobject_cast<QMessageBox*>(w)) {
        shown = mb->text();
        format = mb->textFormat();
        // Yes is clicked although No is the default, which shows that the result comes from the
        // click.
        mb->button(QMessageBox::Yes)->click();
      }
    }
  });
  ui::TQtUserInterface q;
  ui::TButton b = q.MessageBox(
      {"Title", "<b>Don't</b> & co", ui::TIcon::Question, ui::btYes | ui::btNo, ui::btNo});
  EXPECT_EQ(b, ui::btYes);
  EXPECT_EQ(shown, "<b>Don't</b> & co");
  EXPECT_EQ(format, Qt::PlainText);
}

TEST(RecordingLauncherTest, KeepsArgumentsApart) {
  ui::TRecordingLauncher l;
  ui::SetLauncher(&l);
  // The blank, the dollar sign and the quotes would change under a shell; they must arrive
  // unaltered as three separate arguments.
  ui::Launcher().StartProgram("player", {"a b.mp3", "$HOME", "'q'"});
  ui::Launcher().OpenDocument("https://example.invalid/");
  ASSERT_EQ(l.Launches().size(), 2u);
  EXPECT_EQ(l.Launches()[0].Args, (std::vector<std::string>{"a b.mp3", "$HOME", "'q'"}));
  EXPECT_TRUE(l.Launches()[1].Document);
  ui::SetLauncher(nullptr);
}

}  // namespace
