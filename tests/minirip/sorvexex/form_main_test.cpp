/*
 * Runs the real window with a fake reader, encoder and decoder behind it and a scripted user
 * interface in place of the dialogs. Clicks, keys and menu actions enter through the widgets and
 * reach the fakes by way of the form, and the results are mostly read back from the widgets. The
 * fakes never finish a job by themselves, so a started job stands still until the test raises an
 * event or aborts it. Dialog answers have to be queued before the click that asks for them.
 */
#include "minirip/sorvexex/form_main.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "platform/activex/treeview.h"
#include "tests/minirip/sorvexex/fakes.h"
#include "tests/support/grabs.h"
#include "tests/support/tempdir.h"

namespace {

using namespace sorvexextest;

class FormMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new config folder, and no registry file from the environment, so that the default bit rate
    // expected below does not depend on who runs the tests.
    unsetenv("QUILLET_REGISTRY_FILE");
    setenv("XDG_CONFIG_HOME", Home.Path().c_str(), 1);
    // Must be in place before the form is built, so that no real dialog can open.
    ui::SetUserInterface(&Ui);
    // Lengths in milliseconds: 185900 is 185 whole seconds, shown as 03.05, and 257000 is shown as
    // 04.17.
    ACD.Lengths = {185900, 257000, 61000};
    Form = std::make_unique<sorvexex::form_main>(ACD, ENC, MP3);
    Form->show();
    // Sizes and visibility are checked later, so the window must really be on the screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  void TearDown() override {
    // The form goes while the interface and the fakes it uses still exist.
    Form.reset();
    ui::SetUserInterface(nullptr);
  }
  // Saves what the window shows, for a person to look at.
  void Grab(const std::string& Name) {
    EXPECT_TRUE(testsupport::SaveGrab(Form.get(), "sorvexex_" + Name));
  }
  int Boxes() const {
    int n = 0;
    // The comparison yields 0 or 1, so adding it up counts the message boxes and passes over the
    // other dialogs.
    for (const auto& c : Ui.Calls()) n += c.Kind == ui::TScriptedUserInterface::TKind::MessageBox;
    return n;
  }

  testsupport::TTempDir Home;
  ui::TScriptedUserInterface Ui;
  // Declared before the three fakes, which keep a reference to it.
  TLog L;
  TFakeReader ACD{L};
  TFakeEncoder ENC{L};
  TFakeDecoder MP3{L};
  std::unique_ptr<sorvexex::form_main> Form;
};

