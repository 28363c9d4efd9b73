// The reader against a scripted library: device records, the pull protocol, the door,
// failures and the status table.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <thread>

#include "platform/win/loader.h"
#include "ripper/cd/cdreader.h"
#include "tests/ripper/cd/fake_cdda.h"

namespace {

// Runs its setup once, on the first call, which has to come before a reader is built: the fake
// takes the place of the real library, then is loaded here as well to fetch its script. The tests
// and the reader must reach the same loaded copy for the script to have an effect. The handle is
// not released here, so the script can still be read after a reader is freed. Null when the fake
// lacks the entry, which SetUp turns into a failure.
fakecdda::Script* Fake() {
  static fakecdda::Script* s = [] {
    ReplaceLibrary("MMCDDA32.DLL", FAKE_CDDA_PATH);
    HMODULE m = LoadLibrary(FAKE_CDDA_PATH);
    auto get = reinterpret_cast<fakecdda::Script* (*)()>(GetProcAddress(m, "fake_cdda_script"));
    return get ? get() : nullptr;
  }();
  return s;
}

bool Has(const std::vector<std::string>& Calls, const std::string& Call) {
  return std::find(Calls.begin(), Calls.end(), Call) != Calls.end();
}

// Only the reader's own error type becomes text. Another exception passes through and fails the
// test, and a call that raises nothing gives a string that matches no expected message.
std::string Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const EMMCDDAError& e) {
    return e.Message();
  }
  return "(nothing)";
}

// The script is shared by the whole program, so SetUp resets it before each test. The fixture owns
// the reader: a test that frees it must set Reader to null, or TearDown frees it a second time.
class CDReaderFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Fake(), nullptr);
    Fake()->Reset();
  }
  void TearDown() override {
    if (Reader) Reader->Free();
  }
  // Script settings that act on construction, such as FailNameAt or InitResult, must be made
  // before this call. When the constructor raises, Reader keeps its earlier value.
  TMMCDReader& Make() {
    Reader = new TMMCDReader;
    return *Reader;
  }
  // Copies the list under the script's lock, as a worker thread may be inside the library at that
  // moment.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(Fake()->Lock);
    return Fake()->Calls;
  }

  TMMCDReader* Reader = nullptr;
};

TEST_F(CDReaderFakeTest, RecordsKeepTheLibraryIndexOfTheirDevice) {
  // The fake has three devices. The one at library index 1 gives no name and is dropped, so list
  // position 1 holds library index 2 and the two numberings part.
  Fake()->FailNameAt = 1;
  TMMCDReader& r = Make();
  ASSERT_EQ(r.DeviceList().Count(), 2);
  EXPECT_EQ(r.DeviceList().GetDevice(1)->Name, "Fake 2");
  EXPECT_EQ(r.DeviceList().GetDevice(1)->LibraryIndex, 2);
  EXPECT_TRUE(r.SpeedChoices().empty());
  // Callers pass the list position; the library has to be given the index kept in the record, here
  // 2 for 1.
  r.SetDeviceID(1);
  EXPECT_EQ(Fake()->Selected, 2);
  EXPECT_EQ(r.GetDeviceName(), "Fake 2");
  EXPECT_EQ(r.GetDriveLetter(), "F");
  r.SetDeviceType(dtPLEXTOR);
  EXPECT_EQ(Fake()->Type, dtPLEXTOR);
  EXPECT_EQ(r.GetDeviceType(), dtPLEXTOR);
  // Back to device 0 and to 1 again: the record's type goes with it.
  r.SetDeviceID(0);
  EXPECT_EQ(Fake()->Type, dtAUTO);
  r.SetDeviceID(1);
  EXPECT_EQ(Fake()->Type, dtPLEXTOR);
  EXPECT_EQ(r.SpeedChoices().size(), 1u);

  // A record that does not exist selects nothing in the library.
  Fake()->Calls.clear();
  // The range is checked before the library is called, so a refused ID leaves the earlier
  // selection in force.
  EXPECT_EQ(Raised([&] { r.SetDeviceID(5); }), "Invalid DeviceID");
  EXPECT_EQ(Raised([&] { r.SetDeviceID(-1); }), "Invalid DeviceID");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(r.GetDeviceID(), 1);
}

