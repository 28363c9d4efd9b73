/*
 * Runs the reader against disc images on disk and compares the bytes it delivers with the image
 * itself or with what cd-paranoia extracts. Most tests make an image, select it, set mode, block
 * count and range, and then go through Open, Start, repeated BufferLoad calls, Stop and Close,
 * with settings made before Open because the reader refuses to change them while open. Some tests
 * load from a worker thread while the main thread stops the copy or turns the volume. Others cover
 * device listing, error texts, the track table and the packed minute, second and frame values that
 * ranges are given in.
 */
#include "ripper/cd/cdreader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "ripper/audio/mmres.h"
#include "ripper/audio/pcmsup.h"
#include "tests/fixtures/cdreader_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::DiscImage;

const char* ModeName(TMMCDCopyMode m) {
  return m == cmNormal ? "normal" : m == cmBurst ? "burst" : "sync";
}

// The record of one complete run. Data is the pulls joined in order, so its size is the sum of
// Pulls.
struct Rip {
  Bytes Data;
  std::vector<int32_t> Pulls;  // bytes of each pull
  bool EndedOnLast = true;     // MoreBuffers false exactly on the last pull
};

class CDReaderTest : public fixtures::CDReaderImageTest {
 protected:
  // Opens, starts and pulls until the reader says no more, as the trigger does.
  Rip Pull(int32_t BufferSize, int MaxPulls = 1 << 20) {
    Rip r;
    auto hdr = AllocWaveHdr(BufferSize);
    Reader->Open();
    Reader->Start();
    bool more = true;
    for (int i = 0; more && i < MaxPulls; ++i) {
      // A count no load should give in these tests, so a BufferLoad that leaves the field
      // untouched is noticed instead of passing with the count of the pull before.
      hdr->dwBytesRecorded = 0xDEAD;
      Reader->BufferLoad(hdr.get(), more);
      const auto n = static_cast<int32_t>(hdr->dwBytesRecorded);
      r.Pulls.push_back(n);
      r.Data.insert(r.Data.end(), hdr->lpData, hdr->lpData + n);
      // Once the end is reported, a further load must report it again with no bytes, even though
      // the flag is handed in as true. The extra load is not recorded in Pulls.
      if (!more && i + 1 < MaxPulls) {
        bool again = true;
        Reader->BufferLoad(hdr.get(), again);
        if (again || hdr->dwBytesRecorded != 0) r.EndedOnLast = false;
      }
      // An empty buffer that still promises more is a wrong ending too: the end has to arrive
      // together with the last bytes.
      if (more && n == 0) r.EndedOnLast = false;
    }
    Reader->Stop();
    Reader->Close();
    return r;
  }
};

TEST_F(CDReaderTest, EveryTrackInEveryModeEqualsCdParanoia) {
  struct Variant {
    const char* Name;
    std::vector<std::string> Args;
  } variants[] = {
      {"disc", {"--tracks", "101,257,1999,27", "--pregap", "33"}},
      {"mixed", {"--tracks", "26,131", "--data"}},
  };
  for (const auto& v : variants) {
    const DiscImage image = fixtures::MakeDiscImage(Folder, v.Name, v.Args);
    Use(v.Name);
    for (const auto& t : image.Tracks) {
      if (!t.Audio) continue;
      SCOPED_TRACE(std::string(v.Name) + " track " + std::to_string(t.Number));
      const Bytes reference = fixtures::ParanoiaTrack(image, t.Number);
      ASSERT_EQ(reference.size(), static_cast<size_t>(t.Length) * CDFrameSize) << "cd-paranoia";
      for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
        SCOPED_TRACE(ModeName(mode));
        Reader->SetCopyMode(mode);
        Reader->SetBlockCount(26);
        // Track numbers start at 1, the index into the track list at 0.
        SetTrack(t.Number - 1);
        EXPECT_EQ(Reader->CopyStart(), t.Start);
        const Rip r = Pull(35280);
        EXPECT_TRUE(r.Data == reference);
        EXPECT_TRUE(r.EndedOnLast);
        // Every pull but the last is full.
        for (size_t i = 0; i + 1 < r.Pulls.size(); ++i)
          EXPECT_EQ(r.Pulls[i], 35280) << "pull " << i;
        // The position ends one past the last sector of the track, which shows that nothing beyond
        // it was read.
        EXPECT_EQ(Reader->CurrentSector(), t.Start + t.Length);
      }
    }
  }
}

