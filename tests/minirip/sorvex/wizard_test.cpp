// The wizard's three windows on scripted controls: the test ticks, names and clicks as a
// user would, raises the controls' events itself and compares the calls in order.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "minirip/sorvex/form_cd_select.h"
#include "minirip/sorvex/form_options.h"
#include "minirip/sorvex/form_status.h"
#include "minirip/sorvex/program.h"
#include "tests/minirip/sorvex/fakes.h"
#include "tests/support/grabs.h"
#include "tests/support/pump.h"
#include "tests/support/tempdir.h"

namespace {

using namespace sorvextest;
using TKind = ui::TScriptedUserInterface::TKind;
using activex::Fire;

// Every test gets a started program on a fake reader and a fake encoder that share the log L, so
// one comparison also checks the order of calls between the two controls.
class SorvexWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set here. The folder must not exist yet, because one test puts a symbolic
    // link in its place.
    Temp = Home.Path() + "/cache";
    Music = Home.Path() + "/Music";
    ::mkdir(Music.c_str(), 0700);
    // Step 2 offers the Music folder below this HOME as its first target, so the tests never write
    // to the real one.
    setenv("HOME", Home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home.Path() + "/config").c_str(), 1);
    setenv("SORVEX_TEMP_DIR", Temp.c_str(), 1);
    // Installed before the program starts, so a box that comes up during the start is recorded
    // too.
    ui::SetUserInterface(&Ui);
    Program = std::make_unique<sorvex::TProgram>(ACD, ENC);
    // The end of the program is only counted, so a test can check that it comes exactly once and
    // can go on afterwards.
    Program->OnEnd = [this] { ++Ends; };
    Program->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Step1()));
  }
  void TearDown() override {
    // The program goes first, while the scripted interface is still installed. Two tests call
    // TearDown and SetUp themselves between their cases, so the pair has to work repeatedly on one
    // fixture.
    Program.reset();
    ui::SetUserInterface(nullptr);
    unsetenv("SORVEX_TEMP_DIR");
    setenv("HOME", OldHome.c_str(), 1);
  }
  sorvex::form_cd_select* Step1() const { return Program->CdSelect(); }
  // Null until Continue has been clicked with at least one track ticked.
  sorvex::form_options* Step2() const { return Program->OptionsIfLoaded(); }
  sorvex::Form_status* Step3() const { return Program->Status(); }

  // Place counts from 1 like the track numbers, the list from 0: Tick(2) checks row 1. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void Tick(int Place) {
    QListWidgetItem* item = Step1()->List1->item(Place - 1);
    ASSERT_NE(item, nullptr);
    item->setCheckState(Qt::Checked);
  }
  // A right click on the list, where the item at Place lies.
  void RightClick(int Place) {
    QListWidget* list = Step1()->List1;
    // The rectangle is in the viewport's coordinates, so the click has to go to the viewport and
    // not to the list itself.
    const QRect r = list->visualItemRect(list->item(Place - 1));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, r.center());
  }
  void LeftClick(int Place) {
    QListWidget* list = Step1()->List1;
    const QRect r = list->visualItemRect(list->item(Place - 1));
    // 20 pixels right of the centre is well away from a check box at the left edge, so the click
    // moves the focus and leaves the tick alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center() + QPoint(20, 0));
  }
  // Continue with the ticked tracks, then start with the target folder shown.
  void RunTo(const std::string& Target) {
    // At least one track must be ticked by now, or step 2 stays null and the helper stops at the
    // next line.
    QTest::mouseClick(Step1()->Command_next, Qt::LeftButton);
    ASSERT_NE(Step2(), nullptr);
    // The answer has to be waiting before the click, since the folder is asked for while the click
    // is handled.
    Ui.AnswerText(Target);
    QTest::mouseClick(Step2()->Command_folder, Qt::LeftButton);
    QTest::mouseClick(Step2()->Command_sorv, Qt::LeftButton);
  }
  // The recorded calls also hold input boxes and folder choosers. Only message boxes are kept
  // here, so a test may use RunTo or name a track and still count the boxes.
  std::vector<ui::TScriptedUserInterface::TCall> Boxes() const {
    std::vector<ui::TScriptedUserInterface::TCall> out;
    for (const auto& c : Ui.Calls())
      if (c.Kind == TKind::MessageBox) out.push_back(c);
    return out;
  }
  // Compares whole entries, so arguments must be given as they were logged.
  int Count(const std::string& Call) const {
    return static_cast<int>(std::count(L.begin(), L.end(), Call));
  }
  // Empties the log, so that the next comparison covers only what happens from here on.
  void Mark() { L.clear(); }
  std::string TempWav() const { return Temp + "/temp.wav"; }
  void Grab(QWidget* W, const std::string& Name) {
    EXPECT_TRUE(testsupport::SaveGrab(W, "sorvex_" + Name));
  }

  // Read when the fixture is built, before SetUp changes HOME. The fallback is needed because a
  // std::string must not be built from a null pointer.
  std::string OldHome = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  testsupport::TTempDir Home;
  std::string Temp, Music;
  ui::TScriptedUserInterface Ui;
  // Declared before the two controls, whose initialisers use it.
  TLog L;
  TFakeReader ACD{L};
  TFakeEncoder ENC{L};
  // Declared after the controls it works on, so it is destroyed before them.
  std::unique_ptr<sorvex::TProgram> Program;
  int Ends = 0;
};

