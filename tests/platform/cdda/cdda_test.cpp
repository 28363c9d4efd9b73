/*
 * Exercises the cdda_ C interface on disc images generated for each test, and the cue sheet parser
 * beneath it directly. The usual path is to write an image, let Init create a handle and find the
 * drive by its image name, select and open it, then read. Results are compared with the raw bytes
 * of the bin, and in places with cd-info and cd-paranoia as independent references. Images and the
 * search path have to be in place before Init looks for the drive. The later tests inject read
 * errors through a process-wide hook, so they must not overlap.
 */
#include "platform/cdda/cdda.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/cdda/cuesheet.h"
#include "platform/cdda/drive.h"
#include "tests/fixtures/disc_image.h"

namespace {

using fixtures::DiscImage;
using Bytes = std::vector<uint8_t>;

// The buffer is filled with 'x' first, so that a missing terminator shows up instead of being
// hidden by zeros. The status of the call is dropped, which lets this serve in failure messages
// for arbitrary codes.
std::string ErrorText(int32_t Code) {
  char buf[256];
  std::memset(buf, 'x', sizeof buf);
  cdda_GetErrorText(Code, buf, sizeof buf);
  return buf;
}

// A packed position keeps minutes in the lowest byte, seconds in the next and frames in the third,
// so 0x000200 becomes "00:02:00". That is the form of the cd-info listing, and the two can be
// compared as strings.
std::string Msf(uint32_t Packed) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", Packed & 0xFF, (Packed >> 8) & 0xFF,
                (Packed >> 16) & 0xFF);
  return buf;
}

// Converts a packed time to frames, 75 to the second and 4500 to the minute: 0x000200 gives 2 * 75
// = 150. Start positions include the two seconds before sector 0, so sector 0 is frame 150.
uint32_t Frames(uint32_t Packed) {
  return (Packed & 0xFF) * 4500 + ((Packed >> 8) & 0xFF) * 75 + ((Packed >> 16) & 0xFF);
}

// Holds at most one library handle at a time. Init replaces it and TearDown closes the last one,
// so a test can call Use repeatedly without cleaning up in between.
class CddaTest : public fixtures::DiscImageTest {
 protected:
  // The handle is closed while the base fixture is still set up. A test that closes it through a
  // copy must zero Handle itself, or this would close it a second time and fail.
  void TearDown() override {
    if (Handle) {
      EXPECT_EQ(cdda_Done(&Handle), CDDA_OK);
    }
    DiscImageTest::TearDown();
  }

  // A new handle; the index of the drive whose name is Name, -1 when absent.
  int32_t Init(const std::string& Name) {
    // Done takes a pointer because it also zeroes the handle. Starting from a new handle makes the
    // drive search below see images written since the last one.
    if (Handle) cdda_Done(&Handle);
    // Starts as a failure value, so the check for CDDA_OK proves that cdda_Init wrote the status.
    int32_t status = -1;
    const uint8_t sw = 0;
    Handle = cdda_Init(&status, &sw);
    EXPECT_EQ(status, CDDA_OK);
    EXPECT_NE(Handle, 0u);
    for (int32_t i = 0; i < cdda_GetNumDevices(Handle); ++i) {
      char name[256];
      if (cdda_GetDeviceName(Handle, i, name, sizeof name) == CDDA_OK && Name == name) return i;
    }
    return -1;
  }

  // Selects the image Name and opens it in Mode.
  void Use(const std::string& Name, int32_t Mode) {
    // Drives made from images are named after the sheet, so "disc" is looked up as "Image
    // disc.cue". A failed assertion here leaves only this helper; the calling test carries on.
    const int32_t id = Init("Image " + Name + ".cue");
    ASSERT_GE(id, 0) << Name;
    ASSERT_EQ(cdda_SetDeviceID(Handle, id), CDDA_OK);
    // Mode 0 is enough for status and table calls, but audio reads then give CDDA_ERR_NOT_OPEN;
    // tests that read pass 1. The second open in the message runs only when the first has failed.
    ASSERT_EQ(cdda_OpenDevice(Handle, Mode), CDDA_OK) << ErrorText(cdda_OpenDevice(Handle, Mode));
  }

  // Reads the range in pieces of at most Chunk sectors, each addressed by its own sector number,
  // so no copy has to be set up. For 60 sectors in chunks of 26 the reads are 26, 26 and 8. A
  // failed piece is recorded and the loop goes on, so the result keeps its full length.
  Bytes ReadNormal(int32_t First, int32_t Count, int32_t Chunk) {
    Bytes out(static_cast<size_t>(Count) * CDDA_SECTOR_SIZE);
    for (int32_t done = 0; done < Count;) {
      const int32_t n = std::min(Chunk, Count - done);
      EXPECT_EQ(cdda_ReadAudio(Handle, out.data() + static_cast<size_t>(done) * CDDA_SECTOR_SIZE,
                               First + done, n),
                CDDA_OK);
      done += n;
    }
    return out;
  }

  // A burst or sync copy of the range, checking that each read gives min(Block, left).
  Bytes ReadCopy(bool Sync, int32_t Block, int32_t First, int32_t Count) {
    // Both kinds of copy have the same signatures and the same life cycle, so function pointers
    // let one loop check them under identical rules.
    auto init = Sync ? cdda_InitSyncCopy : cdda_InitBurstCopy;
    auto read = Sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst;
    auto done = Sync ? cdda_DoneSyncCopy : cdda_DoneBurstCopy;
    EXPECT_EQ(init(Handle, Block, First, Count), CDDA_OK);
    Bytes out;
    // One guard sector past each block shows whether a read wrote more than its share.
    Bytes block(static_cast<size_t>(Block + 1) * CDDA_SECTOR_SIZE);
    for (int32_t left = Count; left > 0;) {
      const int32_t n = std::min(Block, left);
      // Refilled before each read; otherwise sectors left from an earlier full block would hide
      // how much a short last read wrote. With Block 26 and 60 sectors, the third read may touch 8
      // sectors and the other 19 must keep 0xA5.
      std::fill(block.begin(), block.end(), 0xA5);
      EXPECT_EQ(read(Handle, block.data()), CDDA_OK);
      for (size_t i = static_cast<size_t>(n) * CDDA_SECTOR_SIZE; i < block.size(); ++i)
        if (block[i] != 0xA5) {
          ADD_FAILURE() << "read wrote past its " << n << " sectors";
          break;
        }
      out.insert(out.end(), block.begin(),
                 block.begin() + static_cast<ptrdiff_t>(n) * CDDA_SECTOR_SIZE);
      left -= n;
    }
    // The copy keeps its own position. Once the range is used up, a further read reports the end,
    // and the copy still has to be closed with its Done call.
    EXPECT_EQ(read(Handle, block.data()), CDDA_ERR_COPY_END);
    EXPECT_EQ(done(Handle), CDDA_OK);
    return out;
  }

  // Zero means no handle, which is also what cdda_Done leaves behind.
  TCDDAHandle Handle = 0;
};

TEST(CddaBinding, EveryEntryBindsByName) {
  TCDDAEntries e;
  ASSERT_TRUE(CDDABindEntries(e, CDDABuiltinEntry));
  // Walks the table as an array of pointers, in the order of CDDAEntryNames. The size assertion
  // below guards this: a field that is not a pointer-sized entry, or one without a name, would
  // break the build.
  const void* const* p = reinterpret_cast<const void* const*>(&e);
  static_assert(sizeof(TCDDAEntries) == CDDA_ENTRY_COUNT * sizeof(void*));
  for (int i = 0; i < CDDA_ENTRY_COUNT; ++i) EXPECT_NE(p[i], nullptr) << CDDAEntryNames[i];
  EXPECT_EQ(e.Version(), cdda_Version());
  EXPECT_EQ(CDDABuiltinEntry("cdda_Nothing"), nullptr);
  // A library without the version entry is not usable; what it has is still bound.
  EXPECT_FALSE(CDDABindEntries(e, [](const char* n) -> void* {
    return std::strcmp(n, "cdda_Version") == 0 ? nullptr : CDDABuiltinEntry(n);
  }));
  EXPECT_EQ(e.Version, nullptr);
  EXPECT_NE(e.Init, nullptr);
}

