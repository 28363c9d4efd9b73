// The program's whole chain: the three windows on the real control stand-ins, a disc image
// as the drive, and the MP3 files judged by ffprobe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "minirip/sorvex/form_cd_select.h"
#include "minirip/sorvex/form_options.h"
#include "minirip/sorvex/form_status.h"
#include "minirip/sorvex/program.h"
#include "platform/activex/cdreader.h"
#include "platform/activex/mp3encoder.h"
#include "tests/fixtures/disc_image.h"
#include "tests/support/pump.h"

namespace {

using fixtures::RunTool;

// Each test builds its own disc image and a new program on the two controls. Shown and Ends
// collect what the hooks report, and the tests judge the run by them.
class SorvexEndToEndTest : public fixtures::DiscImageTest {
 protected:
  void SetUp() override {
    DiscImageTest::SetUp();
    // The lengths are in sectors of 1/75 second: 150 is 2 seconds, and the 20000 of the last track
    // about 267, long enough to be interrupted.
    Image = fixtures::MakeDiscImage(
        Folder, "disc",
        {"--tracks", "150,300,225,407,200,20000", "--patterns", "tone,count,tone,tone,count,tone"});
    // Only the name is set here. The folder is left for the program to make, so the mode checked
    // after a run is the program's doing.
    Temp = Folder + "/cache";
    setenv("SORVEX_TEMP_DIR", Temp.c_str(), 1);
    ::mkdir((Folder + "/mp3").c_str(), 0700);
    ui::SetUserInterface(&Ui);
    // Notes the text of message boxes and passes over other kinds of call, so the folder and name
    // prompts do not turn up in Shown.
    Ui.OnCall = [this](const ui::TScriptedUserInterface::TCall& C,
                       ui::TScriptedUserInterface::TAnswer&) {
      if (C.Kind == ui::TScriptedUserInterface::TKind::MessageBox) Shown.push_back(C.Text);
      return false;
    };
    Program = std::make_unique<sorvex::TProgram>(*ACD, *ENC);
    Program->OnEnd = [this] { ++Ends; };
    Program->Start();
  }
  void TearDown() override {
    // The program goes first because it works on the two controls, and the user interface is unset
    // before the member it points to is destroyed.
    Program.reset();
    ACD.reset();
    ENC.reset();
    ui::SetUserInterface(nullptr);
    unsetenv("SORVEX_TEMP_DIR");
    DiscImageTest::TearDown();
  }
  // Ticks the tracks, continues, chooses the rate and the folder, starts, and waits for
  // the program's end.
  void Run(std::initializer_list<int> Tracks, const char* Rate) {
    sorvex::form_cd_select* step1 = Program->CdSelect();
    for (int t : Tracks) step1->List1->item(t - 1)->setCheckState(Qt::Checked);
    QTest::mouseClick(step1->Command_next, Qt::LeftButton);
    sorvex::form_options* step2 = Program->OptionsIfLoaded();
    // A failed ASSERT leaves only Run; the test that called it goes on.
    ASSERT_NE(step2, nullptr);
    step2->Combo_bitrate->setCurrentText(Rate);
    // The answer is queued first, since the click opens the folder prompt that takes it.
    Ui.AnswerText(Folder + "/mp3");
    QTest::mouseClick(step2->Command_folder, Qt::LeftButton);
    QTest::mouseClick(step2->Command_sorv, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return Ends > 0; }, 120000));
  }
  // Asks ffprobe for one field of the first audio stream; nw=1:nk=1 strips section and key, so the
  // result is a bare value such as 128000.
  std::string Probe(const std::string& Path, const std::string& Entry) {
    std::string out;
    EXPECT_TRUE(RunTool("/usr/bin/ffprobe",
                        {"-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=" + Entry, "-of", "default=nw=1:nk=1", Path},
                        Folder, &out));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  fixtures::DiscImage Image;
  std::string Temp;
  ui::TScriptedUserInterface Ui;
  std::vector<std::string> Shown;
  std::unique_ptr<activex::TCDReader> ACD = std::make_unique<activex::TCDReader>();
  std::unique_ptr<activex::TMP3Encoder> ENC = std::make_unique<activex::TMP3Encoder>();
  std::unique_ptr<sorvex::TProgram> Program;
  // A counter, not a flag, so that a second end would show too.
  int Ends = 0;
};

