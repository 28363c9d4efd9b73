// The CD reader as the source of a chain driven by the trigger.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/rtl/application.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "tests/fixtures/cdreader_fixture.h"
#include "tests/ripper/audio/chain_elements.h"
#include "tests/support/process.h"
#include "tests/support/pump.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::DiscImage;

// Needs four readable bytes at p. The top byte is widened to uint32_t before its shift, since as a
// promoted int a value of 0x80 or more would run into the sign bit.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The format words and the data chunk of a WAVE file; empty data when it is none.
Bytes WaveData(const Bytes& File, std::string* Format = nullptr) {
  if (File.size() < 12 || std::memcmp(File.data(), "RIFF", 4) ||
      std::memcmp(File.data() + 8, "WAVE", 4))
    return {};
  // Walks the chunks behind the 12-byte RIFF header. The loop condition guarantees that the 8
  // bytes of id and length can be read at pos.
  for (size_t pos = 12; pos + 8 <= File.size();) {
    const uint32_t len = LE32(&File[pos + 4]);
    // A length that reaches past the file is held to the file's size, so a file cut short gives
    // the data it has.
    const size_t end = std::min(File.size(), pos + 8 + static_cast<size_t>(len));
    // Takes the 16 bytes from the format tag to the bits per sample. The walk ends at the data
    // chunk, so a "fmt " chunk is only found when it comes before it.
    if (!std::memcmp(&File[pos], "fmt ", 4) && Format)
      Format->assign(File.begin() + pos + 8, File.begin() + pos + 24);
    if (!std::memcmp(&File[pos], "data", 4))
      return Bytes(File.begin() + pos + 8, File.begin() + end);
    // Chunks start on even offsets: a chunk at 12 with a length of 5 ends at 25, and the next one
    // begins at 26.
    pos = end + (len & 1);
  }
  return {};
}

class CDReaderChainTest : public fixtures::CDReaderImageTest {
 protected:
  // Rips track Index in Mode through Trigger, linked behind the reader, with the main
  // window's block count and buffer; returns when the trigger has closed.
  void RipTrack(TMMTrigger& Trigger, int32_t Index, TMMCDCopyMode Mode) {
    // 35280 bytes are 15 sectors of 2352, while the reader fetches 26 at a time, so buffers and
    // blocks end at different places and the reader has to carry leftovers from one buffer to the
    // next.
    Trigger.SetBufferSize(35280);
    Reader->SetCopyMode(Mode);
    Reader->SetBlockCount(26);
    ASSERT_NO_FATAL_FAILURE(SetTrack(Index));
    bool closed = false;
    // The run ends in two steps: the trigger stops, its handler closes it, and only OnClose sets
    // the flag that the pump waits for.
    Trigger.OnStop = [&Trigger](TObject*) { Trigger.Close(); };
    Trigger.OnClose = [&closed](TObject*) { closed = true; };
    Trigger.Start();
    const bool done = PumpUntil([&] { return closed; }, 60000);
    // The handler refers to a local of this function, and the trigger outlives it. It is taken off
    // before the assertion, because a failing ASSERT_TRUE returns at once.
    Trigger.OnClose = nullptr;
    ASSERT_TRUE(done);
  }
};

TEST_F(CDReaderChainTest, EveryTrackInEveryModeThroughTheTrigger) {
  // None of the lengths is a multiple of 26, so each audio track ends in a short block: 101
  // sectors are three blocks and 23 sectors, 27 are one block and a single sector.
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "101,257,1999,27", "--data"});
  Use("disc");
  for (const auto& t : image.Tracks) {
    if (!t.Audio) continue;
    // The size is asserted first, so that a reference cut short is not mistaken for a fault of the
    // reader.
    const Bytes reference = fixtures::ParanoiaTrack(image, t.Number);
    ASSERT_EQ(reference.size(), static_cast<size_t>(t.Length) * CDFrameSize);
    for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
      SCOPED_TRACE("track " + std::to_string(t.Number) + " mode " + std::to_string(mode));
      TMMTrigger trigger;
      chaintest::TTestSink sink;
      chaintest::Link({Reader, &trigger, &sink});
      ASSERT_NO_FATAL_FAILURE(RipTrack(trigger, t.Number - 1, mode));
      EXPECT_TRUE(sink.Data() == reference);
      // The test closes only the trigger; the close has to travel up the chain and end the
      // reader's copy as well.
      EXPECT_FALSE(Reader->OpenedForCopying());
      EXPECT_FALSE(Reader->CopyStarted());
    }
  }
}