TEST_F(CddaTest, ListsImagesOfEveryFolderInOrderWithLetters) {
  const std::string a = Folder + "/a", b = Folder + "/b";
  mkdir(a.c_str(), 0700);
  mkdir(b.c_str(), 0700);
  fixtures::MakeDiscImage(b, "zeta", {"--tracks", "10"});
  fixtures::MakeDiscImage(a, "beta", {"--tracks", "10"});
  fixtures::MakeDiscImage(a, "alpha", {"--tracks", "10"});
  std::filesystem::copy_file(a + "/alpha.json", a + "/notes.txt");
  // Folder b comes before a, so zeta must be listed ahead of alpha although it sorts later. The
  // missing folder must be passed over without losing the others.
  const std::string list = b + ":" + a + ":" + Folder + "/missing";
  setenv("CDDA_IMAGE_PATH", list.c_str(), 1);
  Init("");
  const int32_t n = cdda_GetNumDevices(Handle);
  ASSERT_GE(n, 3);
  std::vector<std::string> names;
  std::string letters;
  for (int32_t i = 0; i < n; ++i) {
    char name[256], letter = 0;
    ASSERT_EQ(cdda_GetDeviceName(Handle, i, name, sizeof name), CDDA_OK);
    ASSERT_EQ(cdda_GetDriveLetter(Handle, i, &letter), CDDA_OK);
    names.push_back(name);
    letters += letter;
  }
  // Real drives come first, then the images folder by folder, by name within one.
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"Image zeta.cue", "Image alpha.cue", "Image beta.cue"}));
  // Letters follow the index in the whole list, starting at D, and run on from real drives to
  // images without a break.
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(letters[static_cast<size_t>(i)], 'D' + i);
  char name[256], letter;
  EXPECT_EQ(cdda_GetDeviceName(Handle, n, name, sizeof name), CDDA_ERR_DEVICE_ID);
  EXPECT_EQ(cdda_GetDriveLetter(Handle, -1, &letter), CDDA_ERR_DEVICE_ID);
  EXPECT_EQ(cdda_SetDeviceID(Handle, n), CDDA_ERR_DEVICE_ID);
  // A short buffer still gets a terminated name.
  char small[4];
  // Four bytes hold three characters and the terminator. Truncation counts as success, not as an
  // error.
  EXPECT_EQ(cdda_GetDeviceName(Handle, n - 1, small, sizeof small), CDDA_OK);
  EXPECT_STREQ(small, "Ima");
}

TEST_F(CddaTest, TableOfContentsMatchesCdInfo) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
  } cases[] = {
      {"plain", {"--tracks", "101,257,1999"}},
      {"pregap", {"--tracks", "75,300,33,410", "--pregap", "40"}},
      {"mixed", {"--tracks", "150,211", "--data", "--data-sectors", "377"}},
      {"single", {"--tracks", "7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const DiscImage image = fixtures::MakeDiscImage(Folder, c.Name, c.Args);
    // cd-info also lists the leadout, which is why there is one entry more than there are tracks.
    // It supplies the end position for the last track below.
    const auto listed = fixtures::CdInfoTracks(image.CuePath);
    ASSERT_EQ(listed.size(), image.Tracks.size() + 1) << "cd-info";
    Use(c.Name, 0);
    ASSERT_EQ(cdda_GetDeviceReady(Handle), CDDA_OK);
    TCDDATrackList toc;
    // Filled with a non-zero pattern so that entries the call leaves untouched are noticed by the
    // check at the end.
    std::memset(&toc, 0xEE, sizeof toc);
    ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
    ASSERT_EQ(int32_t{toc.Count}, static_cast<int32_t>(image.Tracks.size()));
    for (int32_t i = 0; i < toc.Count; ++i) {
      const TCDDATocEntry& e = toc.Entries[i];
      EXPECT_EQ(Msf(e.Start), listed[static_cast<size_t>(i)].Msf) << "track " << i + 1;
      EXPECT_EQ(e.Kind == 1, listed[static_cast<size_t>(i)].Audio) << "track " << i + 1;
      const std::string& next = listed[static_cast<size_t>(i) + 1].Msf;
      // Parses "mm:ss:ff" by position. In the plain case the first track starts at 150 frames and
      // is 101 long, so the next must be listed at 251, which is "00:03:26".
      const uint32_t nextFrames =
          static_cast<uint32_t>(std::stoi(next.substr(0, 2)) * 4500 +
                                std::stoi(next.substr(3, 2)) * 75 + std::stoi(next.substr(6, 2)));
      EXPECT_EQ(Frames(e.Start) + Frames(e.Length), nextFrames) << "length of track " << i + 1;
      // Sector counts from 0 at the start of the disc, while Start is a packed time that includes
      // the 150 frames before it. Track starts passed to the read calls are of the first kind.
      EXPECT_EQ(int32_t{e.Sector}, image.Tracks[static_cast<size_t>(i)].Start);
    }
    // Entries past the count are cleared, never left over.
    for (int32_t i = toc.Count; i < CDDA_MAX_TOC_ENTRIES; ++i)
      EXPECT_EQ(uint32_t{toc.Entries[i].Start}, 0u);
  }
}

TEST_F(CddaTest, EveryModeReadsWhatCdParanoiaReads) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "101,257,1999,53", "--pregap", "20"});
  Use("disc", 1);
  for (const auto& t : image.Tracks) {
    SCOPED_TRACE("track " + std::to_string(t.Number));
    const Bytes reference = fixtures::ParanoiaTrack(image, t.Number);
    ASSERT_EQ(reference.size(), static_cast<size_t>(t.Length) * CDDA_SECTOR_SIZE) << "cd-paranoia";
    // Once the bin itself is shown to equal what cd-paranoia extracts, later comparisons can use
    // the bin alone as their reference.
    EXPECT_TRUE(reference == image.BinSlice(t.Start, t.Length));
    EXPECT_TRUE(ReadNormal(t.Start, t.Length, 26) == reference) << "normal";
    EXPECT_TRUE(ReadCopy(false, 26, t.Start, t.Length) == reference) << "burst";
    EXPECT_TRUE(ReadCopy(true, 26, t.Start, t.Length) == reference) << "sync";
  }
  // Odd block sizes and a range across tracks.
  const Bytes across = image.BinSlice(90, 300);
  EXPECT_TRUE(ReadNormal(90, 300, 75) == across);
  // 300 sectors in blocks of 7 make 42 full reads and a last one of 6, so the short final block is
  // covered.
  EXPECT_TRUE(ReadCopy(false, 7, 90, 300) == across);
  EXPECT_TRUE(ReadCopy(true, 50, 90, 300) == across);
  // Reads right up to the leadout, where a reader that fetches ahead must not go past the last
  // sector.
  EXPECT_TRUE(ReadCopy(false, 1, image.Leadout - 3, 3) == image.BinSlice(image.Leadout - 3, 3));
}