TEST_F(CDReaderFakeTest, DeviceWhoseLetterCannotBeReadIsSkipped) {
  Fake()->FailLetterAt = 0;
  // This failure code drops the device, and list position 0 then means library index 1. The next
  // test leaves LetterFailure alone, and there the device stays listed with an empty letter.
  Fake()->LetterFailure = CDDA_ERR_DEVICE_ID;
  TMMCDReader& r = Make();
  ASSERT_EQ(r.DeviceList().Count(), 2);
  r.SetDeviceID(0);
  EXPECT_EQ(Fake()->Selected, 1);
}

TEST_F(CDReaderFakeTest, DeviceWithoutALetterIsListed) {
  Fake()->FailLetterAt = 1;  // no letter left for it
  TMMCDReader& r = Make();
  ASSERT_EQ(r.DeviceList().Count(), 3);
  r.SetDeviceID(1);
  EXPECT_EQ(Fake()->Selected, 1);
  EXPECT_EQ(r.GetDeviceName(), "Fake 1");
  EXPECT_EQ(r.GetDriveLetter(), "");
}

TEST_F(CDReaderFakeTest, PullProtocol) {
  struct Case {
    int32_t Sectors, Blocks, Buffer;
  } cases[] = {{0, 26, 35280},    {26, 26, 61152}, {27, 26, 35280},
               {1000, 26, 35280}, {5, 50, 100},    {77, 3, 2352 * 4}};
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(mode) + ": " + std::to_string(c.Sectors) + " sectors, " +
                   std::to_string(c.Blocks) + " a block, buffer " + std::to_string(c.Buffer));
      Fake()->Reset();
      TMMCDReader& r = Make();
      r.SetDeviceID(0);
      r.SetCopyMode(mode);
      r.SetBlockCount(c.Blocks);
      const int32_t first = 1234;
      // Positions count from 00:02:00, which is 150 frames before sector 0, so sector 1234 is
      // passed as frame 1384.
      r.SetCopyRange(FramesToMSF(static_cast<uint32_t>(first + 150)),
                     FramesToMSF(static_cast<uint32_t>(c.Sectors)));
      r.Open();
      r.Start();
      auto hdr = AllocWaveHdr(c.Buffer);
      std::vector<uint8_t> got;
      bool more = true;
      int pulls = 0;
      // The cap turns a reader that never reports its end into a failed size check instead of an
      // endless loop.
      while (more && pulls < 100000) {
        r.BufferLoad(hdr.get(), more);
        ++pulls;
        got.insert(got.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
        if (more) {
          ASSERT_EQ(hdr->dwBytesRecorded, static_cast<DWORD>(c.Buffer)) << "pull " << pulls;
        }
      }
      const size_t total = static_cast<size_t>(c.Sectors) * CDFrameSize;
      ASSERT_EQ(got.size(), total);
      // The total divided by the buffer size, rounded up: 27 sectors are 63504 bytes and take two
      // pulls of 35280. The end must come with the last bytes, not with an extra empty pull, so 26
      // sectors in a buffer of 61152 take exactly one. An empty range still needs one pull to
      // report its end.
      EXPECT_EQ(pulls, std::max<int>(1, static_cast<int>((total + c.Buffer - 1) / c.Buffer)));
      // The expected byte follows from its absolute offset on the disc, so a skipped or repeated
      // sector shows up. The loop stops at the first difference to keep the output short.
      for (size_t i = 0; i < total; ++i)
        if (got[i] != fakecdda::DiscByte(static_cast<uint64_t>(first) * CDFrameSize + i)) {
          ADD_FAILURE() << "byte " << i;
          break;
        }
      EXPECT_FALSE(Fake()->ReadPastEnd);
      // The block count is the upper limit of a single read, even when the buffer has room for
      // more.
      EXPECT_LE(Fake()->MaxAsked, c.Blocks);
      r.Stop();
      r.Close();
      r.Free();
      Reader = nullptr;
    }
  }
}