// Each OnReadComplete starts the encoder and each OnThreadEnded starts the next read. After the
// last track OnThreadEnded gives the drive back and ends the program instead.
TEST_F(SorvexWizardTest, Tracks2And4Of5AreReadAndEncodedInTurn) {
  EXPECT_EQ(L, (TLog{"ACD.Open", "ACD.SelectDrive(1)"}));
  ASSERT_EQ(Step1()->List1->count(), 5);
  EXPECT_EQ(Step1()->List1->item(0)->text(), "01 Track 01");
  EXPECT_EQ(Step1()->List1->item(4)->text(), "05 Track 05");
  Tick(2);
  Tick(4);
  Mark();
  RunTo(Home.Path() + "/out");
  // BeginDriveUse comes from Continue, the other two calls from the start button. 96000 is the
  // rate that step 2 has preselected.
  EXPECT_EQ(L, (TLog{"ACD.BeginDriveUse", "ENC.SetBitRate(96000)",
                     "ACD.ReadTrackToWav(2," + TempWav() + ")"}));
  // The two lists run in parallel: the first name, without the item's leading number, belongs to
  // the first number, 2.
  EXPECT_EQ(Program->Steuer.track_names, (std::vector<std::string>{"Track 02", "Track 04"}));
  EXPECT_EQ(Program->Steuer.track_numbers, (std::vector<int16_t>{2, 4}));
  EXPECT_EQ(Step3()->label_tracks->text(), "Track 02  (1/2)");

  // The position counts in thousandths of the track, so 500 fills half the bar.
  Fire(ACD.OnActPosition, 500);
  EXPECT_EQ(Step3()->bar1->width(), Step3()->pbar1->width() / 2);
  Mark();
  Fire(ACD.OnReadComplete);
  EXPECT_EQ(Step3()->bar1->width(), 0);
  const std::string out = Home.Path() + "/out/";
  EXPECT_EQ(L,
            (TLog{"ENC.SetSamplingRate(44100)",
                  "ENC.SetFiles(" + TempWav() + "," + out + "Track 02.mp3)", "ENC.StartEncoding"}));
  // 25 frames of a total of 100 make a quarter of the bar.
  Fire(ENC.OnActFrame, 25);
  EXPECT_EQ(Step3()->bar2->width(), Step3()->pbar2->width() / 4);
  Mark();
  Fire(ENC.OnThreadEnded);
  // Both tracks go through the same temp.wav, so the second read may start only when the encoder
  // has finished with the first.
  EXPECT_EQ(L, (TLog{"ACD.ReadTrackToWav(4," + TempWav() + ")"}));
  EXPECT_EQ(Step3()->label_tracks->text(), "Track 04  (2/2)");
  EXPECT_EQ(Step3()->bar2->width(), 0);
  Mark();
  Fire(ACD.OnReadComplete);
  // The last read is done but its encoding is not, so nothing may be reported yet.
  EXPECT_TRUE(Boxes().empty());
  Fire(ENC.OnThreadEnded);
  // The log was last emptied before the second read ended, so this covers both events. The drive
  // is given back after the last encoding, not after the last read.
  EXPECT_EQ(L, (TLog{"ENC.SetSamplingRate(44100)",
                     "ENC.SetFiles(" + TempWav() + "," + out + "Track 04.mp3)", "ENC.StartEncoding",
                     "ACD.EndDriveUse"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "All conversions complete");
  EXPECT_EQ(Boxes()[0].Caption, "READY");
  EXPECT_EQ(Boxes()[0].Icon, ui::TIcon::Information);
  EXPECT_EQ(Ends, 1);
  EXPECT_EQ(ACD.Use, 0);
  EXPECT_FALSE(Step3()->isVisible());
}

// The item that has the focus is named, whatever item the right click lies on.
TEST_F(SorvexWizardTest, ARightClickNamesTheFocusedItem) {
  // Clears any current item, so the first right click has nothing to name.
  Step1()->List1->setCurrentItem(nullptr);
  RightClick(2);
  EXPECT_TRUE(Ui.Calls().empty());  // no item has the focus
  LeftClick(3);
  Ui.AnswerText("Intro");
  RightClick(1);
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Kind, TKind::InputBox);
  // The prompt shows the item's whole text, while the answer replaces only what follows the
  // number.
  EXPECT_EQ(Ui.Calls()[0].Text, "Name for 03 Track 03");
  EXPECT_EQ(Step1()->List1->item(2)->text(), "03 Intro");
  EXPECT_EQ(Step1()->List1->item(0)->text(), "01 Track 01");
  // The right click on the first item must not have moved the focus away from the third.
  EXPECT_EQ(Step1()->List1->currentRow(), 2);
}

// Each case names track 3 in the input box, then follows the name into the list and into the file
// handed to the encoder.
TEST_F(SorvexWizardTest, TheNameGivenToATrackNamesItsFile) {
  struct TCase {
    const char* What;
    bool Cancel;
    std::string Answer;
    // The item shows the number, one blank and the answer unchanged: a cancel leaves "03 ", and
    // three blanks leave four after the number.
    std::string Item;
    // A cancelled or blank name falls back to "Track 3", without the zero. A refused one keeps the
    // earlier "Track 03".
    std::string File;
    // A refused answer brings up one message box and leaves the item as it was.
    bool Refused;
  } cases[] = {
      {"a given name", false, "Intro", "03 Intro", "Intro.mp3", false},
      {"a cancelled box", true, "", "03 ", "Track 3.mp3", false},
      {"a blank name", false, "   ", "03    ", "Track 3.mp3", false},
      {"blanks around a name", false, " Intro ", "03  Intro ", " Intro .mp3", false},
      {"a name with a slash", false, "../../etc/x", "03 Track 03", "Track 03.mp3", true},
      {"the parent folder", false, "..", "03 Track 03", "Track 03.mp3", true},
      {"a name with a NUL", false, std::string("a\0b", 3), "03 Track 03", "Track 03.mp3", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // SetUp has already run once for this test, so each case first ends that program and starts a
    // new one. The log is cleared after TearDown, so nothing logged while the old program ended
    // remains.
    TearDown();
    L.clear();
    Ui.ClearCalls();
    Ends = 0;
    SetUp();
    LeftClick(3);
    if (c.Cancel)
      Ui.AnswerCancel();
    else
      Ui.AnswerText(c.Answer);
    RightClick(3);
    EXPECT_EQ(Step1()->List1->item(2)->text().toStdString(), c.Item);
    ASSERT_EQ(Boxes().size(), c.Refused ? 1u : 0u);
    if (c.Refused) {
      EXPECT_EQ(Boxes()[0].Caption, "sorvex");
    }
    Tick(3);
    RunTo(Home.Path() + "/out");
    Fire(ACD.OnReadComplete);
    // The end of a read logs SetSamplingRate, SetFiles and StartEncoding, so the second entry from
    // the end is SetFiles.
    EXPECT_EQ(L.at(L.size() - 2),
              "ENC.SetFiles(" + TempWav() + "," + Home.Path() + "/out/" + c.File + ")");
  }
}

TEST_F(SorvexWizardTest, SelectAllAndNoneTickEveryItem) {
  QTest::mouseClick(Step1()->Command_Selectall, Qt::LeftButton);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Step1()->List1->item(i)->checkState(), Qt::Checked);
  // The list is fully ticked at this point, so the loop below cannot pass merely because the items
  // started out unticked.
  QTest::mouseClick(Step1()->Command_selectnone, Qt::LeftButton);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Step1()->List1->item(i)->checkState(), Qt::Unchecked);
}