TEST_F(CddaTest, BigEndianBinUnderAnyNameReadsAsLittleEndian) {
  const std::vector<std::string> tracks{"--tracks", "61,129"};
  // The same music stored little-endian, in a folder that is not listed.
  const std::string ref = Folder + "/ref";
  mkdir(ref.c_str(), 0700);
  const DiscImage plain = fixtures::MakeDiscImage(ref, "plain", tracks);
  auto args = tracks;
  args.insert(args.end(), {"--motorola", "--bin-name", "Other Name.img"});
  const DiscImage moto = fixtures::MakeDiscImage(Folder, "moto", args);
  // The stored bytes have to differ, or the comparisons below would pass even if no byte were ever
  // swapped.
  EXPECT_FALSE(moto.BinSlice(0, 61) == plain.BinSlice(0, 61));
  Use("moto", 1);
  TCDDATrackList toc;
  ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
  EXPECT_EQ(int32_t{toc.Count}, 2);
  EXPECT_TRUE(ReadNormal(0, 190, 26) == plain.BinSlice(0, 190));
  // Starts at the second track, sector 61, so the swap is checked for a copy that does not begin
  // at the start of the bin.
  EXPECT_TRUE(ReadCopy(false, 26, 61, 129) == plain.BinSlice(61, 129));
  EXPECT_TRUE(ReadCopy(true, 26, 0, 61) == plain.BinSlice(0, 61));
}

TEST_F(CddaTest, ReadsOutsideTheAudioAreRefused) {
  const DiscImage image = fixtures::MakeDiscImage(Folder, "mixed", {"--tracks", "40,40", "--data"});
  const int32_t data = image.Tracks.back().Start;
  Bytes buf(30 * CDDA_SECTOR_SIZE);
  // Selected but opened in mode 0, which is the state in which the next two calls must be refused.
  Use("mixed", 0);
  EXPECT_EQ(cdda_ReadAudio(Handle, buf.data(), 0, 1), CDDA_ERR_NOT_OPEN);
  EXPECT_EQ(cdda_InitBurstCopy(Handle, 10, 0, 10), CDDA_ERR_NOT_OPEN);
  ASSERT_EQ(cdda_OpenDevice(Handle, 1), CDDA_OK);
  // The audio fills sectors 0 to 79, so 79+1 is the last good read and 79+2 crosses into the data
  // track. Sectors of the data track are on the disc but not audio, hence a different status from
  // those at or past the leadout. In the last case 0x7FFFFFF0 + 30 does not fit in an int32_t, so
  // the range check must hold up without relying on that sum.
  struct Case {
    int32_t First, Count, Want;
  } cases[] = {
      {0, 1, CDDA_OK},
      {79, 1, CDDA_OK},
      {79, 2, CDDA_ERR_DATA_TRACK},
      {data, 1, CDDA_ERR_DATA_TRACK},
      {image.Leadout - 1, 1, CDDA_ERR_DATA_TRACK},
      {image.Leadout, 1, CDDA_ERR_RANGE},
      {-1, 1, CDDA_ERR_RANGE},
      {0, -1, CDDA_ERR_RANGE},
      {0x7FFFFFF0, 30, CDDA_ERR_RANGE},
  };
  // All three ways of reading must agree on each range. The two copies have to refuse it when they
  // are set up, before a read is made.
  for (const auto& c : cases) {
    EXPECT_EQ(cdda_ReadAudio(Handle, buf.data(), c.First, c.Count), c.Want)
        << c.First << "+" << c.Count;
    EXPECT_EQ(cdda_InitBurstCopy(Handle, 10, c.First, c.Count), c.Want)
        << c.First << "+" << c.Count;
    EXPECT_EQ(cdda_InitSyncCopy(Handle, 10, c.First, c.Count), c.Want) << c.First << "+" << c.Count;
  }
  EXPECT_EQ(cdda_InitBurstCopy(Handle, 0, 0, 10), CDDA_ERR_PARAMETER);
  EXPECT_EQ(cdda_ReadAudio(Handle, nullptr, 0, 1), CDDA_ERR_PARAMETER);
  // After Done a read reports CDDA_ERR_NO_COPY. That is distinct from CDDA_ERR_COPY_END, which
  // means that a copy exists and has delivered its whole range.
  EXPECT_EQ(cdda_DoneBurstCopy(Handle), CDDA_OK);
  EXPECT_EQ(cdda_ReadAudioBurst(Handle, buf.data()), CDDA_ERR_NO_COPY);
  EXPECT_EQ(cdda_DoneSyncCopy(Handle), CDDA_OK);
  EXPECT_EQ(cdda_ReadAudioSync(Handle, buf.data()), CDDA_ERR_NO_COPY);
  // A zero-length copy ends at once.
  EXPECT_EQ(cdda_InitBurstCopy(Handle, 10, 5, 0), CDDA_OK);
  EXPECT_EQ(cdda_ReadAudioBurst(Handle, buf.data()), CDDA_ERR_COPY_END);
}

TEST_F(CddaTest, ImageDriveAnswersTheDriveCommands) {
  const DiscImage image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "100,200"});
  Use("disc", 0);
  EXPECT_EQ(cdda_GetDeviceStatus(Handle), CDDA_MODE_STOP);
  EXPECT_EQ(cdda_SetSpeed(Handle, CDDA_SPEED_MAX), CDDA_OK);
  EXPECT_EQ(cdda_SetSpeed(Handle, 4), CDDA_OK);
  EXPECT_EQ(cdda_LockMedia(Handle, 1), CDDA_OK);
  EXPECT_EQ(cdda_LockMedia(Handle, 0), CDDA_OK);
  EXPECT_EQ(cdda_StopAudio(Handle), CDDA_OK);
  EXPECT_EQ(cdda_SetDeviceType(Handle, 7, 0), CDDA_OK);
  EXPECT_EQ(cdda_SetDeviceType(Handle, -1, 0), CDDA_OK);
  // Negative because nothing is playing; track numbers start at 1.
  EXPECT_LT(cdda_GetCurrentTrack(Handle), 0);
  // Play: the range is checked against the disc; an image plays nothing.
  EXPECT_EQ(cdda_PlayAudio(Handle, 0x000200, 0x000100), CDDA_OK);         // 00:02:00 + 1 s
  // The last argument is a length, packed like the start. Start 00:02:00 is sector 0, and 00:04:00
  // is 300 frames, exactly the 100 + 200 sectors of the disc. In the last refused case the 5 is in
  // the lowest byte, so it counts minutes.
  EXPECT_EQ(cdda_PlayAudio(Handle, 0x000200, 0x000400), CDDA_OK);         // the whole disc
  EXPECT_EQ(cdda_PlayAudio(Handle, 0x000100, 0x000100), CDDA_ERR_RANGE);  // before the disc
  EXPECT_EQ(cdda_PlayAudio(Handle, 0x000200, 0x000005), CDDA_ERR_RANGE);  // 5 minutes: past it
  EXPECT_EQ(cdda_StopAudio(Handle), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceCaps(Handle, nullptr), CDDA_ERR_UNSUPPORTED);
  EXPECT_EQ(cdda_ReadCDText(Handle, nullptr), CDDA_ERR_UNSUPPORTED);
  EXPECT_EQ(cdda_ReadISRC(Handle, 1, nullptr), CDDA_ERR_UNSUPPORTED);
  EXPECT_EQ(cdda_LoadMedia(Handle, 1), CDDA_ERR_UNSUPPORTED);
  // A supported call that needs somewhere to put its answer rejects the null pointer, whereas the
  // unsupported ones above report CDDA_ERR_UNSUPPORTED whatever pointer they get.
  EXPECT_EQ(cdda_GetPosition(Handle, nullptr), CDDA_ERR_PARAMETER);
  EXPECT_EQ(cdda_PauseAudio(Handle), CDDA_ERR_UNSUPPORTED);
  EXPECT_EQ(cdda_ResumeAudio(Handle), CDDA_ERR_UNSUPPORTED);
  EXPECT_EQ(cdda_FreeCDText(Handle, nullptr), CDDA_OK);
  EXPECT_EQ(cdda_CloseDevice(Handle), CDDA_OK);
}