TEST_F(CDReaderFakeTest, StatusAndTrackTables) {
  TMMCDReader& r = Make();
  r.SetDeviceID(0);
  const std::pair<int32_t, int32_t> status[] = {{524, 0}, {525, 1}, {526, 2}, {527, 0}, {528, 3},
                                                {529, 4}, {530, 5}, {531, 0}, {-1, 0}};
  // Codes without a state of their own, among them 527, 531 and -1, come out as 0.
  for (auto [mci, want] : status) {
    Fake()->Status = mci;
    EXPECT_EQ(r.GetStatus(), want) << mci;
  }
  // Negative track numbers from the library are reported as track 1, while 0 passes unchanged.
  for (auto [lib, want] : {std::pair{-1, 1}, {-7, 1}, {0, 0}, {5, 5}}) {
    Fake()->Track = lib;
    EXPECT_EQ(r.GetCurrentTrack(), want) << lib;
  }
}

TEST_F(CDReaderFakeTest, DoorIsUnlockedHoweverTheCopyEnds) {
  TMMCDReader& r = Make();
  r.SetDeviceID(0);
  r.SetCopyMode(cmBurst);
  // Packed times hold minutes in the low byte, then seconds, then frames: this is 00:02:00 for a
  // length of one second, or 75 sectors.
  r.SetCopyRange(0x000200, 0x000100);
  r.Open();
  r.Start();
  EXPECT_TRUE(Fake()->Locked);
  r.Stop();
  EXPECT_FALSE(Fake()->Locked);
  r.Close();
  // Closed without a stop: the copy ends and the door opens.
  r.Open();
  r.Start();
  EXPECT_TRUE(Fake()->Locked);
  r.Close();
  EXPECT_FALSE(Fake()->Locked);
  EXPECT_FALSE(Fake()->Copying);
  // Freed while copying.
  r.Open();
  r.Start();
  EXPECT_TRUE(Fake()->Locked);
  r.Free();
  Reader = nullptr;
  EXPECT_FALSE(Fake()->Locked);
  EXPECT_FALSE(Fake()->Copying);
  // The script outlives the reader, so the calls made by its destructor can be checked: the CD
  // text is freed, and the library's shutdown comes last.
  const auto calls = Calls();
  EXPECT_TRUE(Has(calls, "freecdtext"));
  EXPECT_EQ(calls.back(), "done");
}

TEST_F(CDReaderFakeTest, FailuresOfTheSteps) {
  TMMCDReader& r = Make();
  r.SetDeviceID(0);
  r.SetCopyMode(cmSync);
  r.SetCopyRange(0x000200, 0x000100);

  // Open begins by stopping the audio, so a failure there must end it before the reader counts as
  // open.
  Fake()->StopResult = 12;
  EXPECT_EQ(Raised([&] { r.Open(); }), "fake error 12");
  EXPECT_FALSE(r.OpenedForCopying());
  Fake()->StopResult = 0;
  // Close has to be accepted after a failed Open and leave the reader fit for the next attempt.
  r.Close();

  Fake()->OpenResult = 13;
  EXPECT_EQ(Raised([&] { r.Open(); }), "fake error 13");
  EXPECT_FALSE(r.OpenedForCopying());
  Fake()->OpenResult = 0;
  r.Close();

  // A door that will not lock stops the start; nothing is left started or locked.
  r.Open();
  Fake()->LockResult = 14;
  EXPECT_EQ(Raised([&] { r.Start(); }), "fake error 14");
  EXPECT_FALSE(r.CopyStarted());
  EXPECT_FALSE(Fake()->Copying);
  Fake()->LockResult = 0;

  // A copy range off the disc: the library refuses it at the start.
  r.Close();
  // The range begins at sector 199990 and runs for 75 sectors. SetCopyRange and Open accept it;
  // the refusal comes from Start, which must leave the door unlocked.
  r.SetCopyRange(FramesToMSF(150 + 199990), 0x000100);
  r.Open();
  EXPECT_EQ(Raised([&] { r.Start(); }), "fake error 6");
  EXPECT_FALSE(r.CopyStarted());
  EXPECT_FALSE(Fake()->Locked);
  r.Close();

  // A code the library has no text for still gives a message.
  EXPECT_EQ(Raised([&] {
              Fake()->OpenResult = 77;
              r.OpenDevice();
            }),
            "CD library error 77");
  Fake()->OpenResult = 0;
}

