// An image drive's analogue play on a clock that the test moves (CDDA_IMAGE_CLOCK): the
// status, the current track and the position follow the range asked to play and the time
// since, as cd-info's table of the same image places the tracks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/cdda/cdda.h"
#include "tests/fixtures/disc_image.h"

namespace {

uint32_t Frames(uint32_t Packed) {
  return (Packed & 0xFF) * 4500 + ((Packed >> 8) & 0xFF) * 75 + ((Packed >> 16) & 0xFF);
}

// "mm:ss:ff" as cd-info writes an address, in frames.
uint32_t FramesOf(const std::string& Msf) {
  return static_cast<uint32_t>(std::stoi(Msf.substr(0, 2)) * 4500 +
                               std::stoi(Msf.substr(3, 2)) * 75 + std::stoi(Msf.substr(6, 2)));
}

uint32_t Packed(uint32_t Frames) {
  return (Frames / 4500) | ((Frames / 75 % 60) << 8) | ((Frames % 75) << 16);
}

class PlayClockTest : public fixtures::DiscImageTest {
 protected:
  void SetUp() override {
    DiscImageTest::SetUp();
    Clock = Folder + "/clock";
    SetClock(0);
    setenv("CDDA_IMAGE_CLOCK", Clock.c_str(), 1);
  }
  void TearDown() override {
    if (Handle) cdda_Done(&Handle);
    unsetenv("CDDA_IMAGE_CLOCK");
    DiscImageTest::TearDown();
  }
  void SetClock(int64_t Ms) { std::ofstream(Clock, std::ios::trunc) << Ms << "\n"; }

  std::string Clock;
  TCDDAHandle Handle = 0;
};

TEST_F(PlayClockTest, StatusTrackAndPositionFollowThePlayedRange) {
  const fixtures::DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "300,450,150"});
  const std::vector<fixtures::ListedTrack> listed = fixtures::CdInfoTracks(image.CuePath);
  ASSERT_EQ(listed.size(), 4u);  // three tracks and the leadout
  int32_t status = -1;
  const uint8_t sw = 0;
  Handle = cdda_Init(&status, &sw);
  ASSERT_EQ(status, CDDA_OK);
  int32_t id = -1;
  for (int32_t i = 0; i < cdda_GetNumDevices(Handle); ++i) {
    char name[256];
    if (cdda_GetDeviceName(Handle, i, name, sizeof name) == CDDA_OK &&
        std::string(name) == "Image disc.cue")
      id = i;
  }
  ASSERT_GE(id, 0);
  ASSERT_EQ(cdda_SetDeviceID(Handle, id), CDDA_OK);
  ASSERT_EQ(cdda_OpenDevice(Handle, 0), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceStatus(Handle), CDDA_MODE_STOP);

  // Track 2 on to the end of the disc, asked for at 1000 ms.
  const uint32_t second = FramesOf(listed[1].Msf);
  const uint32_t leadout = FramesOf(listed[3].Msf);
  SetClock(1000);
  ASSERT_EQ(cdda_PlayAudio(Handle, Packed(second), Packed(leadout - second)), CDDA_OK);
  struct Step {
    int64_t Ms;
    int32_t Mode;
    int32_t Track;      // -1: none
    uint32_t Position;  // absolute frames
  };
  const Step steps[] = {
      {1000, CDDA_MODE_PLAY, 2, second},
      {1500, CDDA_MODE_PLAY, 2, second + 37},  // 37.5 frames: whole frames only
      {6990, CDDA_MODE_PLAY, 2, second + 449},
      {7000, CDDA_MODE_PLAY, 3, FramesOf(listed[2].Msf)},
      {8000, CDDA_MODE_PLAY, 3, FramesOf(listed[2].Msf) + 75},
      {9000, CDDA_MODE_STOP, -1, leadout},  // played to its end
      {60000, CDDA_MODE_STOP, -1, leadout},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.Ms) + " ms");
    SetClock(s.Ms);
    EXPECT_EQ(cdda_GetDeviceStatus(Handle), s.Mode);
    EXPECT_EQ(cdda_GetCurrentTrack(Handle), s.Track);
    uint32_t at = 0;
    ASSERT_EQ(cdda_GetPosition(Handle, &at), CDDA_OK);
    EXPECT_EQ(Frames(at), s.Position);
  }

  // A stop holds the position where play was.
  SetClock(70000);
  ASSERT_EQ(cdda_PlayAudio(Handle, Packed(150), Packed(300)), CDDA_OK);
  SetClock(72000);
  EXPECT_EQ(cdda_GetCurrentTrack(Handle), 1);
  EXPECT_EQ(cdda_StopAudio(Handle), CDDA_OK);
  SetClock(80000);
  EXPECT_EQ(cdda_GetDeviceStatus(Handle), CDDA_MODE_STOP);
  EXPECT_LT(cdda_GetCurrentTrack(Handle), 0);
  uint32_t at = 0;
  ASSERT_EQ(cdda_GetPosition(Handle, &at), CDDA_OK);
  EXPECT_EQ(Frames(at), 150u + 150u);

  // Taking the image away ends play, as an opened door would.
  SetClock(90000);
  ASSERT_EQ(cdda_PlayAudio(Handle, Packed(150), Packed(300)), CDDA_OK);
  ASSERT_EQ(rename(image.BinPath.c_str(), (image.BinPath + ".away").c_str()), 0);
  EXPECT_EQ(cdda_GetDeviceStatus(Handle), CDDA_MODE_OPEN);
  ASSERT_EQ(rename((image.BinPath + ".away").c_str(), image.BinPath.c_str()), 0);
  EXPECT_EQ(cdda_GetDeviceStatus(Handle), CDDA_MODE_STOP);
}

}  // namespace