TEST_F(CddaTest, MissingImageFilesAndChangedImages) {
  DiscImage image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "100,200"});
  const std::string stash = image.BinPath + ".away";
  ASSERT_EQ(rename(image.BinPath.c_str(), stash.c_str()), 0);
  // The sheet is still in place, so the drive is listed and can be opened in mode 0 although its
  // bin is gone. Opening for reading is what fails, further down.
  Use("disc", 0);
  TCDDATrackList toc;
  EXPECT_EQ(cdda_GetDeviceReady(Handle), CDDA_ERR_IMAGE_MISSING);
  EXPECT_EQ(ErrorText(CDDA_ERR_IMAGE_MISSING), "The disc image file does not exist");
  // An image without its bin behaves like a drive with no disc in it: the status is that of an
  // open tray, not an error.
  EXPECT_EQ(cdda_GetDeviceStatus(Handle), CDDA_MODE_OPEN);
  EXPECT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_ERR_IMAGE_MISSING);
  EXPECT_EQ(cdda_OpenDevice(Handle, 1), CDDA_ERR_IMAGE_MISSING);
  // The disc comes back: the drive sees it without a new handle.
  ASSERT_EQ(rename(stash.c_str(), image.BinPath.c_str()), 0);
  EXPECT_EQ(cdda_GetDeviceReady(Handle), CDDA_OK);
  ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
  EXPECT_EQ(int32_t{toc.Count}, 2);
  // Another disc under the same name: its table is read afresh.
  image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "30,40,50"});
  ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
  EXPECT_EQ(int32_t{toc.Count}, 3);
  // The third track starts after the 150 leading frames and the two tracks of 30 and 40 sectors.
  EXPECT_EQ(Frames(toc.Entries[2].Start), 150u + 70u);
  // A sheet that is no cue sheet, and a bin that is not whole sectors.
  std::ofstream(Folder + "/bad.cue") << "TRACK 01 AUDIO\n";
  std::ofstream(Folder + "/odd.cue")
      << "FILE \"odd.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  // 3000 bytes are one sector of 2352 and 648 bytes over, so the bin does not end on a sector.
  std::ofstream(Folder + "/odd.bin", std::ios::binary) << std::string(3000, '\0');
  for (const char* name : {"bad", "odd"}) {
    SCOPED_TRACE(name);
    Use(std::string(name), 0);
    EXPECT_EQ(cdda_GetDeviceReady(Handle), CDDA_ERR_IMAGE);
    // Files that exist but cannot be used give "not ready", unlike the missing bin above, which
    // gives "open".
    EXPECT_EQ(cdda_GetDeviceStatus(Handle), CDDA_MODE_NOT_READY);
    EXPECT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_ERR_IMAGE);
  }
}

// A sheet is read up to a megabyte, whatever pieces it comes in; a longer one is refused.
TEST_F(CddaTest, SheetsUpToAMegabyteAreReadAndLongerOnesRefused) {
  std::ofstream(Folder + "/one.bin", std::ios::binary) << std::string(2352 * 100, '\0');
  const std::string head = "FILE \"one.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  struct Case {
    const char* name;
    size_t bytes;  // the whole sheet
    int32_t ready;
  } cases[] = {
      {"short", head.size(), CDDA_OK},
      {"at the limit", size_t{1} << 20, CDDA_OK},
      {"one byte over", (size_t{1} << 20) + 1, CDDA_ERR_IMAGE},
      {"far over", size_t{3} << 20, CDDA_ERR_IMAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Padding is made of REM lines of 81 bytes: 4 for the keyword and space, 76 filler and the
    // newline. A last blank line of spaces makes up the remainder, so the size is exact and the
    // sheet still describes the same single track. Only its length can then decide the result.
    std::string sheet = head;
    while (sheet.size() + 81 <= c.bytes) sheet += "REM " + std::string(76, 'x') + "\n";
    if (sheet.size() < c.bytes) sheet += std::string(c.bytes - sheet.size() - 1, ' ') + "\n";
    ASSERT_EQ(sheet.size(), c.bytes);
    std::ofstream(Folder + "/one.cue", std::ios::binary | std::ios::trunc) << sheet;
    Use("one", 0);
    EXPECT_EQ(cdda_GetDeviceReady(Handle), c.ready);
    TCDDATrackList toc;
    EXPECT_EQ(cdda_ReadTOC(Handle, &toc), c.ready);
    if (c.ready == CDDA_OK) {
      EXPECT_EQ(int32_t{toc.Count}, 1);
    }
  }
}

TEST_F(CddaTest, ABinCutDuringACopyFailsInEveryModeAndNeverPassesUnreadSectors) {
  // Sector 1200 holds only its first 1000 bytes after the cut; the synchronised reader
  // may have read ahead of its caller before it, never past it.
  const off_t cut = 1200 * CDDA_SECTOR_SIZE + 1000;
  for (const std::string mode : {"normal", "burst", "sync"}) {
    SCOPED_TRACE(mode);
    // Built again for each mode because the previous pass left the bin truncated. The expected
    // bytes are taken before the cut.
    const DiscImage image =
        fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "3000", "--patterns", "count"});
    const Bytes whole = image.BinSlice(0, 3000);
    Use("disc", 1);
    const bool sync = mode == "sync", normal = mode == "normal";
    if (!normal) {
      ASSERT_EQ((sync ? cdda_InitSyncCopy : cdda_InitBurstCopy)(Handle, 26, 0, 3000), CDDA_OK);
    }
    Bytes got, block(26 * CDDA_SECTOR_SIZE);
    int32_t rc = CDDA_OK;
    for (int32_t at = 0; at < 3000; at += 26) {
      // By now two blocks, sectors 0 to 51, have been delivered from the whole bin. That is the
      // source of the lower bound of 52 sectors below.
      if (at == 52) {
        ASSERT_EQ(truncate(image.BinPath.c_str(), cut), 0);
      }
      // Overwrites the previous block, so a read that reports success without filling its share
      // cannot pass off old bytes as new ones.
      std::fill(block.begin(), block.end(), 0xA5);
      const int32_t n = std::min(26, 3000 - at);
      rc = normal ? cdda_ReadAudio(Handle, block.data(), at, n)
                  : (sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst)(Handle, block.data());
      if (rc != CDDA_OK) break;
      got.insert(got.end(), block.begin(), block.begin() + n * CDDA_SECTOR_SIZE);
    }
    EXPECT_EQ(rc, CDDA_ERR_IMAGE_SHORT) << ErrorText(rc);
    EXPECT_EQ(ErrorText(rc), "The disc image ends before the audio sectors read");
    // What was delivered is the disc as it was: no silence, no stale bytes.
    EXPECT_GE(got.size(), 52u * CDDA_SECTOR_SIZE);
    // The copy must not appear complete. For direct reads the first block to fail is the one at
    // 1196, which is 46 * 26, because it contains sector 1200.
    EXPECT_LT(got.size(), whole.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    if (!normal) {
      // A copy that failed still has to be closed, and closing it succeeds; the read error is not
      // reported again.
      EXPECT_EQ((sync ? cdda_DoneSyncCopy : cdda_DoneBurstCopy)(Handle), CDDA_OK);
    }
    EXPECT_EQ(cdda_CloseDevice(Handle), CDDA_OK);
  }
}