TEST_F(CDReaderChainTest, EveryTrackToAWaveFileEqualsCdParanoiaWave) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "150,257,1999", "--pregap", "21"});
  Use("disc");
  for (const auto& t : image.Tracks) {
    const std::string theirs = Folder + "/paranoia-" + std::to_string(t.Number) + ".wav";
    ASSERT_TRUE(
        testsupport::RunProgram("/usr/bin/cd-paranoia",
                                {"-d", image.CuePath, "-w", std::to_string(t.Number), theirs},
                                {.TimeoutMs = 120000, .Folder = Folder})
            .Ok());
    std::string theirFormat;
    const Bytes reference = WaveData(fixtures::ReadFile(theirs), &theirFormat);
    ASSERT_EQ(reference.size(), static_cast<size_t>(t.Length) * CDFrameSize);
    for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
      SCOPED_TRACE("track " + std::to_string(t.Number) + " mode " + std::to_string(mode));
      // Track and mode are both in the name, so each rip writes a file of its own and cannot be
      // compared with the result of an earlier one.
      const std::string ours =
          Folder + "/ours-" + std::to_string(t.Number) + "-" + std::to_string(mode) + ".wav";
      TMMTrigger trigger;
      TMMWaveFile file;
      file.Wave()->SetFileMustExist(false);
      file.Wave()->SetFileName(ours);
      chaintest::Link({Reader, &trigger, &file});
      ASSERT_NO_FATAL_FAILURE(RipTrack(trigger, t.Number - 1, mode));
      std::string ourFormat;
      // WaveData relies on the chunk lengths, so the file is read back only after RipTrack has
      // seen the trigger close.
      const Bytes data = WaveData(fixtures::ReadFile(ours), &ourFormat);
      EXPECT_EQ(data.size(), reference.size());
      EXPECT_TRUE(data == reference);
      EXPECT_EQ(ourFormat, theirFormat);  // PCM, 2 channels, 44100 Hz, 16 bits
    }
  }
}

TEST_F(CDReaderChainTest, StoppingMidTrack) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "4000", "--patterns", "tone"});
  Use("disc");
  const Bytes whole = image.BinSlice(0, 4000);
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(mode);
    TMMTrigger trigger;
    chaintest::TTestSink sink;
    // 4000 sectors fill 267 buffers. The delay in the sink slows the run, so that the stop asked
    // for after four pushes falls well before the end.
    sink.delayMicros = 3000;
    chaintest::Link({Reader, &trigger, &sink});
    trigger.SetBufferSize(35280);
    Reader->SetCopyMode(mode);
    SetTrack(0);
    int stops = 0;
    bool closed = false;
    trigger.OnStop = [&](TObject*) {
      ++stops;
      trigger.Close();
    };
    trigger.OnClose = [&](TObject*) { closed = true; };
    trigger.Start();
    ASSERT_TRUE(PumpUntil([&] { return sink.Pushes() >= 4; }));
    trigger.Stop();
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    EXPECT_EQ(stops, 1);
    const Bytes got = sink.Data();
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), whole.size());
    // How many buffers get through depends on timing, so the test fixes no size and compares what
    // arrived with the same number of bytes from the start of the track.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    EXPECT_FALSE(Reader->OpenedForCopying());
  }
}

TEST_F(CDReaderChainTest, ReadFailureEndsTheRunWithTheLibraryText) {
  const DiscImage image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "60,60", "--data"});
  Use("disc");
  TMMTrigger trigger;
  chaintest::TTestSink sink;
  chaintest::Link({Reader, &trigger, &sink});
  trigger.SetBufferSize(35280);
  // Track 2 and the data track behind it, as one range.
  Reader->SetCopyRange(FramesToMSF(150 + 60), FramesToMSF(60 + 300));
  // The failure can surface in two ways, through the application's handler while the pump runs or
  // as an exception out of Start. Both are gathered in one list, and the text may come from
  // either.
  std::vector<std::string> shown;
  Application()->OnShowException = [&](const std::string& m) { shown.push_back(m); };
  bool closed = false;
  trigger.OnStop = [&](TObject*) { trigger.Close(); };
  trigger.OnClose = [&](TObject*) { closed = true; };
  try {
    trigger.Start();
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
  } catch (const Exception& e) {
    shown.push_back(e.Message());
  }
  Application()->OnShowException = nullptr;
  // An exception leaves the try block before the wait there, so the close gets another two seconds
  // before the reader's state is checked.
  PumpUntil([&] { return closed; }, 2000);
  EXPECT_FALSE(Reader->OpenedForCopying());
  bool found = false;
  for (const auto& m : shown) found |= m.find("data track") != std::string::npos;
  EXPECT_TRUE(found) << (shown.empty() ? "nothing shown" : shown[0]);
  // What reached the sink is audio only.
  const Bytes got = sink.Data();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), image.BinSlice(60, 60).begin()));
}

}  // namespace