TEST_F(CDReaderTest, PullSizesAndBlockArithmetic) {
  fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "1000,27,26,5"});
  Use("disc");
  struct Case {
    int32_t First, Sectors, Blocks, Buffer;
  } cases[] = {
      {0, 0, 26, 35280},                             // an empty range
      {1000, 26, 26, 61152},                         // one block straight into the buffer
      {1027, 26, 26, 35280}, {1000, 27, 26, 35280},  // the last block is short
      {0, 1000, 26, 35280},  {1053, 5, 50, 100},     // a buffer smaller than a sector
      {0, 333, 1, 4},        {0, 300, 50, 2352 * 7 + 4},
  };
  // The disc has 1058 sectors, so the range 1053+5 ends exactly at its end. Buffers of 4 bytes cut
  // 333 sectors into 195804 pulls, still below the limit in Pull, and the 4 bytes added to seven
  // sectors keep the pulls off the sector boundaries.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + "+" + std::to_string(c.Sectors) + " blocks " +
                 std::to_string(c.Blocks) + " buffer " + std::to_string(c.Buffer));
    for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
      SCOPED_TRACE(ModeName(mode));
      Reader->SetCopyMode(mode);
      Reader->SetBlockCount(c.Blocks);
      Reader->SetCopyRange(FramesToMSF(static_cast<uint32_t>(c.First + 150)),
                           FramesToMSF(static_cast<uint32_t>(c.Sectors)));
      const Rip r = Pull(c.Buffer);
      ASSERT_EQ(r.Data.size(), static_cast<size_t>(c.Sectors) * CDFrameSize);
      EXPECT_TRUE(r.EndedOnLast);
      // An empty range is no error: one pull brings no bytes and reports the end.
      if (c.Sectors == 0) {
        EXPECT_EQ(r.Pulls, std::vector<int32_t>{0});
      }
      for (size_t i = 0; i + 1 < r.Pulls.size(); ++i)
        ASSERT_EQ(r.Pulls[i], c.Buffer) << "pull " << i;
    }
  }
  // The expected pattern of a 26-sector block against a 35280-byte buffer: each pull
  // takes what was left of the block, then reads the next.
  Reader->SetCopyMode(cmNormal);
  Reader->SetBlockCount(26);
  Reader->SetCopyRange(FramesToMSF(150), FramesToMSF(52));
  const Rip r = Pull(35280);
  // The 52 sectors are two blocks of 61152 bytes. Pull 1 takes 35280 and leaves 25872; pull 2
  // takes those and 9408 of the second block, leaving 51744; pull 3 takes 35280, and the last gets
  // the remaining 16464.
  EXPECT_EQ(r.Pulls, (std::vector<int32_t>{35280, 35280, 35280, 16464}));
}

TEST_F(CDReaderTest, VolumeScalesAndClamps) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "40", "--patterns", "tone"});
  Use("disc");
  struct Case {
    int32_t Set, Stored;
  } clamps[] = {{40000, 32768}, {-5, 0}, {16384, 16384}, {8192, 8192}};
  // Values are held to 0 through 32768. The last case leaves 8192 stored, which is the volume the
  // first pull below runs with.
  for (const auto& c : clamps) {
    Reader->SetCopyVolume(c.Set);
    EXPECT_EQ(Reader->GetCopyVolume(), c.Stored);
  }
  SetTrack(0);
  // Blocks of 16464 bytes against buffers of 10000 leave a remainder to carry over, so bytes
  // scaled twice or not at all would show in the comparison.
  Reader->SetBlockCount(7);
  Bytes half = image.BinSlice(0, 40);
  // 16384 is full volume and 8192 half of it. The expected bytes are scaled in one piece, and the
  // reader must match them although it works block by block.
  PCMScaleVolume(Reader->GetWaveFormat(), half.data(), static_cast<int32_t>(half.size()), 8192,
                 8192);
  EXPECT_TRUE(Pull(10000).Data == half);
  Reader->SetCopyVolume(16384);
  EXPECT_TRUE(Pull(10000).Data == image.BinSlice(0, 40));
}