TEST_F(CddaTest, ImagesPastTheLastDriveLetterAreListedWithoutOne) {
  fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "5"});
  // 26 sheets on the one bin.
  const std::string sheet = "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  for (int i = 0; i < 26; ++i) {
    char name[32];
    // Two digits keep the order by name equal to the numeric order, so img25 is the last image in
    // the list.
    std::snprintf(name, sizeof name, "/img%02d.cue", i);
    std::ofstream(Folder + name) << sheet;
  }
  ::unlink((Folder + "/disc.cue").c_str());
  Init("");
  const int32_t n = cdda_GetNumDevices(Handle);
  ASSERT_GE(n, 26);
  const int32_t images = n - 26;  // real drives come first
  int32_t lettered = 0;
  for (int32_t i = 0; i < n; ++i) {
    char letter = 0;
    const int32_t rc = cdda_GetDriveLetter(Handle, i, &letter);
    if (rc == CDDA_OK) {
      EXPECT_EQ(letter, 'D' + i);
      ++lettered;
    } else {
      EXPECT_EQ(rc, CDDA_ERR_NO_LETTER);
      EXPECT_EQ(ErrorText(rc), "No drive letter for the CD device");
    }
  }
  // D to Z are 23 letters. The count does not depend on the machine: real drives use up letters
  // first, but the list has at least 26 entries in any case.
  EXPECT_EQ(lettered, 23);
  // The last one is a drive like the others.
  char name[256];
  // Having no letter does not limit a drive, since it is selected by index.
  ASSERT_EQ(cdda_GetDeviceName(Handle, n - 1, name, sizeof name), CDDA_OK);
  EXPECT_STREQ(name, "Image img25.cue");
  ASSERT_EQ(cdda_SetDeviceID(Handle, n - 1), CDDA_OK);
  TCDDATrackList toc;
  ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
  EXPECT_EQ(int32_t{toc.Count}, 1);
  (void)images;
}

TEST_F(CddaTest, StopFromAnotherThreadWhileReading) {
  const DiscImage image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "3000"});
  Use("disc", 1);
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "burst");
    ASSERT_EQ((sync ? cdda_InitSyncCopy : cdda_InitBurstCopy)(Handle, 26, 0, 3000), CDDA_OK);
    std::atomic<int> reads{0};
    std::atomic<bool> ended{false};
    // Reads until the status is no longer CDDA_OK, which happens when the copy is closed under it
    // or, if this thread is slow, when the range runs out.
    std::thread worker([&] {
      Bytes buf(26 * CDDA_SECTOR_SIZE);
      while ((sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst)(Handle, buf.data()) == CDDA_OK)
        ++reads;
      ended = true;
    });
    while (reads < 3) std::this_thread::yield();
    // Called while the worker may be inside a read. The worker's later reads must then fail, which
    // ends its loop and lets the join return.
    EXPECT_EQ((sync ? cdda_DoneSyncCopy : cdda_DoneBurstCopy)(Handle), CDDA_OK);
    worker.join();
    EXPECT_TRUE(ended);
    // 3000 / 26 is 115 with 10 sectors left, so even a copy that ran to its end makes no more than
    // 116 successful reads.
    EXPECT_LE(reads, 3000 / 26 + 1);
    Bytes buf(26 * CDDA_SECTOR_SIZE);
    EXPECT_EQ((sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst)(Handle, buf.data()),
              CDDA_ERR_NO_COPY);
  }
}

TEST_F(CddaTest, HandlesAndErrorTexts) {
  // A number that did not come from cdda_Init. Calls that return a status must report the bad
  // handle; the device count has no room for a status and gives 0.
  TCDDAHandle bogus = 12345;
  char buf[256];
  EXPECT_EQ(cdda_Done(&bogus), CDDA_ERR_HANDLE);
  EXPECT_EQ(cdda_GetNumDevices(bogus), 0);
  EXPECT_EQ(cdda_OpenDevice(bogus, 0), CDDA_ERR_HANDLE);
  EXPECT_EQ(cdda_GetDeviceName(bogus, 0, buf, sizeof buf), CDDA_ERR_HANDLE);
  Init("");
  // The handle is valid here, but no drive has been selected with cdda_SetDeviceID.
  EXPECT_EQ(cdda_OpenDevice(Handle, 0), CDDA_ERR_NO_DEVICE);
  EXPECT_EQ(cdda_GetCurrentTrack(Handle), -1);
  EXPECT_EQ(ErrorText(CDDA_ERR_DRIVER_BASE + 2), "CD driver: driver operatation not supported");
  TCDDAHandle h = Handle;
  EXPECT_EQ(cdda_Done(&h), CDDA_OK);
  EXPECT_EQ(h, 0u);
  // The copy h was zeroed by cdda_Done but the member was not, and TearDown would otherwise close
  // the same handle again.
  Handle = 0;
}

TEST(CddaErrorText, EveryStatusTheLayerGivesHasAText) {
  std::vector<int32_t> codes;
  // Relies on the status codes being consecutive, with CDDA_ERR_IMAGE_READ as the last one. A code
  // added after it is covered only if this bound moves too.
  for (int32_t code = CDDA_OK; code <= CDDA_ERR_IMAGE_READ; ++code) codes.push_back(code);
  // libcdio's driver results as the layer passes them on, its own codes and others.
  for (int drc = -10; drc <= 3; ++drc) codes.push_back(cdda::DriverStatus(drc));
  for (int32_t code : codes) {
    SCOPED_TRACE(code);
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(cdda_GetErrorText(code, buf, sizeof buf), CDDA_OK);
    EXPECT_GT(std::strlen(buf), 0u);
    EXPECT_LT(std::strlen(buf), sizeof buf);
  }
  EXPECT_EQ(cdda::DriverStatus(0), CDDA_OK);
  EXPECT_EQ(ErrorText(cdda::DriverStatus(1)), "CD driver: the operation failed");
  // A code with no text of its own still gives a usable message that carries the number.
  EXPECT_EQ(ErrorText(12345), "CD library error 12345");
  char small[8];
  // Eight bytes leave room for seven characters and the terminator, so the text is cut after "The
  // CD ".
  EXPECT_EQ(cdda_GetErrorText(CDDA_ERR_READ, small, sizeof small), CDDA_OK);
  EXPECT_STREQ(small, "The CD ");
}

TEST(CueSheet, FileLineAndTypes) {
  // Relative bin names are joined to the folder "/f", absolute ones are kept. Keywords match in
  // either case, and a byte order mark and CRLF line ends are accepted. The mark is a separate
  // literal because the 'f' of "file" is a hex digit and would be taken into the escape before it.
  struct Case {
    const char* Text;
    bool Ok;
    const char* Bin;
    bool Big;
  } cases[] = {
      {"FILE \"a b.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, "/f/a b.bin", false},
      {"\xEF\xBB\xBF"
       "file x.img motorola\r\n  track 01 audio\r\n  index 01 00:00:00\r\n",
       true, "/f/x.img", true},
      {"FILE \"/abs/x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, "/abs/x.bin",
       false},
      {"FILE x.wav WAVE\nTRACK 01 AUDIO\n", false, "", false},
      {"FILE a.bin BINARY\nFILE b.bin BINARY\nTRACK 01 AUDIO\n", false, "", false},
      {"TRACK 01 AUDIO\n", false, "", false},
      {"FILE a.bin BINARY\n", false, "", false},
      {"FILE\nTRACK 01 AUDIO\n", false, "", false},
      {"", false, "", false},
  };
  for (const auto& c : cases) {
    cdda::CueSheet s;
    std::string err;
    EXPECT_EQ(cdda::ParseCueSheet(c.Text, "/f", "disc.bin", s, err), c.Ok) << c.Text;
    if (!c.Ok) {
      EXPECT_FALSE(err.empty());
      continue;
    }
    EXPECT_EQ(s.BinPath, c.Bin);
    EXPECT_EQ(s.BigEndian, c.Big);
    // The rewritten sheet begins with a FILE line of the parser's own, using the bin name passed
    // in and the type BINARY. This holds for the MOTOROLA sheet as well, whose byte order survives
    // only in BigEndian.
    EXPECT_EQ(s.Rewritten.find("FILE \"disc.bin\" BINARY\n"), 0u);
  }
}

}  // namespace

// ---- synchronised copies and the reads paranoia makes --------------------------------

// Bins read through a fault: reads that cover byte At fail with EIO while Left > 0 (-1:
// always). Set for one test at a time.
struct BinFault {
  off_t At = -1;
  int Left = 0;
  // Counts the reads that were made to fail, so a test can tell whether its fault was met at all.
  int Failed = 0;
};
// Global because the read hook is a plain function with no argument through which a test could
// pass its state.
BinFault GFault;