TEST_F(SorvexWizardTest, RefreshReReadsTheDiscAndLosesTheNames) {
  LeftClick(1);
  Ui.AnswerText("Intro");
  RightClick(1);
  // A disc with another number of tracks shows that the list is built anew and not just
  // relabelled.
  ACD.Tracks = 2;
  Mark();
  QTest::mouseClick(Step1()->Command_refresh, Qt::LeftButton);
  EXPECT_EQ(L, (TLog{"ACD.ReReadDisc"}));
  ASSERT_EQ(Step1()->List1->count(), 2);
  EXPECT_EQ(Step1()->List1->item(0)->text(), "01 Track 01");

  // A failing re-read has to end in a box with the control's text, not in an exception that leaves
  // the click.
  ACD.ReReadError = "No CD drive found";
  QTest::mouseClick(Step1()->Command_refresh, Qt::LeftButton);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "No CD drive found");
}

TEST_F(SorvexWizardTest, ContinueWithNothingTickedStaysOnStep1) {
  QTest::mouseClick(Step1()->Command_next, Qt::LeftButton);
  // Step 2 is not even loaded, and the drive has not been claimed.
  EXPECT_EQ(Step2(), nullptr);
  EXPECT_TRUE(Step1()->isVisible());
  EXPECT_EQ(Count("ACD.BeginDriveUse"), 0);
  EXPECT_TRUE(Program->Steuer.track_names.empty());
}