TEST_F(SorvexEndToEndTest, ChosenTracksBecomeMp3FilesAtTheChosenRate) {
  sorvex::form_cd_select* step1 = Program->CdSelect();
  ASSERT_EQ(step1->List1->count(), 6);
  EXPECT_EQ(step1->List1->item(3)->text(), "04 Track 04");
  // Track 4 gets a name of its own.
  step1->List1->setCurrentRow(3);
  Ui.AnswerText("Finale");
  // The click lands on the first row while row 3 is current, and it is row 3 that must be renamed:
  // the current row counts, not the one under the pointer.
  const QRect r = step1->List1->visualItemRect(step1->List1->item(0));
  QTest::mouseClick(step1->List1->viewport(), Qt::RightButton, {}, r.center());
  ASSERT_EQ(step1->List1->item(3)->text(), "04 Finale");

  Run({2, 4}, "128000");
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back(), "All conversions complete");
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(ACD->DriveUseCount(), 0);
  EXPECT_FALSE(ACD->DoorLocked());

  const struct {
    std::string File;
    int Track;
  } files[] = {{"Track 02.mp3", 2}, {"Finale.mp3", 4}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.File);
    const std::string mp3 = Folder + "/mp3/" + f.File;
    EXPECT_EQ(Probe(mp3, "codec_name"), "mp3");
    EXPECT_EQ(Probe(mp3, "bit_rate"), "128000");
    EXPECT_EQ(Probe(mp3, "sample_rate"), "44100");
    // The stream as stored, less the encoder's delay, and the samples a decoder gives.
    const double seconds = Image.Tracks[static_cast<size_t>(f.Track - 1)].Length / 75.0;
    const std::string duration = Probe(mp3, "duration");
    const std::string start = Probe(mp3, "start_time");
    ASSERT_FALSE(duration.empty());
    ASSERT_FALSE(start.empty());
    // The start time is the delay to take off. Track 2 has 300 sectors, so 300 / 75 = 4 seconds;
    // the tolerance is one MP3 frame of 1152 samples, about 26 ms.
    EXPECT_NEAR(std::stod(duration) - std::stod(start), seconds, 1152.0 / 44100.0);
    std::string pcm;
    ASSERT_TRUE(RunTool("/usr/bin/ffmpeg",
                        {"-v", "error", "-i", mp3, "-f", "s16le", "-ac", "1", "-"}, Folder, &pcm));
    // Mono 16-bit output has two bytes a sample: 4 seconds make 176400 samples, or 352800 bytes.
    EXPECT_NEAR(static_cast<double>(pcm.size() / 2), seconds * 44100, 1152);
  }
  // The temporary file stays, with the last track read.
  const fixtures::ImageTrack& last = Image.Tracks[3];
  const std::vector<uint8_t> wav = fixtures::ReadFile(Temp + "/temp.wav");
  ASSERT_GT(wav.size(), 44u);
  // The first 44 bytes are the WAV header; what follows must equal the sectors of track 4 byte for
  // byte.
  EXPECT_TRUE(std::vector<uint8_t>(wav.begin() + 44, wav.end()) ==
              Image.BinSlice(last.Start, last.Length));
  struct stat st {};
  ASSERT_EQ(::stat(Temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SorvexEndToEndTest, ALinkPlantedAtTheTemporaryFileIsNotFollowed) {
  // The folder is made by hand so that the link is in place before the program first goes for the
  // file.
  ASSERT_EQ(::mkdir(Temp.c_str(), 0700), 0);
  const std::string victim = Folder + "/victim";
  const std::string bytes = "keep these bytes";
  {
    const int fd = ::open(victim.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  ASSERT_EQ(::symlink(victim.c_str(), (Temp + "/temp.wav").c_str()), 0);
  Run({1}, "96000");
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "ERROR while converting CD to WAV");
  const std::vector<uint8_t> kept = fixtures::ReadFile(victim);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), bytes);
  struct stat st {};
  // lstat describes the link itself, so this shows that it was neither replaced nor removed.
  ASSERT_EQ(::lstat((Temp + "/temp.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ACD->DriveUseCount(), 0);
}

TEST_F(SorvexEndToEndTest, QuitDuringAReadEndsCleanly) {
  // Row 5 is the 20000-sector track, some 47 MB of audio, so the read is still going when the quit
  // button is clicked.
  Program->CdSelect()->List1->item(5)->setCheckState(Qt::Checked);
  QTest::mouseClick(Program->CdSelect()->Command_next, Qt::LeftButton);
  QTest::mouseClick(Program->OptionsIfLoaded()->Command_sorv, Qt::LeftButton);
  sorvex::Form_status* status = Program->Status();
  // A bar with some width shows that reading has begun. An early end also stops the wait, and the
  // next check then fails.
  ASSERT_TRUE(PumpUntil([&] { return status->bar1->width() > 0 || Ends > 0; }, 60000));
  ASSERT_EQ(Ends, 0);
  EXPECT_TRUE(ACD->DoorLocked() || ACD->DriveUseCount() == 1);
  QTest::mouseClick(status->Command1, Qt::LeftButton);
  // Checked straight after the click with no pumping between: quitting has to finish within the
  // click itself.
  EXPECT_EQ(Ends, 1);
  EXPECT_EQ(ACD->DriveUseCount(), 0);
  EXPECT_FALSE(ACD->DoorLocked());
  // Handles messages still queued from the broken-off read, which must not raise a box after the
  // end.
  for (int i = 0; i < 50; ++i) TDispatcher::ProcessMessages();
  EXPECT_TRUE(Shown.empty());
}

}  // namespace