// Stands in for pread and fails the whole read if its range includes the byte At. A positive Left
// counts down to 0, after which reads succeed again; -1 is never decreased, so the fault is
// permanent. The default At of -1 matches no read, as offsets are not negative.
ssize_t FaultyRead(int Fd, void* Buffer, size_t Bytes, off_t Offset) {
  if (GFault.At >= Offset && GFault.At < Offset + static_cast<off_t>(Bytes) && GFault.Left != 0) {
    if (GFault.Left > 0) --GFault.Left;
    ++GFault.Failed;
    errno = EIO;
    return -1;
  }
  return ::pread(Fd, Buffer, Bytes, Offset);
}

// Installs the fault for the lifetime of the object. An assertion that returns early from a test
// therefore cannot leave the hook in place for the next one. Copies are forbidden because the
// first one destroyed would remove the fault from the other.
class FaultScope {
 public:
  FaultScope(off_t At, int Times) {
    // The state is filled in before the hook is installed, and the destructor undoes this in the
    // opposite order, so the hook finds a complete fault whenever it is called.
    GFault = {At, Times, 0};
    cdda::SetBinReadFunc(FaultyRead);
  }
  ~FaultScope() {
    cdda::SetBinReadFunc(nullptr);
    GFault = BinFault();
  }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
};

// A synchronised copy of the range in blocks of Block; empty with the status on failure.
Bytes SyncCopy(TCDDAHandle H, int32_t Block, int32_t First, int32_t Count, int32_t& Rc) {
  Bytes out;
  Rc = cdda_InitSyncCopy(H, Block, First, Count);
  Bytes block(static_cast<size_t>(Block) * CDDA_SECTOR_SIZE);
  for (int32_t left = Count; Rc == CDDA_OK && left > 0;) {
    const int32_t n = std::min(Block, left);
    Rc = cdda_ReadAudioSync(H, block.data());
    if (Rc != CDDA_OK) break;
    out.insert(out.end(), block.begin(), block.begin() + n * CDDA_SECTOR_SIZE);
    left -= n;
  }
  // Also runs after a failure, so the handle is free for the next copy. Its status is dropped to
  // keep the one in Rc that explains the failure.
  cdda_DoneSyncCopy(H);
  return Rc == CDDA_OK ? out : Bytes();
}

TEST_F(CddaTest, SyncCopiesOfAnIntactImageFromAnyStartEqualTheBin) {
  // Paranoia times the drive with reads that carry no buffer; where a copy starts decides
  // which sectors those reads touch.
  fixtures::MakeDiscImage(Folder, "count", {"--tracks", "6000", "--patterns", "count"});
  // A disc of pure silence is a hard case for paranoia, which lines up overlapping reads by their
  // content: here every position looks like every other.
  std::ofstream(Folder + "/zero.cue")
      << "FILE \"zero.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  std::ofstream(Folder + "/zero.bin", std::ios::binary)
      << std::string(6000 * CDDA_SECTOR_SIZE, '\0');
  // Copies to the end from these starts, and shorter ones from every 97th sector.
  const std::vector<int32_t> whole{0, 1, 2, 25, 26, 27, 507, 508, 509, 999, 1000, 1001, 5973, 5999};
  std::vector<std::pair<int32_t, int32_t>> copies;
  for (int32_t s : whole) copies.emplace_back(s, 6000 - s);
  // Takes 62 starts with three lengths each. Near the end the length is clipped to the disc: from
  // sector 5917 the 500 becomes 83.
  for (int32_t s = 0; s < 6000; s += 97)
    for (int32_t count : {1, 27, 500}) copies.emplace_back(s, std::min(count, 6000 - s));
  for (const char* name : {"zero", "count"}) {
    SCOPED_TRACE(name);
    // Only BinPath is filled in, which is enough to read slices of a bin that the image builder
    // did not make.
    DiscImage image;
    image.BinPath = Folder + "/" + name + ".bin";
    const Bytes bin = image.BinSlice(0, 6000);
    Use(name, 1);
    for (const auto& [first, count] : copies) {
      int32_t rc = CDDA_OK;
      const Bytes got = SyncCopy(Handle, 26, first, count, rc);
      ASSERT_EQ(rc, CDDA_OK) << first << "+" << count << ": " << ErrorText(rc);
      ASSERT_TRUE(got.size() == static_cast<size_t>(count) * CDDA_SECTOR_SIZE &&
                  std::equal(got.begin(), got.end(), bin.begin() + first * CDDA_SECTOR_SIZE))
          << first << "+" << count;
    }
  }
}

TEST_F(CddaTest, AReadErrorThatParanoiaRepairsDoesNotFailTheRip) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "3000", "--patterns", "count"});
  const Bytes reference = fixtures::ParanoiaTrack(image, 1);
  ASSERT_TRUE(reference == image.BinSlice(0, 3000)) << "cd-paranoia";
  // Each pair is a sector and the number of reads covering it that fail before it becomes
  // readable. The cases include the first and the last sector, where there are no neighbours on
  // one side to overlap with.
  struct Case {
    int32_t Sector;
    int Failures;
  } cases[] = {{0, 1},    {0, 2},    {700, 1},  {700, 2}, {1500, 2},
               {1500, 4}, {2999, 2}, {2999, 4}, {100, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Sector) + " fails " + std::to_string(c.Failures) + " times");
    // Opened before the fault is set, so that listing and opening the image cannot use up any of
    // the failures meant for the copy.
    Use("disc", 1);
    const FaultScope fault(static_cast<off_t>(c.Sector) * CDDA_SECTOR_SIZE + 100, c.Failures);
    int32_t rc = CDDA_OK;
    const Bytes got = SyncCopy(Handle, 26, 0, 3000, rc);
    // Equality shows that the fault was met and also used up. With {1500, 4}, four reads covering
    // byte 1500 * 2352 + 100 failed and the copy still came out right.
    EXPECT_EQ(GFault.Failed, c.Failures) << "the fault was not met";
    ASSERT_EQ(rc, CDDA_OK) << ErrorText(rc);
    EXPECT_TRUE(got == reference);
  }
}

TEST_F(CddaTest, AReadErrorInTheBinIsReportedAsOneInEveryMode) {
  const DiscImage image =
      fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "3000", "--patterns", "count"});
  for (const std::string mode : {"normal", "burst", "sync"}) {
    SCOPED_TRACE(mode);
    Use("disc", 1);
    // Sector 1200 never reads; the bin is whole.
    const FaultScope fault(1200 * CDDA_SECTOR_SIZE + 7, -1);
    const bool sync = mode == "sync", normal = mode == "normal";
    if (!normal) {
      ASSERT_EQ((sync ? cdda_InitSyncCopy : cdda_InitBurstCopy)(Handle, 26, 0, 3000), CDDA_OK);
    }
    Bytes got, block(26 * CDDA_SECTOR_SIZE);
    int32_t rc = CDDA_OK;
    for (int32_t at = 0; at < 3000; at += 26) {
      const int32_t n = std::min(26, 3000 - at);
      rc = normal ? cdda_ReadAudio(Handle, block.data(), at, n)
                  : (sync ? cdda_ReadAudioSync : cdda_ReadAudioBurst)(Handle, block.data());
      if (rc != CDDA_OK) break;
      got.insert(got.end(), block.begin(), block.begin() + n * CDDA_SECTOR_SIZE);
    }
    // The fault never expires, so retries cannot help and the copy must give up. The status
    // differs from CDDA_ERR_IMAGE_SHORT because the bin has its full length and merely cannot be
    // read there.
    EXPECT_EQ(rc, CDDA_ERR_IMAGE_READ) << ErrorText(rc);
    EXPECT_EQ(ErrorText(rc), "The disc image file could not be read at the audio sectors");
    EXPECT_LE(got.size(), 1200u * CDDA_SECTOR_SIZE);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), image.BinSlice(0, 1200).begin()));
    if (!normal) {
      EXPECT_EQ((sync ? cdda_DoneSyncCopy : cdda_DoneBurstCopy)(Handle), CDDA_OK);
    }
  }
}