TEST_F(CDReaderTest, StopMidTrackFromTheUIThread) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "6000", "--patterns", "tone"});
  Use("disc");
  const Bytes whole = image.BinSlice(0, 6000);
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(ModeName(mode));
    Reader->SetCopyMode(mode);
    Reader->SetBlockCount(26);
    SetTrack(0);
    Reader->Open();
    Reader->Start();
    // The counters are read while the worker runs and so are atomic. The plain vector is only
    // touched by the main thread after the join.
    std::atomic<int> pulls{0};
    std::atomic<bool> done{false};
    Bytes got;
    std::thread worker([&] {
      auto hdr = AllocWaveHdr(35280);
      bool more = true;
      while (more) {
        Reader->BufferLoad(hdr.get(), more);
        got.insert(got.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
        ++pulls;
        // After a stop a load may come back empty without the end being reported, so the worker
        // leaves on an empty buffer as well.
        if (hdr->dwBytesRecorded == 0) break;
      }
      done = true;
    });
    while (pulls < 5 && !done) std::this_thread::yield();
    // The UI side reads the progress while the worker writes it.
    EXPECT_GE(Reader->CurrentSector(), Reader->CopyStart());
    // Called while the worker may be inside BufferLoad; the load has to come back by itself for
    // the join to return.
    Reader->Stop();
    worker.join();
    EXPECT_FALSE(Reader->CopyStarted());
    EXPECT_LT(got.size(), whole.size());
    EXPECT_GT(got.size(), 0u);
    // What was delivered is the start of the track, with no byte of a failed read.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    bool more = true;
    auto hdr = AllocWaveHdr(35280);
    // After Stop a load still returns normally, with no bytes. After Close it must also report the
    // end.
    Reader->BufferLoad(hdr.get(), more);
    EXPECT_EQ(hdr->dwBytesRecorded, 0u);
    Reader->Close();
    Reader->BufferLoad(hdr.get(), more);
    EXPECT_FALSE(more);
  }
}

TEST_F(CDReaderTest, ABinCutDuringACopyFailsWithoutStaleOrSilentSectors) {
  // The bin loses its end while a copy runs, 700 bytes into sector 380: mid-way through
  // the block of sectors 364 to 389, whose end is also the end of a pull (390 sectors
  // are 26 pulls of 15), so the sectors the block never got would be delivered whole.
  const off_t cut = 380 * CDFrameSize + 700;
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(ModeName(mode));
    // Made anew for each mode, since the run before has cut the file. The reference bytes are
    // taken before the cut.
    const DiscImage image =
        fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "3000", "--patterns", "count"});
    const Bytes whole = image.BinSlice(0, 3000);
    Use("disc");
    Reader->SetCopyMode(mode);
    Reader->SetBlockCount(26);
    SetTrack(0);
    Reader->Open();
    Reader->Start();
    auto hdr = AllocWaveHdr(35280);
    Bytes got;
    std::string error;
    bool more = true;
    for (int pulls = 0; more && pulls < 1000; ++pulls) {
      // By now 45 sectors have been delivered and two blocks, 52 sectors, are enough to have
      // supplied them, so the cut at sector 380 still lies well ahead of the reader.
      if (pulls == 3) {
        ASSERT_EQ(truncate(image.BinPath.c_str(), cut), 0);
      }
      try {
        // The exception skips the insert below, so nothing from the failed pull is counted as
        // delivered.
        Reader->BufferLoad(hdr.get(), more);
      } catch (const EMMCDDAError& e) {
        error = e.Message();
        break;
      }
      got.insert(got.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
    }
    EXPECT_EQ(error, "The disc image ends before the audio sectors read");
    // The three pulls before the cut must have arrived whole; fewer bytes would mean that the copy
    // failed for another reason.
    EXPECT_GE(got.size(), 3u * 35280);
    EXPECT_LT(got.size(), whole.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()))
        << "stale or silent sectors delivered";
    Reader->Stop();
    Reader->Close();
  }
}

