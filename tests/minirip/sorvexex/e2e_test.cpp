// The program's whole chain: the window on the real control stand-ins, a disc image as the
// drive, and the four jobs judged by outside tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "minirip/sorvexex/form_main.h"
#include "platform/activex/cdreader.h"
#include "platform/activex/mp3decoder.h"
#include "platform/activex/mp3encoder.h"
#include "platform/activex/treeview.h"
#include "tests/fixtures/disc_image.h"
#include "tests/support/pump.h"

namespace {

using fixtures::RunTool;

class SorvexexEndToEndTest : public fixtures::DiscImageTest {
 protected:
  void SetUp() override {
    DiscImageTest::SetUp();
    unsetenv("QUILLET_REGISTRY_FILE");
    setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
    Image = fixtures::MakeDiscImage(
        Folder, "disc", {"--tracks", "300,450,200,20000", "--patterns", "tone,count,tone,tone"});
    for (const char* d : {"/mp3", "/wav", "/temp"}) ::mkdir((Folder + d).c_str(), 0700);
    ui::SetUserInterface(&Ui);
    Ui.OnCall = [this](const ui::TScriptedUserInterface::TCall& C,
                       ui::TScriptedUserInterface::TAnswer&) {
      if (C.Kind == ui::TScriptedUserInterface::TKind::MessageBox) Shown.push_back(C.Text);
      return false;
    };
    Form = std::make_unique<sorvexex::form_main>(*ACD, *ENC, *MP3);
    Form->show();
  }
  void TearDown() override {
    Form.reset();
    ui::SetUserInterface(nullptr);
    DiscImageTest::TearDown();
  }
  void ChooseFolder(QPushButton* Button, const std::string& Folder) {
    Ui.AnswerText(Folder);
    QTest::mouseClick(Button, Qt::LeftButton);
  }
  // Starts the job and waits for its box.
  std::string Go() {
    const size_t before = Shown.size();
    Form->mnu_go->trigger();
    EXPECT_TRUE(PumpUntil([&] { return Shown.size() > before; }, 120000));
    return Shown.size() > before ? Shown.back() : std::string();
  }
  std::string Probe(const std::string& Path, const std::string& Entry) {
    std::string out;
    EXPECT_TRUE(RunTool("/usr/bin/ffprobe",
                        {"-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=" + Entry, "-of", "default=nw=1:nk=1", Path},
                        Folder, &out));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The PCM of a track as the bin holds it, against a WAV file's data.
  void ExpectTrackData(const std::string& Wav, int Track) {
    const fixtures::ImageTrack& t = Image.Tracks[static_cast<size_t>(Track - 1)];
    const std::vector<uint8_t> wav = fixtures::ReadFile(Wav);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_TRUE(std::vector<uint8_t>(wav.begin() + 44, wav.end()) ==
                Image.BinSlice(t.Start, t.Length))
        << Wav;
    std::string out;
    ASSERT_TRUE(RunTool("/usr/bin/soxi", {"-s", Wav}, Folder, &out));
    EXPECT_EQ(std::stoll(out), static_cast<long long>(t.Length) * 588);
  }

  fixtures::DiscImage Image;
  ui::TScriptedUserInterface Ui;
  std::vector<std::string> Shown;
  // As in the program: the controls outlive the window.
  std::unique_ptr<activex::TCDReader> ACD = std::make_unique<activex::TCDReader>();
  std::unique_ptr<activex::TMP3Encoder> ENC = std::make_unique<activex::TMP3Encoder>();
  std::unique_ptr<activex::TMP3Decoder> MP3 = std::make_unique<activex::TMP3Decoder>();
  std::unique_ptr<sorvexex::form_main> Form;
};

TEST_F(SorvexexEndToEndTest, AllFourJobsWriteCorrectFiles) {
  QTest::mouseClick(Form->command_refresh, Qt::LeftButton);
  activex::TTreeView* tree = Form->tree;
  ASSERT_EQ(tree->NodeCount(), 4);
  EXPECT_EQ(tree->NodeText(1), "Track 01  (00.04)");
  EXPECT_EQ(tree->NodeText(2), "Track 02  (00.06)");

  // CD to MP3 of tracks 1 and 3 through the temporary file.
  Form->mnu_cd2mp3->trigger();
  ChooseFolder(Form->command_mp3target, Folder + "/mp3");
  ChooseFolder(Form->command_tempfolder, Folder + "/temp");
  Form->combo_bitrate->setCurrentText("128000");
  Form->Logic().combo_bitrate_Click();
  tree->SetNodeChecked(1, true);
  tree->SetNodeChecked(3, true);
  EXPECT_EQ(Go(), "CD to MP3 conversion complete");
  for (const std::string name : {"Track 01  (00.04)", "Track 03  (00.02)"}) {
    const std::string mp3 = Folder + "/mp3/" + name + ".mp3";
    EXPECT_EQ(Probe(mp3, "bit_rate"), "128000") << name;
    EXPECT_EQ(Probe(mp3, "sample_rate"), "44100") << name;
  }
  ExpectTrackData(Folder + "/temp/temp.wav", 3);  // the temporary file stays: the last track
  EXPECT_TRUE(Form->frame_info->isVisible());
  EXPECT_EQ(ACD->DriveUseCount(), 0);

  // CD to WAV of track 2, byte for byte.
  tree->SetNodeChecked(1, false);
  tree->SetNodeChecked(3, false);
  tree->SetNodeChecked(2, true);
  Form->mnu_cd2wav->trigger();
  ChooseFolder(Form->command_wavtarget, Folder + "/wav");
  EXPECT_EQ(Go(), "CD to WAV conversion complete");
  const std::string wav = Folder + "/wav/Track 02  (00.06).wav";
  ExpectTrackData(wav, 2);

  // WAV to MP3 of that file.
  Form->mnu_wav2mp3->trigger();
  Ui.AnswerFiles({wav});
  QTest::mouseClick(Form->command_wavsource, Qt::LeftButton);
  EXPECT_EQ(Go(), "WAV to MP3 conversion complete");
  const std::string mp3 = Folder + "/mp3/Track 02  (00.06).mp3";
  EXPECT_EQ(Probe(mp3, "bit_rate"), "128000");

  // MP3 to WAV of that file.
  Form->mnu_mp32wav->trigger();
  ::mkdir((Folder + "/back").c_str(), 0700);
  ChooseFolder(Form->command_wavtarget, Folder + "/back");
  Ui.AnswerFiles({mp3});
  QTest::mouseClick(Form->command_mp3source, Qt::LeftButton);
  EXPECT_EQ(Go(), "MP3 to WAV conversion complete");
  std::string out;
  ASSERT_TRUE(
      RunTool("/usr/bin/soxi", {"-s", Folder + "/back/Track 02  (00.06).wav"}, Folder, &out));
  EXPECT_EQ(std::stoll(out), 450LL * 588);  // the first frame tells the decoder what to drop
  EXPECT_EQ(ACD->DriveUseCount(), 0);
  EXPECT_EQ(Form->Logic().action(), 0);
}

TEST_F(SorvexexEndToEndTest, AbortDuringALongReadLeavesTheEarlierTracksAndNoLateBox) {
  QTest::mouseClick(Form->command_refresh, Qt::LeftButton);
  Form->mnu_cd2wav->trigger();
  ChooseFolder(Form->command_wavtarget, Folder + "/wav");
  Form->tree->SetNodeChecked(1, true);
  Form->tree->SetNodeChecked(4, true);
  Form->mnu_go->trigger();
  // Abort once the long fourth track is being read.
  ASSERT_TRUE(PumpUntil([&] { return Form->label_count->text() == "(02 of 02)"; }, 60000));
  QTest::mouseClick(Form->command_abort, Qt::LeftButton);
  EXPECT_TRUE(Form->frame_info->isVisible());
  EXPECT_TRUE(Form->frame_from_cd->isEnabled());
  EXPECT_FALSE(ACD->DoorLocked());
  for (int i = 0; i < 50; ++i) TDispatcher::ProcessMessages();
  EXPECT_TRUE(Shown.empty());
  ExpectTrackData(Folder + "/wav/Track 01  (00.04).wav", 1);
}

TEST_F(SorvexexEndToEndTest, ExitDuringAJobEndsTheProgramCleanly) {
  QTest::mouseClick(Form->command_refresh, Qt::LeftButton);
  Form->mnu_cd2mp3->trigger();
  ChooseFolder(Form->command_mp3target, Folder + "/mp3");
  ChooseFolder(Form->command_tempfolder, Folder + "/temp");
  Form->tree->SetNodeChecked(4, true);
  Form->mnu_go->trigger();
  ASSERT_TRUE(PumpUntil([&] { return Form->bar->width() > 0; }, 60000));
  Form->mnu_exit->trigger();
  EXPECT_FALSE(Form->isVisible());
  // The program's end: the window goes, then the controls stop what still runs.
  Form.reset();
  ACD.reset();
  ENC.reset();
  MP3.reset();
  for (int i = 0; i < 50; ++i) TDispatcher::ProcessMessages();
  EXPECT_TRUE(Shown.empty());
}

// A FIFO as the MP3 source: the job fails at once with the decoder's text, the window is
// free again, and closing it waits on nothing.
TEST_F(SorvexexEndToEndTest, AFifoAsTheMp3SourceFailsAtOnceAndNothingWaitsOnIt) {
  const std::string fifo = Folder + "/pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Form->mnu_mp32wav->trigger();
  ChooseFolder(Form->command_wavtarget, Folder + "/wav");
  Ui.AnswerFiles({fifo});
  QTest::mouseClick(Form->command_mp3source, Qt::LeftButton);
  const size_t before = Shown.size();
  Form->mnu_go->trigger();
  const bool failed = PumpUntil([&] { return Shown.size() > before; }, 10000);
  if (!failed) {
    // A decoder stuck in its open: let it go, so that the test can end.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    QTest::mouseClick(Form->command_abort, Qt::LeftButton);
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(failed);
  EXPECT_NE(Shown.back().find("Cannot open " + fifo), std::string::npos) << Shown.back();
  EXPECT_TRUE(Form->frame_info->isVisible());
  EXPECT_EQ(Form->Logic().action(), 0);
  Form.reset();
  MP3.reset();
  for (int i = 0; i < 20; ++i) TDispatcher::ProcessMessages();
  EXPECT_EQ(Shown.size(), before + 1);
}

}  // namespace
