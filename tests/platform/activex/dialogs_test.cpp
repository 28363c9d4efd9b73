/*
 * Checks filter parsing and the file and folder choosers without a display. A scripted user
 * interface is installed globally, gives out prepared answers and records the calls it gets. It is
 * a local object, so the tests that install it must reset the global pointer before they return.
 */
#include "platform/activex/dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogTest, FilterPairsBecomeNamedPatterns) {
  const auto f = activex::TCommonDialog::ParseFilter("MP3 Files (*.mp3)|*.mp3|All (*.*)|*.*;*");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Name, "MP3 Files");
  EXPECT_EQ(f[0].Patterns, std::vector<std::string>{"*.mp3"});
  EXPECT_EQ(f[1].Name, "All");
  EXPECT_EQ(f[1].Patterns, (std::vector<std::string>{"*.*", "*"}));
  EXPECT_TRUE(activex::TCommonDialog::ParseFilter("odd").empty());
}

TEST(FileDialogTest, ShowOpenPassesTheStartAndKeepsTheNameWhenCancelled) {
  ui::TScriptedUserInterface s;
  ui::SetUserInterface(&s);
  activex::TCommonDialog d;
  d.Filter = "WAV Files (*.wav)|*.wav";
  d.InitDir = "/music/old.wav";
  s.AnswerFiles({"/music/new.wav"});
  d.ShowOpen();
  EXPECT_EQ(d.FileName, "/music/new.wav");
  ASSERT_EQ(s.Calls().size(), 1u);
  EXPECT_EQ(s.Calls()[0].Text, "/music/old.wav");
  // Emptied first, so the empty name after the cancel shows that nothing was written.
  d.FileName.clear();
  s.AnswerCancel();
  d.ShowOpen();
  EXPECT_EQ(d.FileName, "");
  ui::SetUserInterface(nullptr);
}

TEST(FolderChooserTest, ACancelledChooserLeavesNoFolder) {
  ui::TScriptedUserInterface s;
  ui::SetUserInterface(&s);
  activex::TFolderChooser c;
  c.Caption = "Select MP3 Target Folder";
  c.Folder = "/start";
  s.AnswerText("/chosen");
  c.Show();
  EXPECT_EQ(c.Folder, "/chosen");
  EXPECT_EQ(s.Calls()[0].Caption, "Select MP3 Target Folder");
  EXPECT_EQ(s.Calls()[0].Text, "/start");  // preselected
  s.AnswerCancel();
  // Folder still holds "/chosen" here, so the empty result shows that cancelling clears it.
  c.Show();
  EXPECT_EQ(c.Folder, "");
  ui::SetUserInterface(nullptr);
}

}  // namespace