TEST_F(CDReaderTest, VolumeChangedWhileAWorkerCopies) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "1500", "--patterns", "tone"});
  Use("disc");
  for (TMMCDCopyMode mode : {cmNormal, cmSync}) {
    SCOPED_TRACE(ModeName(mode));
    Reader->SetCopyMode(mode);
    Reader->SetBlockCount(26);
    Reader->SetCopyVolume(16384);
    SetTrack(0);
    Reader->Open();
    Reader->Start();
    std::atomic<bool> done{false};
    size_t bytes = 0;
    // Only the byte count is checked, because the samples depend on when each volume change took
    // effect. The plain counter is read after the join.
    std::thread worker([&] {
      auto hdr = AllocWaveHdr(35280);
      bool more = true;
      while (more) {
        Reader->BufferLoad(hdr.get(), more);
        bytes += hdr->dwBytesRecorded;
      }
      done = true;
    });
    // The UI side turns the volume while the worker reads.
    for (int32_t v = 0; !done; v = (v + 997) % 32769) Reader->SetCopyVolume(v);
    worker.join();
    EXPECT_EQ(bytes, 1500u * CDFrameSize);
    Reader->Stop();
    Reader->Close();
  }
  Reader->SetCopyVolume(16384);
}

TEST_F(CDReaderTest, ImagesPastTheLastDriveLetterAreListed) {
  fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "75"});
  const std::string sheet = "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  // With disc.cue these make 27 images for 26 letters, so at least one goes without. All the
  // sheets name the same bin file.
  for (int i = 0; i < 26; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/img%02d.cue", i);
    // The temporary stream is closed at the end of the statement, so each sheet is complete before
    // Select looks for the images.
    std::ofstream(Folder + name) << sheet;
  }
  Select("img25");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GE(Reader->DeviceList().Count(), 27);
  EXPECT_EQ(Reader->GetDeviceName(), "Image img25.cue");
  EXPECT_EQ(Reader->GetDriveLetter(), "");
  ASSERT_TRUE(Reader->ReadTOC());
  EXPECT_EQ(Reader->TrackList().GetCount(), 1);
}

