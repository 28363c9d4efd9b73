/*
 * These tests run the CD reader control on disc images built in a temporary folder, checking the
 * track list, reading to WAV files, aborting, and the drive lock. A read started with
 * ReadTrackToWav reports through events, which are wired into a TEventLog; a test waits for the
 * closing event and then drains the queue, so that a surplus event would be recorded before the
 * checks. The samples written are compared with the same slice of the image.
 */
#include "platform/activex/cdreader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/fixtures/disc_image.h"
#include "tests/platform/activex/events.h"

namespace {

using activextest::TEventLog;
using fixtures::DiscImageTest;

// Adds to the disc image fixture a helper that leaves the reader open with drive 1 selected, so
// that a test can start with the disc itself.
class CDReaderTest : public DiscImageTest {
 protected:
  // An image of the given tracks as drive 1, the reader open on it.
  fixtures::DiscImage Open(activex::TCDReader& R, const std::string& Tracks, bool Data = false) {
    std::vector<std::string> args{"--tracks", Tracks, "--patterns", "count,tone,count,tone"};
    if (Data) args.push_back("--data");
    // The image has to be in place before the reader opens, as it is what the reader then finds as
    // its drive.
    fixtures::DiscImage image = fixtures::MakeDiscImage(Folder, "disc", args);
    R.Open();
    R.SelectDrive(1);
    return image;
  }
};

TEST_F(CDReaderTest, ListsTheAudioTracksFromOneWithTheirLengths) {
  activex::TCDReader r;
  const fixtures::DiscImage image = Open(r, "300,1125,77", true);
  EXPECT_EQ(r.TrackCount(), 3);  // the data track is not one of them
  // Lengths are in milliseconds, and a CD has 75 sectors a second: 300 sectors are 4000 ms.
  EXPECT_EQ(r.TrackLength(1), 4000);
  EXPECT_EQ(r.TrackLength(2), 15000);
  // Integer division drops the fraction: 77000 / 75 gives 1026.
  EXPECT_EQ(r.TrackLength(3), 77 * 1000 / 75);
  // A number past the last track gives 0 and no error.
  EXPECT_EQ(r.TrackLength(4), 0);
  EXPECT_NE(r.DriveDescription(1).find("disc.cue"), std::string::npos);
  // The disc changes: a re-read describes the new one.
  fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "150,150"});
  r.ReReadDisc();
  EXPECT_EQ(r.TrackCount(), 2);
}

TEST_F(CDReaderTest, ReadWritesTheTrackAsAWavFileEqualToTheImageSlice) {
  activex::TCDReader r;
  const fixtures::DiscImage image = Open(r, "211,1333,95");
  TEventLog log;
  activextest::Wire(r, log);
  const std::string wav = Folder + "/track 2.wav";
  r.ReadTrackToWav(2, wav);
  ASSERT_TRUE(log.WaitEnd());
  // Runs whatever is still queued, so that an event after the end would show up in the counts.
  activextest::Drain();
  ASSERT_EQ(log.Kinds.back(), "end") << log.Failure;
  EXPECT_EQ(log.Ends, 1);
  // Positions rise to 1000, then the one end.
  ASSERT_FALSE(log.Values.empty());
  // Strictly rising, so the same position may not be reported twice.
  for (size_t i = 1; i < log.Values.size(); ++i) EXPECT_GT(log.Values[i], log.Values[i - 1]);
  EXPECT_EQ(log.Values.back(), 1000);
  EXPECT_EQ(log.Kinds.size(), log.Values.size() + 1);

  std::string out;
  ASSERT_TRUE(fixtures::RunTool("/usr/bin/soxi", {"-s", wav}, Folder, &out));
  // A sector of 2352 bytes holds 588 stereo frames of 4 bytes.
  EXPECT_EQ(std::stoll(out), 1333LL * 588);
  ASSERT_TRUE(fixtures::RunTool("/usr/bin/soxi", {"-r", wav}, Folder, &out));
  EXPECT_EQ(std::stoi(out), 44100);
  const std::string raw = Folder + "/track2.raw", slice = Folder + "/slice.raw";
  // Raw output has no WAV header, so the comparison covers nothing but samples.
  ASSERT_TRUE(fixtures::RunTool("/usr/bin/sox", {wav, "-t", "raw", raw}, Folder));
  // The image counts its tracks from 0, so this is track 2.
  const fixtures::ImageTrack& t = image.Tracks[1];
  const std::vector<uint8_t> expected = image.BinSlice(t.Start, t.Length);
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // cmp opens the file.
  std::ofstream(slice, std::ios::binary)
      .write(reinterpret_cast<const char*>(expected.data()),
             static_cast<std::streamsize>(expected.size()));
  EXPECT_TRUE(fixtures::RunTool("/usr/bin/cmp", {raw, slice}, Folder));
}