TEST_F(SorvexWizardTest, ClosingStep1EndsTheProgramOnTheTimer) {
  Step1()->close();
  // Closing the window does not end the program by itself; a later timer tick does.
  EXPECT_EQ(Ends, 0);
  // The timer ticks every half second.
  EXPECT_TRUE(PumpUntil([&] { return Ends == 1; }, 3000));
  EXPECT_EQ(Count("ACD.EndDriveUse"), 0);  // none was begun
}

TEST_F(SorvexWizardTest, ClosingStep2EndsTheProgramAndTheDriveUse) {
  Tick(1);
  QTest::mouseClick(Step1()->Command_next, Qt::LeftButton);
  ASSERT_NE(Step2(), nullptr);
  // Continue has claimed the drive, so closing step 2 must give it back, unlike closing step 1.
  EXPECT_EQ(ACD.Use, 1);
  Step2()->close();
  EXPECT_TRUE(PumpUntil([&] { return Ends == 1; }, 3000));
  EXPECT_EQ(Count("ACD.EndDriveUse"), 1);
  EXPECT_EQ(ACD.Use, 0);
}

TEST_F(SorvexWizardTest, TheStatusWindowRefusesToCloseDuringARunAndQuitEndsIt) {
  Tick(1);
  Tick(2);
  RunTo(Home.Path() + "/out");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Step3()));
  EXPECT_TRUE(Step3()->isModal());
  EXPECT_FALSE(Step3()->close());
  EXPECT_TRUE(Step3()->isVisible());
  // Takes the run into the encoding of track 1 with track 2 still waiting, so a late event would
  // have something to start.
  Fire(ACD.OnReadComplete);
  Fire(ENC.OnActFrame, 10);
  // Two timer ticks: step 2 is still loaded behind the status window.
  for (int i = 0; i < 2; ++i) Step3()->Timer1_Timer();
  EXPECT_EQ(Ends, 0);
  Mark();
  QTest::mouseClick(Step3()->Command1, Qt::LeftButton);
  // Quit stops both controls whichever is at work: the read is already complete here and AbortRead
  // is called all the same.
  EXPECT_EQ(L, (TLog{"ACD.EndDriveUse", "ACD.AbortRead", "ENC.StopEncoding"}));
  EXPECT_EQ(Ends, 1);
  EXPECT_FALSE(Step3()->isVisible());
  // Whatever a control still reports does nothing.
  Mark();
  // Without a check for the ended run, this event would start the read of track 2.
  Fire(ENC.OnThreadEnded);
  Fire(ACD.OnReadComplete);
  EXPECT_TRUE(L.empty());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ACD.Use, 0);
}