TEST_F(CDReaderTest, GuardsAndErrorTexts) {
  fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "100,50"});
  Use("disc");
  EXPECT_EQ(Reader->GetStatus(), 1);
  EXPECT_EQ(Reader->GetCurrentTrack(), 1);
  EXPECT_TRUE(Reader->IsReady());
  EXPECT_EQ(Reader->GetDriveLetter().size(), 1u);
  EXPECT_EQ(Reader->SpeedChoices().size(), 1u);
  EXPECT_EQ(Reader->SpeedChoices()[0], std::make_pair(std::string("Default"), 65535));
  EXPECT_TRUE(Reader->SetSpeed(65535));
  Reader->LockMedia(true);
  Reader->LockMedia(false);
  // This control opening stays in force behind the copying further down, and Close has to bring it
  // back.
  Reader->OpenDevice();
  Reader->PlayTrack(0);
  Reader->PlayTrack(2);  // past the count: nothing is played
  Reader->PlayTrack(-1);
  Reader->StopAudio();

  auto raises = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const EMMCDDAError& e) {
      return e.Message();
    }
    return "(nothing)";
  };
  EXPECT_EQ(raises([&] { Reader->SetDeviceID(Reader->DeviceList().Count()); }), "Invalid DeviceID");
  WAVEFORMATEX other = MakePCMFormat(8, 1, 22050);
  EXPECT_EQ(raises([&] { Reader->SetWaveFormat(&other); }),
            "It's not allowed to change the WaveFormat");
  // Passing the format the reader already has is accepted; only a different one is refused.
  EXPECT_EQ(raises([&] { Reader->SetWaveFormat(Reader->GetWaveFormat()); }), "(nothing)");

  SetTrack(0);
  Reader->Open();
  EXPECT_TRUE(Reader->OpenedForCopying());
  // The expected text is loaded from the same resource the reader's message is compared with, so
  // it is not spelled out here.
  const std::string open = LoadResString(SChangePropertyWhileOpen);
  EXPECT_EQ(raises([&] { Reader->SetDeviceID(0); }), open);
  EXPECT_EQ(raises([&] { Reader->SetCopyMode(cmSync); }), open);
  EXPECT_EQ(raises([&] { Reader->SetIgnoreSpeed(true); }), open);
  // This one goes through while open, although the change to true just above is refused.
  EXPECT_EQ(raises([&] { Reader->SetIgnoreSpeed(false); }), "(nothing)");
  EXPECT_EQ(raises([&] { Reader->SetSpeed(4); }), open);
  EXPECT_EQ(raises([&] { Reader->SetCopyRange(0x000200, 0x000100); }), open);
  // A range off the disc fails at the first read with the library's text.
  Reader->Close();
  // 00:04:00 is frame 300 or sector 150, the first one behind the 100 and 50 sectors of the
  // tracks. Open and Start accept the range, and the first load raises.
  Reader->SetCopyRange(0x000400, 0x000100);  // from the leadout on
  Reader->Open();
  Reader->Start();
  auto hdr = AllocWaveHdr(35280);
  bool more = true;
  EXPECT_EQ(raises([&] { Reader->BufferLoad(hdr.get(), more); }), "Sectors outside the disc");
  Reader->Stop();
  Reader->Close();
  // Open for copying restores the control opening after Close.
  EXPECT_TRUE(Reader->IsReady());
}

TEST_F(CDReaderTest, MissingImageFile) {
  const DiscImage image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "100"});
  Use("disc");
  // The file goes only after the disc was selected, so the reader still holds the old track table
  // while the disc itself is gone.
  std::remove(image.BinPath.c_str());
  EXPECT_FALSE(Reader->IsReady());
  EXPECT_FALSE(Reader->ReadTOC());
  EXPECT_FALSE(Reader->TableValid());
  EXPECT_EQ(Reader->GetStatus(), 5);  // no disc: the door reads as open
  SetTrack(0);                        // the table is left as it was
  try {
    Reader->Open();
    FAIL() << "opened without a disc";
  } catch (const EMMCDDAError& e) {
    EXPECT_EQ(e.Message(), "The disc image file does not exist");
  }
  EXPECT_FALSE(Reader->OpenedForCopying());
  Reader->Close();
}

TEST_F(CDReaderTest, CloseWithoutStopEndsTheCopy) {
  fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "300"});
  Use("disc");
  for (TMMCDCopyMode mode : {cmBurst, cmSync}) {
    Reader->SetCopyMode(mode);
    SetTrack(0);
    Reader->Open();
    Reader->Start();
    auto hdr = AllocWaveHdr(35280);
    bool more = true;
    Reader->BufferLoad(hdr.get(), more);
    // The track takes 20 pulls, so after the first one the copy is still under way when Close
    // comes without a Stop.
    EXPECT_TRUE(more);
    Reader->Close();
    EXPECT_FALSE(Reader->CopyStarted());
    // A new rip starts from the beginning.
    const Rip r = Pull(35280);
    // All 705600 bytes must arrive: neither the position nor leftover bytes of the abandoned copy
    // may carry over.
    EXPECT_EQ(r.Data.size(), 300u * CDFrameSize);
  }
}