// ---- where the sectors of a sheet's tracks are in the bin ----------------------------

TEST_F(CddaTest, AudioAfterACookedDataTrackIsReadAtItsOffsetInEveryMode) {
  // Cooked data sectors are shorter than audio ones, so the audio no longer lies at sector * 2352.
  // After 300 sectors of 2048 it starts at byte 614400, which is not a multiple of 2352; after 294
  // it starts at 602112, which is 256 * 2352. A reader that assumes alignment could pass the
  // second case and fail the first.
  struct Case {
    const char* Mode;
    int32_t Lead;  // 294 cooked sectors make whole 2352-byte sectors of the bin
  } cases[] = {{"MODE1/2048", 294},
               {"MODE1/2048", 300},
               {"MODE2/2336", 294},
               {"MODE2/2336", 31},
               {"MODE1/2352", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + std::to_string(c.Lead));
    const DiscImage image = fixtures::MakeDiscImage(
        Folder, "lead",
        {"--lead-data", std::to_string(c.Lead), "--lead-mode", c.Mode, "--tracks", "101,257,80"});
    const auto listed = fixtures::CdInfoTracks(image.CuePath);
    ASSERT_EQ(listed.size(), image.Tracks.size() + 1) << "cd-info";
    Use("lead", 1);
    TCDDATrackList toc;
    ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
    // The leading data track and the three audio tracks.
    ASSERT_EQ(int32_t{toc.Count}, 4);
    for (int32_t i = 0; i < toc.Count; ++i) {
      const auto& t = image.Tracks[static_cast<size_t>(i)];
      EXPECT_EQ(Msf(toc.Entries[i].Start), listed[static_cast<size_t>(i)].Msf) << i;
      EXPECT_EQ(toc.Entries[i].Kind == 1, t.Audio) << i;
      // libcdio counts the bin in 2352-byte sectors for its leadout; the layer does not.
      EXPECT_EQ(Frames(toc.Entries[i].Length), static_cast<uint32_t>(t.Length)) << i;
    }
    for (size_t i = 1; i < image.Tracks.size(); ++i) {
      const auto& t = image.Tracks[i];
      SCOPED_TRACE("track " + std::to_string(t.Number));
      // Taken by byte offset and not with BinSlice as elsewhere, because the sector number alone
      // does not give the place in this bin.
      const Bytes want = image.BinBytes(t.Offset, static_cast<size_t>(t.Length) * CDDA_SECTOR_SIZE);
      ASSERT_EQ(want.size(), static_cast<size_t>(t.Length) * CDDA_SECTOR_SIZE);
      EXPECT_TRUE(ReadNormal(t.Start, t.Length, 26) == want) << "normal";
      EXPECT_TRUE(ReadCopy(false, 26, t.Start, t.Length) == want) << "burst";
      EXPECT_TRUE(ReadCopy(true, 26, t.Start, t.Length) == want) << "sync";
    }
    Bytes buf(CDDA_SECTOR_SIZE);
    // Sector 0 belongs to the leading data track, so it is refused even though later sectors of
    // the same bin are readable.
    EXPECT_EQ(cdda_ReadAudio(Handle, buf.data(), 0, 1), CDDA_ERR_DATA_TRACK);
    EXPECT_EQ(cdda_CloseDevice(Handle), CDDA_OK);
  }
}

TEST_F(CddaTest, NamesInTheSheetAreRelativeToItsFolder) {
  const std::string other = Folder + "/elsewhere";
  mkdir(other.c_str(), 0700);
  const DiscImage image = fixtures::MakeDiscImage(other, "disc", {"--tracks", "40,50"});
  std::ifstream in(image.CuePath);
  const std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cdt(100, 'C');
  mkdir((other + "/sub").c_str(), 0700);
  for (const char* name : {"disc.cdt", "sub/x.cdt"})
    std::ofstream(other + "/" + name, std::ios::binary) << cdt;
  std::ofstream(Folder + "/abs.cdt", std::ios::binary) << cdt;
  // Covers a plain name, a name in a subfolder, the same with a leading dot and an absolute path
  // outside the sheet's folder.
  const std::string names[] = {"disc.cdt", "sub/x.cdt", "./sub/x.cdt", Folder + "/abs.cdt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::ofstream(image.CuePath, std::ios::trunc) << "CDTEXTFILE \"" << name << "\"\n" << sheet;
    // cd-info, started in the sheet's folder, reads it.
    std::string out;
    // The tool is given the sheet's folder as its working directory. The library gets no such help
    // and has to resolve the name against the sheet's own location.
    EXPECT_TRUE(fixtures::RunTool("/usr/bin/cd-info",
                                  {"--no-device-info", "--no-cddb", "--no-analyze", "disc.cue"},
                                  other, &out));
    // The search path names the sheet itself here instead of a folder; both forms are accepted.
    setenv("CDDA_IMAGE_PATH", image.CuePath.c_str(), 1);
    const int32_t id = Init("Image disc.cue");
    ASSERT_GE(id, 0);
    ASSERT_EQ(cdda_SetDeviceID(Handle, id), CDDA_OK);
    EXPECT_EQ(cdda_GetDeviceReady(Handle), CDDA_OK) << ErrorText(cdda_GetDeviceReady(Handle));
    TCDDATrackList toc;
    ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
    EXPECT_EQ(int32_t{toc.Count}, 2);
  }
  // A text file that is not there is still refused.
  std::ofstream(image.CuePath, std::ios::trunc) << "CDTEXTFILE \"gone.cdt\"\n" << sheet;
  Init("");
  // Images are listed after real drives, so the last index is the image whatever drives the
  // machine has.
  ASSERT_EQ(cdda_SetDeviceID(Handle, cdda_GetNumDevices(Handle) - 1), CDDA_OK);
  EXPECT_EQ(cdda_GetDeviceReady(Handle), CDDA_ERR_IMAGE);
}

TEST_F(CddaTest, SheetsWithGapsAndLaterIndexesListWhatCdInfoLists) {
  struct Case {
    const char* Name;
    const char* Tracks;  // the sheet after its FILE line
  } cases[] = {
      {"first00",
       "TRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\nTRACK 02 AUDIO\n"
       "INDEX 01 00:06:00\n"},
      {"pregap",
       "TRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
       "INDEX 01 00:06:00\n"},
      {"index02",
       "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:01:00\nTRACK 02 AUDIO\n"
       "INDEX 00 00:05:00\nINDEX 01 00:06:00\nINDEX 03 00:07:00\n"},
      {"late", "TRACK 01 AUDIO\nINDEX 01 00:00:33\nTRACK 02 MODE1/2352\nINDEX 01 00:10:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string cue = Folder + "/" + c.Name + ".cue";
    std::ofstream(Folder + "/" + c.Name + ".bin", std::ios::binary)
        << std::string(1000 * CDDA_SECTOR_SIZE, '\x01');
    std::ofstream(cue) << "FILE \"" << c.Name << ".bin\" BINARY\n" << c.Tracks;
    // Two tracks and the leadout, hence three entries. The reference reads the same sheet, so gaps
    // and extra indexes are judged by its view of where a track starts.
    const auto listed = fixtures::CdInfoTracks(cue);
    ASSERT_EQ(listed.size(), 3u) << "cd-info";
    Use(c.Name, 0);
    TCDDATrackList toc;
    ASSERT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_OK);
    ASSERT_EQ(int32_t{toc.Count}, 2);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(Msf(toc.Entries[i].Start), listed[static_cast<size_t>(i)].Msf) << i;
      EXPECT_EQ(toc.Entries[i].Kind == 1, listed[static_cast<size_t>(i)].Audio) << i;
    }
    // The end of the last track is packed again to compare it with the leadout. For the "late"
    // sheet, 1000 sectors and the 150 leading frames make 1150 frames, which is 00:15:25.
    EXPECT_EQ(Msf(FramesToMSF(Frames(toc.Entries[1].Start) + Frames(toc.Entries[1].Length))),
              listed[2].Msf);
  }
}