TEST_F(FormMainTest, EveryControlCarriesItsNameAndText) {
  // The search goes through all levels, so controls inside a frame are found from the form as
  // well.
  for (const char* name : {"frame_info",
                           "frame_from_cd",
                           "frame_from_mp3",
                           "frame_from_wav",
                           "frame_to_mp3",
                           "frame_to_wav",
                           "frame_progress",
                           "pic_logo",
                           "label_http_link",
                           "tree",
                           "command_refresh",
                           "pic_cd",
                           "text_mp3source",
                           "command_mp3source",
                           "text_wavsource",
                           "command_wavsource",
                           "text_mp3target",
                           "command_mp3target",
                           "combo_bitrate",
                           "label_temp",
                           "text_temp_folder",
                           "command_tempfolder",
                           "text_wavtarget",
                           "command_wavtarget",
                           "label_file",
                           "pbarg",
                           "barg",
                           "pbar",
                           "bar",
                           "label_count",
                           "label_status",
                           "command_abort"})
    EXPECT_NE(Form->findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(Form->frame_to_mp3->title(), "MP3 - Settings");
  EXPECT_EQ(Form->frame_from_cd->title(), "CD - Settings");
  EXPECT_EQ(Form->frame_progress->title(), "Progress");
  EXPECT_EQ(Form->command_refresh->toolTip(), "Refresh and clear tracks");
  // This is the fake's drive description, so the form must have asked the reader for it without
  // any click.
  EXPECT_EQ(Form->pic_cd->toolTip(), "Fake drive");
  EXPECT_EQ(Form->command_abort->text(), "&Abort");
  EXPECT_EQ(Form->label_count->text(), "(01 of 01)");
  EXPECT_EQ(Form->label_count->font().pointSize(), 12);
  ASSERT_EQ(Form->combo_bitrate->count(), 13);
  EXPECT_EQ(Form->combo_bitrate->itemText(0), "32000");
  EXPECT_EQ(Form->combo_bitrate->itemText(12), "320000");
  EXPECT_EQ(Form->combo_bitrate->currentText(), "96000");
  EXPECT_TRUE(Form->text_mp3target->isReadOnly());
  EXPECT_EQ(Form->mnu_action->title(), "&Action");
  QStringList items;
  for (QAction* a : Form->mnu_action->actions()) items << a->text();
  // The list is compared as a whole, so the order of the menu items counts too.
  EXPECT_EQ(items, (QStringList{"&0. Info", "&1. CD to MP3", "&2. CD to WAV", "&3. WAV to MP3",
                                "&4. MP3 to WAV"}));
  EXPECT_EQ(Form->mnu_go->text(), "&Go");
  EXPECT_EQ(Form->mnu_exit->text(), "&Exit");
  // The label is found by its text. One and the same label has to meet all three conditions; parts
  // spread over several labels do not count.
  bool tip = false;
  for (QLabel* l : Form->frame_to_mp3->findChildren<QLabel*>())
    tip |= l->text().startsWith(
               "TIP: Be sure to have a minimum of 50MB HDD-space for the temp-file.") &&
           l->text().contains("track-lenght") &&
           l->text().endsWith("this isn't done automatically.");
  EXPECT_TRUE(tip);
  EXPECT_EQ(Form->windowTitle(), "MP3Sorvex Extreme");
  Grab("info");
}

TEST_F(FormMainTest, TheActionMenuShowsTheFramesOfEachJob) {
  struct TCase {
    QAction* Item;
    // In order of place: the first frame belongs in the left position, the second in the right
    // one.
    std::vector<QGroupBox*> Shown;
    bool TempRow;
    QString Caption;
    std::string GrabName;
  } cases[] = {
      {Form->mnu_cd2mp3, {Form->frame_from_cd, Form->frame_to_mp3}, true, "CD to MP3", "cd_mp3"},
      {Form->mnu_cd2wav, {Form->frame_from_cd, Form->frame_to_wav}, true, "CD to WAV", "cd_wav"},
      {Form->mnu_wav2mp3,
       {Form->frame_from_wav, Form->frame_to_mp3},
       false,
       "WAV to MP3",
       "wav_mp3"},
      {Form->mnu_mp32wav,
       {Form->frame_from_mp3, Form->frame_to_wav},
       true,
       "MP3 to WAV",
       "mp3_wav"},
      {Form->mnu_info, {Form->frame_info}, true, "MP3Sorvex Extreme", ""},
  };
  // Every frame is checked in each case, so one left over from the case before is noticed.
  const std::vector<QGroupBox*> all = {
      Form->frame_info,   Form->frame_from_cd, Form->frame_from_mp3, Form->frame_from_wav,
      Form->frame_to_mp3, Form->frame_to_wav,  Form->frame_progress};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption.toStdString());
    // All cases run on the same window, each starting from the layout the last one left.
    c.Item->trigger();
    for (QGroupBox* f : all) {
      const auto at = std::find(c.Shown.begin(), c.Shown.end(), f);
      EXPECT_EQ(f->isVisible(), at != c.Shown.end()) << f->objectName().toStdString();
      if (at != c.Shown.end()) {
        // The first frame sits at x 8 and the second at x 248, both at y 8.
        EXPECT_EQ(f->pos(), QPoint(at == c.Shown.begin() ? 8 : 248, 8));
      }
    }
    // The row for the temporary folder lies in frame_to_mp3, so TempRow is compared only where
    // that frame is shown.
    if (c.Shown.size() > 1 && c.Shown[1] == Form->frame_to_mp3) {
      EXPECT_EQ(Form->text_temp_folder->isVisible(), c.TempRow);
      EXPECT_EQ(Form->label_temp->isVisible(), c.TempRow);
      EXPECT_EQ(Form->command_tempfolder->isVisible(), c.TempRow);
    }
    EXPECT_EQ(Form->windowTitle(), c.Caption);
    // The info page has an empty name because the test above already saves it.
    if (!c.GrabName.empty()) Grab(c.GrabName);
  }
}