TEST_F(CDReaderTest, ReadReplacesAFileButNeverFollowsALink) {
  activex::TCDReader r;
  Open(r, "100,100");
  TEventLog log;
  activextest::Wire(r, log);
  const std::string wav = Folder + "/temp.wav";
  // The old file is larger than the new one, 1000000 bytes against 44 + 100 * 2352 = 235244, so
  // the exact size below proves that no old tail is left.
  std::ofstream(wav) << std::string(1000000, 'x');
  r.ReadTrackToWav(1, wav);
  ASSERT_TRUE(log.WaitEnd());
  EXPECT_EQ(log.Kinds.back(), "end") << log.Failure;
  struct stat st {};
  ASSERT_EQ(::stat(wav.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 44 + 100 * 2352);

  // A link planted at the name: the read fails and the link's target stays as it was.
  const std::string victim = Folder + "/victim", link = Folder + "/link.wav";
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  // A fresh log, since the first one already holds an end event.
  TEventLog log2;
  activextest::Wire(r, log2);
  r.ReadTrackToWav(1, link);
  ASSERT_TRUE(log2.WaitEnd());
  EXPECT_EQ(log2.Kinds.back(), "fail");
  EXPECT_NE(log2.Failure.find("symbolic link"), std::string::npos) << log2.Failure;
  const std::vector<uint8_t> kept = fixtures::ReadFile(victim);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
}

TEST_F(CDReaderTest, AbortedReadRaisesNothingAfterwards) {
  activex::TCDReader r;
  // 12000 sectors are 160 seconds of audio, enough for the read to be still under way when it is
  // aborted.
  Open(r, "12000");
  TEventLog log;
  activextest::Wire(r, log);
  r.ReadTrackToWav(1, Folder + "/long.wav");
  r.AbortRead();
  activextest::Drain();
  EXPECT_TRUE(log.Kinds.empty());
  // A new read after the abort runs; aborted from its first position event, nothing follows.
  r.OnActPosition = [&](int32_t V) {
    // Logged before the abort, so that the wait below sees its one event.
    log.Position(V);
    r.AbortRead();
  };
  r.ReadTrackToWav(1, Folder + "/again.wav");
  ASSERT_TRUE(PumpUntil([&] { return !log.Values.empty(); }));
  activextest::Drain();
  EXPECT_EQ(log.Kinds, std::vector<std::string>{"pos"});
}

TEST_F(CDReaderTest, DriveUseIsCountedAndTheDoorStaysLockedUntilTheReadStopped) {
  activex::TCDReader r;
  Open(r, "12000");
  r.BeginDriveUse();
  r.BeginDriveUse();
  // Two begins and one end leave a count of 1, so a single end must not open the door.
  r.EndDriveUse();
  EXPECT_EQ(r.DriveUseCount(), 1);
  EXPECT_TRUE(r.DoorLocked());
  TEventLog log;
  activextest::Wire(r, log);
  r.ReadTrackToWav(1, Folder + "/long.wav");
  // The order of an abort in the window: drive use ends first, then the read is aborted.
  r.EndDriveUse();
  EXPECT_EQ(r.DriveUseCount(), 0);
  // No use is counted any more, but the read still runs and holds the lock by itself.
  EXPECT_TRUE(r.DoorLocked());
  r.AbortRead();
  // The door is free as soon as the abort returns, with no events pumped in between.
  EXPECT_FALSE(r.DoorLocked());
  r.EndDriveUse();  // one end too many does no harm
  EXPECT_EQ(r.DriveUseCount(), 0);
}

TEST_F(CDReaderTest, FailuresComeAsOneFailureEvent) {
  activex::TCDReader r;
  Open(r, "100");
  struct TCase {
    int16_t Track;
    std::string Path;
    std::string Text;
  } cases[] = {
      {2, Folder + "/x.wav", "no audio track 2"},
      {1, Folder + "/no such folder/x.wav", "Cannot create"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TEventLog log;
    activextest::Wire(r, log);
    r.ReadTrackToWav(c.Track, c.Path);
    ASSERT_TRUE(log.WaitEnd());
    // The reader outlives this turn's log, so leftover events have to arrive while the log still
    // exists.
    activextest::Drain();
    EXPECT_EQ(log.Kinds, std::vector<std::string>{"fail"});
    EXPECT_NE(log.Failure.find(c.Text), std::string::npos) << log.Failure;
  }
}

TEST_F(CDReaderTest, WithoutADriveTheReaderSaysSo) {
  activex::TCDReader r;
  r.Open();
  r.SelectDrive(1);
  // The expectations below hold only without any drive, which a machine with a real one cannot
  // offer.
  if (!r.DriveDescription(1).empty()) GTEST_SKIP() << "this machine has a CD drive";
  EXPECT_EQ(r.TrackCount(), 0);
  // An explicit re-read throws, whereas the track count just reads 0 and a track read reports its
  // failure as an event.
  EXPECT_THROW(r.ReReadDisc(), activex::EControlError);
  r.BeginDriveUse();  // never fails without a drive
  r.EndDriveUse();
  TEventLog log;
  activextest::Wire(r, log);
  r.ReadTrackToWav(1, Folder + "/x.wav");
  ASSERT_TRUE(log.WaitEnd());
  EXPECT_EQ(log.Failure, "No CD drive found");
}

}  // namespace
