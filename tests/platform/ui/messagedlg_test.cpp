/*
 * Checks that a message dialog's type decides its caption and icon, by recording the calls in a
 * scripted user interface instead of showing boxes. The custom type and ShowMessage take the
 * application title as their caption, so the title is set first.
 */
#include <gtest/gtest.h>

#include "platform/rtl/application.h"
#include "platform/ui/userinterface.h"

namespace {

TEST(MessageDlgTest, CaptionAndIconFollowTheType) {
  ui::TScriptedUserInterface s;
  ui::SetUserInterface(&s);
  Application()->SetTitle("MP3 Quillet! Digital");
  s.AnswerButton(ui::btNo);
  const struct {
    ui::TMsgDlgType Type;
    const char* Caption;
    ui::TIcon Icon;
  } cases[] = {
      {ui::TMsgDlgType::mtConfirmation, "Confirm", ui::TIcon::Question},
      {ui::TMsgDlgType::mtWarning, "Warning", ui::TIcon::Warning},
      {ui::TMsgDlgType::mtError, "Error", ui::TIcon::Error},
      {ui::TMsgDlgType::mtInformation, "Information", ui::TIcon::Information},
      {ui::TMsgDlgType::mtCustom, "MP3 Quillet! Digital", ui::TIcon::None},
  };
  // The first case is called apart from the loop because it uses the scripted answer and its own
  // buttons. It is still call 0, so the recorded calls line up with the table by index.
  EXPECT_EQ(ui::MessageDlg("Sure?", cases[0].Type, ui::btYes | ui::btNo), ui::btNo);
  for (size_t i = 1; i < std::size(cases); ++i) ui::MessageDlg("text", cases[i].Type);
  ui::ShowMessage("plain");
  // Five typed dialogs and the plain message make six calls.
  ASSERT_EQ(s.Calls().size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Caption);
    EXPECT_EQ(s.Calls()[i].Caption, cases[i].Caption);
    EXPECT_EQ(s.Calls()[i].Icon, cases[i].Icon);
  }
  EXPECT_EQ(s.Calls()[0].Buttons, static_cast<uint32_t>(ui::btYes | ui::btNo));
  EXPECT_EQ(s.Calls().back().Caption, "MP3 Quillet! Digital");
  EXPECT_EQ(s.Calls().back().Text, "plain");
  EXPECT_EQ(s.Calls().back().Icon, ui::TIcon::None);
  EXPECT_EQ(s.Calls().back().Buttons, static_cast<uint32_t>(ui::btOK));
  ui::SetUserInterface(nullptr);
}

}  // namespace