TEST_F(CDReaderFakeTest, InitFailureRaisesTheLibraryText) {
  Fake()->InitResult = 21;
  EXPECT_EQ(Raised([&] { Make(); }), "fake error 21");
  // The constructor raised, so there is no reader to free. The library's shutdown call is still
  // expected, even though its init failed.
  Reader = nullptr;
  EXPECT_TRUE(Has(Calls(), "done"));
}

TEST_F(CDReaderFakeTest, ReadFailingAfterTheStopCountsNothing) {
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(mode);
    Fake()->Reset();
    Fake()->FailingRead = 2;
    TMMCDReader& r = Make();
    r.SetDeviceID(0);
    r.SetCopyMode(mode);
    r.SetBlockCount(10);
    r.SetCopyRange(0x000200, 0x000300);
    r.Open();
    r.Start();
    // Room for three blocks, so this one pull needs several reads and meets the failing second one
    // with a good block already in the buffer.
    auto hdr = AllocWaveHdr(10 * CDFrameSize * 3);
    std::memset(hdr->lpData, 0, hdr->dwBufferLength);
    bool more = true;
    // An exception leaving a thread function ends the program, so BufferLoad has to return
    // normally when a read fails after the stop.
    std::thread worker([&] { r.BufferLoad(hdr.get(), more); });
    {
      std::unique_lock<std::mutex> l(Fake()->Lock);
      // Holds back the stop until the second read has been counted. The inner scope releases the
      // lock before Stop, whose library calls may need it.
      Fake()->Changed.wait_for(l, std::chrono::seconds(10), [] { return Fake()->Reads >= 2; });
    }
    r.Stop();
    worker.join();
    // One good block; the failed read's bytes are not counted as audio.
    EXPECT_EQ(hdr->dwBytesRecorded, static_cast<DWORD>(10 * CDFrameSize));
    EXPECT_EQ(hdr->lpData[0], fakecdda::DiscByte(0));
    r.Close();
    r.Free();
    Reader = nullptr;
  }
}

TEST_F(CDReaderFakeTest, SwitchFromTheCommandLine) {
  bool given = false;
  // The expected value comes from the test program's own arguments, so the same test serves runs
  // with and without the switch. The program name is left out.
  for (const QString& a : QCoreApplication::arguments().mid(1))
    given |= a.toUpper() == "-G" || a.toUpper() == "/G";
  TMMCDReader& r = Make();
  EXPECT_EQ(r.Switch(), given ? 1 : 0);
  EXPECT_EQ(Fake()->Switch, given ? 1 : 0);
}

TEST_F(CDReaderFakeTest, ControlOpeningComesBackAfterCopying) {
  TMMCDReader& r = Make();
  r.SetDeviceID(0);
  r.OpenDevice();
  // Mode is 0 while the device is open for control, 1 while it is open for copying and -1 when
  // closed. Close goes back to the state before Open: 0 here, but -1 after CloseDevice.
  EXPECT_EQ(Fake()->Mode, 0);
  r.SetCopyRange(0x000200, 0x000100);
  r.SetIgnoreSpeed(true);
  r.Open();
  EXPECT_EQ(Fake()->Mode, 1);
  EXPECT_TRUE(Has(Calls(), "speed 65535"));
  r.Close();
  EXPECT_EQ(Fake()->Mode, 0);
  r.CloseDevice();
  r.Open();
  r.Close();
  EXPECT_EQ(Fake()->Mode, -1);
  // Play a track of the table; an index past it plays nothing.
  ASSERT_TRUE(r.ReadTOC());
  Fake()->Calls.clear();
  r.PlayTrack(1);
  r.PlayTrack(0);
  // The exact list also proves that index 1 reached the library with no call at all. Start and
  // length are passed as packed times, so the length 0x000010 is 16 minutes.
  EXPECT_EQ(Calls(), std::vector<std::string>{"play " + std::to_string(0x000200) + " " +
                                              std::to_string(0x000010)});
}

}  // namespace