// ---- sheets libcdio must never see ---------------------------------------------------

const char* const kBadSheets[] = {
    // The tracks numbered as in the sheet that crashed libcdio's reader.
    "FILE \"disc.bin\" BINARY\n TRACK 81 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:00:02\n"
    " TRACK 02 AUDIO\n  INDEX 00 00:00:05\n  INDEX 01 00:00:06\n"
    " TRACK 07 MODE1/2352\n  INDEX 00 00:00:10\n  INDEX 01 00:00:12\n",
    // One that libFuzzer found to crash it.
    "FILE \"a.bin\" BINARY\n  TRACK 82 AUDIO\n    INDEX 01 00:00:00\nINDEX 00 00:00:10\n"
    "    INDEX 01 00:00:20\n  TRACK 03 MODE1/2352\n    INDEX 01 00:00:20\n",
    "FILE a.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:10\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:00:10\n",
    "FILE a.bin BINARY\nTRACK 1x AUDIO\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK -1 AUDIO\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n",
    // Indexes.
    "FILE a.bin BINARY\nTRACK 01 AUDIO\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTRACK 03 AUDIO\n"
    "INDEX 01 00:00:20\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:00\nINDEX 01 00:00:05\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\nINDEX 00 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:00:05\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nTRACK 02 AUDIO\nINDEX 00 00:00:05\n"
    "INDEX 01 00:00:20\n",
    "FILE a.bin BINARY\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 0:0\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:-1:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 100 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 00:xx:00\nINDEX 01 00:00:00\n",
    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nCDTEXTFILE\n",
};

// These sheets must fail in the parser alone, before a bin is looked at, and each refusal must
// leave a reason in err.
TEST(CueSheet, SheetsOutsideTheRulesAreRefusedWithAReason) {
  for (const char* text : kBadSheets) {
    SCOPED_TRACE(text);
    cdda::CueSheet s;
    std::string err;
    EXPECT_FALSE(cdda::ParseCueSheet(text, "/f", "disc.bin", s, err));
    EXPECT_FALSE(err.empty());
  }
  // What the rules allow: pregaps, later indexes, a track starting late, 99 tracks.
  std::string many = "FILE a.bin BINARY\n";
  // Track i starts at minute i, so the positions keep rising, as the rules demand. 99 is the
  // highest track number; the bad sheets include a track 100.
  for (int i = 1; i <= 99; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nINDEX 01 %02d:00:00\n", i, i);
    many += line;
  }
  const std::string good[] = {
      "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\nINDEX 02 "
      "00:03:00\nTRACK 2 MODE1/2048\nPREGAP 00:02:00\nINDEX 01 00:04:00\n",
      "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:02:10\n",
      many,
  };
  for (const std::string& text : good) {
    SCOPED_TRACE(text);
    cdda::CueSheet s;
    std::string err;
    EXPECT_TRUE(cdda::ParseCueSheet(text, "/f", "disc.bin", s, err)) << err;
  }
}

TEST(CueSheet, TheBinMustHoldEveryIndexAndEndOnASector) {
  // Ten cooked sectors, 0 to 9, then audio. The sector size changes at INDEX 00 of the second
  // track, sector 10, and not at its INDEX 01, so the audio begins at byte 10 * 2048.
  const std::string two =
      "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 "
      "00:00:10\nINDEX 01 00:00:12\n";
  // An index needs a whole sector at its position: with INDEX 01 at sector 5, five sectors are too
  // few and six give leadout 6. In the two-track sheet INDEX 01 is at sector 12, so three audio
  // sectors, 10 to 12, are the minimum and the leadout is 13. Left-over bytes after the last whole
  // audio sector are refused too.
  struct Case {
    const char* Text;
    uint64_t Bin;
    bool Ok;
    int32_t Leadout;
  } cases[] = {
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 2352, true, 1},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 2351, false, 0},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 0, false, 0},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\n", 5 * 2352, false, 0},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\n", 6 * 2352, true, 6},
      {two.c_str(), 10 * 2048 + 3 * 2352, true, 13},
      {two.c_str(), 10 * 2048 + 2 * 2352, false, 0},
      {two.c_str(), 10 * 2048 + 3 * 2352 + 2048, false, 0},
      {two.c_str(), 9 * 2048, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " in " + std::to_string(c.Bin));
    cdda::CueSheet s;
    std::string err;
    ASSERT_TRUE(cdda::ParseCueSheet(c.Text, "/f", "disc.bin", s, err)) << err;
    // A separate step after parsing, because a sheet can be well formed and still not fit its bin.
    // It fills in the leadout and the places that SectorPlace looks up.
    EXPECT_EQ(cdda::LayOutBin(s, c.Bin, err), c.Ok) << err;
    if (c.Ok) {
      EXPECT_EQ(s.Leadout, c.Leadout);
    }
  }
  // Where each sector of the two-track sheet is.
  cdda::CueSheet s;
  std::string err;
  ASSERT_TRUE(cdda::ParseCueSheet(two, "/f", "disc.bin", s, err));
  ASSERT_TRUE(cdda::LayOutBin(s, 10 * 2048 + 3 * 2352, err));
  uint64_t at = 0;
  int bytes = 0;
  // The last cooked sector: nine sectors of 2048 bytes lie before it, and its own size is still
  // 2048.
  ASSERT_TRUE(cdda::SectorPlace(s, 9, at, bytes));
  EXPECT_EQ(at, 9u * 2048);
  EXPECT_EQ(bytes, 2048);
  // Ten cooked sectors and two audio sectors lie before this one, so it starts at 20480 + 4704 =
  // 25184.
  ASSERT_TRUE(cdda::SectorPlace(s, 12, at, bytes));
  EXPECT_EQ(at, 10u * 2048 + 2 * 2352);
  EXPECT_EQ(bytes, 2352);
  // Valid sectors run from 0 to one less than the leadout, so 13 is already outside.
  EXPECT_FALSE(cdda::SectorPlace(s, 13, at, bytes));
  EXPECT_FALSE(cdda::SectorPlace(s, -1, at, bytes));
}

TEST_F(CddaTest, ASheetOutsideTheRulesNeverReachesLibcdio) {
  // The bad sheets name either disc.bin or a.bin. Both exist and hold whole sectors, so a refusal
  // cannot be due to a missing file, which would give CDDA_ERR_IMAGE_MISSING.
  std::ofstream(Folder + "/disc.bin", std::ios::binary) << std::string(40 * CDDA_SECTOR_SIZE, 1);
  std::ofstream(Folder + "/a.bin", std::ios::binary) << std::string(40 * CDDA_SECTOR_SIZE, 1);
  for (const char* text : kBadSheets) {
    SCOPED_TRACE(text);
    std::ofstream(Folder + "/disc.cue", std::ios::trunc) << text;
    // A sheet that breaks the rules is still listed and can be selected; it is refused when the
    // disc is asked for.
    const int32_t id = Init("Image disc.cue");
    ASSERT_GE(id, 0);
    ASSERT_EQ(cdda_SetDeviceID(Handle, id), CDDA_OK);
    EXPECT_EQ(cdda_GetDeviceReady(Handle), CDDA_ERR_IMAGE);
    EXPECT_EQ(ErrorText(cdda_GetDeviceReady(Handle)), "The disc image cannot be read");
    TCDDATrackList toc;
    EXPECT_EQ(cdda_ReadTOC(Handle, &toc), CDDA_ERR_IMAGE);
    EXPECT_EQ(cdda_OpenDevice(Handle, 1), CDDA_ERR_IMAGE);
  }
}