TEST_F(SorvexWizardTest, AFailingControlEndsTheProgramWithItsText) {
  struct TCase {
    bool Encoder;
    const char* Text;
  } cases[] = {
      {false, "ERROR while converting CD to WAV"},
      {true, "ERROR while converting WAV to MP3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TearDown();
    L.clear();
    Ui.ClearCalls();
    Ends = 0;
    SetUp();
    Tick(1);
    // The second ticked track is there so that a program that went on after the failure would log
    // another read.
    Tick(5);
    RunTo(Home.Path() + "/out");
    // The encoder gets its turn only after a complete read, so its case has to pass through one.
    if (c.Encoder) Fire(ACD.OnReadComplete);
    Mark();
    if (c.Encoder)
      Fire(ENC.OnFailure, 6, std::string("the encoder's own text"));
    else
      Fire(ACD.OnFailure, 4, std::string("the reader's own text"));
    ASSERT_EQ(Boxes().size(), 1u);
    // The whole text is compared: the box shows the fixed sentence for the step, and the control's
    // own words stay out of it.
    EXPECT_EQ(Boxes()[0].Text, c.Text);
    EXPECT_EQ(Boxes()[0].Caption, "sorvex");
    EXPECT_EQ(Ends, 1);
    EXPECT_EQ(L, (TLog{"ACD.EndDriveUse"}));  // nothing more is read
  }
}

TEST_F(SorvexWizardTest, EncoderProgressWithoutATotalShowsNothing) {
  Tick(1);
  RunTo(Home.Path() + "/out");
  Fire(ACD.OnReadComplete);
  // With a total of 0 there is nothing to divide by, so the bar must stay empty.
  ENC.Total = 0;
  Fire(ENC.OnActFrame, 5);
  EXPECT_EQ(Step3()->bar2->width(), 0);
  ENC.Total = 100;
  // 250 of 100 frames would make two and a half widths; the bar has to stop at the full one.
  Fire(ENC.OnActFrame, 250);  // past the estimate
  EXPECT_EQ(Step3()->bar2->width(), Step3()->pbar2->width());
}

TEST_F(SorvexWizardTest, ATemporaryFolderThatIsALinkStopsTheRunBeforeAnyRead) {
  const std::string real = Home.Path() + "/elsewhere";
  ::mkdir(real.c_str(), 0755);
  // The link can be made only because nothing has created the temporary folder by now.
  ASSERT_EQ(::symlink(real.c_str(), Temp.c_str()), 0);
  Tick(1);
  Mark();
  RunTo(Home.Path() + "/out");
  ASSERT_EQ(Boxes().size(), 1u);
  // Finding the text at position 0 means that the box begins with it. What follows the line break
  // is left open.
  EXPECT_EQ(Boxes()[0].Text.rfind("ERROR while converting CD to WAV\n", 0), 0u);
  EXPECT_EQ(Count("ACD.ReadTrackToWav(1," + Temp + "/temp.wav)"), 0);
  // The drive was claimed by Continue, so it must be given back although no track was read.
  EXPECT_EQ(Count("ACD.EndDriveUse"), 1);
  EXPECT_EQ(Ends, 1);
}

TEST_F(SorvexWizardTest, EachStepTakesThePlaceOfTheOneBefore) {
  for (QWidget* w : std::initializer_list<QWidget*>{Step1(), Step3()})
    EXPECT_EQ(w->windowTitle(), "MP3 Sorvex Professional");
  EXPECT_EQ(Step1()->Command_refresh->toolTip(), "Refresh Track Information");
  EXPECT_EQ(Step1()->Command_Selectall->toolTip(), "Select All Tracks");
  EXPECT_EQ(Step1()->Command_selectnone->toolTip(), "Select no Track");
  EXPECT_EQ(Step1()->Command_next->toolTip(), "Continue");
  Step1()->List1->item(0)->setCheckState(Qt::Checked);
  Grab(Step1(), "form_cd_select");
  // Moves the window off its first position, so that the equal geometry below must have been
  // handed on and cannot be a shared default.
  Step1()->move(Step1()->pos() + QPoint(37, 23));
  const QRect place = Step1()->geometry();
  QTest::mouseClick(Step1()->Command_next, Qt::LeftButton);
  ASSERT_NE(Step2(), nullptr);
  EXPECT_FALSE(Step1()->isVisible());
  EXPECT_TRUE(Step2()->isVisible());
  EXPECT_EQ(Step2()->geometry(), place);
  EXPECT_EQ(Step2()->windowTitle(), "MP3 Sorvex Professional");
  EXPECT_EQ(Step2()->Combo_bitrate->count(), 13);
  EXPECT_EQ(Step2()->Combo_bitrate->currentText(), "96000");
  EXPECT_EQ(Step2()->Text_path->text().toStdString(), Music);
  EXPECT_TRUE(Step2()->Text_path->isReadOnly());
  EXPECT_EQ(Step2()->Command_sorv->toolTip(), "Start Sorving the CD");
  EXPECT_EQ(Step2()->frame_bitrate->title(), "MP3 - Bitrate");
  EXPECT_EQ(Step2()->frame_path->title(), "MP3 - Target - Path");

  // The chooser: a cancel keeps the folder; its caption.
  Ui.AnswerCancel();
  QTest::mouseClick(Step2()->Command_folder, Qt::LeftButton);
  EXPECT_EQ(Step2()->Text_path->text().toStdString(), Music);
  // A single call means that the cancel was taken quietly, without a message box after the
  // chooser.
  ASSERT_EQ(Ui.Calls().size(), 1u);
  EXPECT_EQ(Ui.Calls()[0].Caption, "Select Target Folder");
  Step2()->Combo_bitrate->setCurrentText("192000");
  Grab(Step2(), "form_options");
  Mark();
  QTest::mouseClick(Step2()->Command_sorv, Qt::LeftButton);
  // Only the first entry matters here: the rate chosen in the box reaches the encoder before the
  // read begins.
  EXPECT_EQ(L.at(0), "ENC.SetBitRate(192000)");
  EXPECT_EQ(Program->Steuer.target_path, Music);
  EXPECT_EQ(Step3()->geometry(), place);
  EXPECT_TRUE(Step3()->isVisible());
  EXPECT_EQ(Step3()->Command1->text(), "Quit");
  EXPECT_EQ(Step3()->Command1->toolTip(), "Cancel Process and Exit");
  EXPECT_EQ(Step3()->Timer1->interval(), 500);
  Fire(ACD.OnActPosition, 700);
  Grab(Step3(), "Form_status");
  // findChild looks for the object name, so each control must carry its member's name as well.
  for (const char* name :
       {"List1", "Command_refresh", "Command_Selectall", "Command_selectnone", "Command_next"})
    EXPECT_NE(Step1()->findChild<QWidget*>(name), nullptr) << name;
  for (const char* name : {"Combo_bitrate", "Text_path", "Command_folder", "Command_sorv"})
    EXPECT_NE(Step2()->findChild<QWidget*>(name), nullptr) << name;
  for (const char* name : {"label_tracks", "pbar1", "bar1", "pbar2", "bar2", "Command1"})
    EXPECT_NE(Step3()->findChild<QWidget*>(name), nullptr) << name;
}

}  // namespace