TEST_F(CDReaderTest, TrackListAndPlayerDiscId) {
  fixtures::MakeDiscImage(Folder, "four",
                          {"--tracks", "100,200,300,400", "--patterns", "tone,tone,tone,tone"});
  Use("four");
  TMMCDTrackList& list = Reader->TrackList();
  ASSERT_EQ(list.GetCount(), 4);
  TMMCDTrack t;
  EXPECT_FALSE(list.GetTrack(4, t));
  EXPECT_EQ(uint32_t{t.Start}, 0u);
  EXPECT_FALSE(list.GetTrack(-1, t));
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(list.GetTrack(i, t));
    EXPECT_EQ(t.Kind, 1);
    int m, s, f;
    SplitMSF(t.Start, &m, &s, &f);
    // Each start adds minutes, seconds and frames with the minutes on top, the reverse of the
    // packed order. A track at 00:03:25 adds 3 * 256 + 25 = 793.
    sum += static_cast<uint32_t>(m * 65536 + s * 256 + f);
  }
  EXPECT_EQ(Reader->GetPlayerDiscID(), sum);

  // Two tracks at 00:02:00 and 04:10:20, the second 03:00:00 long.
  TCDDATrackList& table = list.Table();
  // Table gives access to the reader's own track table, so the entries written here are the ones
  // GetPlayerDiscID works from.
  std::memset(&table, 0, sizeof table);
  table.Count = 2;
  table.Entries[0].Start = 0x000200;
  // 18620 frames from frame 150 reach 18770, which is 04:10:20, so the first track ends where the
  // second starts.
  table.Entries[0].Length = FramesToMSF(18620);
  table.Entries[1].Start = 0x140A04;
  table.Entries[1].Length = 0x000003;
  // The starts add up to 0x200 + 0x40A14 = 0x40C14. The expected value is 32271 higher, which is
  // the two lengths, 18620 and 13500 frames, plus 151. The four-track disc above gets no such
  // addition.
  EXPECT_EQ(Reader->GetPlayerDiscID(), 0x48A23u);
  // A count outside the table is held to it.
  table.Count = 5000;
  // Counts are held to 0 through 100 when read, so a damaged table cannot lead a loop past its
  // entries.
  EXPECT_EQ(list.GetCount(), 100);
  table.Count = -3;
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(Reader->GetPlayerDiscID(), 0u);
}

// A second has 75 frames, and the packed value holds frames, seconds and minutes from the high
// byte down. 18770 frames are 250 seconds and 20 frames, or 04:10:20, packed as 0x140A04. Seconds
// are rounded down, so 74 frames give 0.
TEST(MSF, Conversions) {
  struct Case {
    uint32_t Frames, Msf, Seconds;
  } cases[] = {{0, 0, 0},
               {150, 0x000200, 2},
               {18770, 0x140A04, 250},
               {74, 0x4A0000, 0},
               {4500 * 99 + 59 * 75 + 74, 0x4A3B63, 99 * 60 + 59}};
  for (const auto& c : cases) {
    EXPECT_EQ(FramesToMSF(c.Frames), c.Msf) << c.Frames;
    EXPECT_EQ(MSFToFrames(c.Msf), c.Frames) << c.Frames;
    EXPECT_EQ(MSFToSeconds(c.Msf), c.Seconds) << c.Frames;
  }
  int m = -1, s = -1, f = -1;
  SplitMSF(0x140A04, &m, &s, &f);
  // Joins the three parts into one number, 4, 10 and 20 giving 41020, so two swapped parts would
  // show.
  EXPECT_EQ(m * 10000 + s * 100 + f, 41020);
  // Each output may be null when the caller has no use for that part.
  SplitMSF(0x140A04, nullptr, nullptr, nullptr);
}

}  // namespace