TEST_F(FormMainTest, TreeEditsGoThroughTheNamingRule) {
  Form->mnu_cd2mp3->trigger();
  QTest::mouseClick(Form->command_refresh, Qt::LeftButton);
  ASSERT_EQ(Form->tree->NodeCount(), 3);
  EXPECT_EQ(Form->tree->NodeText(1), "Track 01  (03.05)");
  EXPECT_EQ(Form->tree->NodeText(2), "Track 02  (04.17)");
  // The cases build on each other: the empty name in the third falls back to "Intro?", which the
  // second has just set. The first brings up two boxes and leaves the old name.
  struct TCase {
    QString Typed;
    int Boxes;
    std::string Result;
  } cases[] = {{"a:b/c", 2, "Track 02  (04.17)"}, {"Intro?", 0, "Intro?"}, {"", 1, "Intro?"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    Ui.ClearCalls();
    // Items count from 0 and nodes from 1, so item 1 is node 2.
    QTreeWidgetItem* item = Form->tree->topLevelItem(1);
    Form->tree->setCurrentItem(item);
    Form->tree->editItem(item);
    // The line edit exists only while the item is being edited, so it has to be looked up anew in
    // each case.
    auto* editor = Form->tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    if (c.Typed.isEmpty()) {
      // Typing an empty text would leave the old name in the editor; deleting the selection really
      // empties it.
      QTest::keyClick(editor, Qt::Key_Delete);
    } else {
      QTest::keyClicks(editor, c.Typed);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    // The rule runs after the editor has closed.
    QTest::qWait(20);
    EXPECT_EQ(Boxes(), c.Boxes);
    EXPECT_EQ(Form->tree->NodeText(2), c.Result);
  }
  // A tick on the node's check box chooses the track.
  Form->tree->SetNodeChecked(2, true);
  // Asks the form and not the tree, so the way from one to the other is covered.
  EXPECT_TRUE(Form->NodeChecked(2));
  Grab("tree");
}

TEST_F(FormMainTest, AJobDisablesTheSettingsAndAbortBringsThemBack) {
  QTest::mouseClick(Form->command_refresh, Qt::LeftButton);
  Form->tree->SetNodeChecked(1, true);
  Form->mnu_cd2wav->trigger();
  // The blank in the path shows that the folder is taken over as it is.
  Ui.AnswerText("/tmp/wav out");
  QTest::mouseClick(Form->command_wavtarget, Qt::LeftButton);
  EXPECT_EQ(Form->text_wavtarget->text(), "/tmp/wav out");
  // The fake reader only logs the read, so the job stays in its first track while the checks below
  // run.
  Form->mnu_go->trigger();
  EXPECT_TRUE(Form->frame_progress->isVisible());
  EXPECT_FALSE(Form->frame_from_cd->isEnabled());
  EXPECT_FALSE(Form->frame_to_wav->isEnabled());
  // With the menus disabled too, no second job can be chosen or started during this one.
  EXPECT_FALSE(Form->mnu_action->isEnabled());
  EXPECT_FALSE(Form->mnu_go->isEnabled());
  EXPECT_EQ(Form->label_status->text(), "Sorving track from CD");
  // The track number with two digits, three blanks, then the node's text in quotes.
  EXPECT_EQ(Form->label_file->text(), "Track 01   \"Track 01  (03.05)\"");
  // Raised directly in place of a running read; 500 thousandths fill half the bar.
  ACD.OnActPosition(500);
  EXPECT_EQ(Form->bar->width(), Form->pbar->width() / 2);
  // The bar lies on pbar from the same corner, so its width alone shows the progress.
  EXPECT_EQ(Form->bar->geometry().topLeft(), Form->pbar->geometry().topLeft());
  Grab("progress");
  QTest::mouseClick(Form->command_abort, Qt::LeftButton);
  EXPECT_TRUE(Form->frame_info->isVisible());
  EXPECT_TRUE(Form->frame_from_cd->isEnabled());
  EXPECT_TRUE(Form->mnu_go->isEnabled());
  // The job claimed the drive, and Abort has to give it back.
  EXPECT_EQ(ACD.Use, 0);
  // 0 means that no job is chosen or running, the state the form returns to together with the info
  // page.
  EXPECT_EQ(Form->Logic().action(), 0);
}

}  // namespace
