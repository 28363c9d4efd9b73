// The disc ids, the CDDB lookup and the watcher over the CD reader, on disc images.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ripper/cd/cddb.h"
#include "ripper/cd/cdinfo.h"
#include "ripper/cd/cdreader.h"
#include "tests/fixtures/cddb_fixture.h"
#include "tests/fixtures/cdreader_fixture.h"
#include "tests/support/process.h"

namespace {

using fixtures::DiscImage;

class CDImageLookupTest : public fixtures::CDReaderImageTest {
 protected:
  void SetUp() override {
    CDReaderImageTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this check keeps the
    // rest from running on a half-built fixture.
    if (HasFatalFailure()) return;
    mkdir((Folder + "/windows").c_str(), 0700);
    setenv("QUILLET_WINDOWS_DIR", (Folder + "/windows").c_str(), 1);
  }

  // libdiscid's freedb id of the image's audio tracks, the lead-out being the end of the
  // last of them.
  static std::string LibDiscID(const DiscImage& Image) {
    std::ostringstream offsets;
    int n = 0;
    int32_t end = 0;
    for (const auto& t : Image.Tracks) {
      // Data tracks are left out of the count and the offsets, but they still take part below as
      // the neighbour that ends the last audio track.
      if (!t.Audio) continue;
      // Image positions start at 0, while disc offsets include the 150 frames (two seconds) before
      // the first track.
      offsets << t.Start + 150 << ",";
      ++n;
      // The element's address gives its index. For an audio track followed by a data track, the
      // end is the start of the data track, not the lead-out of the image.
      size_t next = static_cast<size_t>(&t - Image.Tracks.data()) + 1;
      end = next < Image.Tracks.size() ? Image.Tracks[next].Start : Image.Leadout;
    }
    std::ostringstream script;
    // For tracks of 1000, 1337 and 2222 frames this passes 3 tracks, the end 4709 and the offsets
    // 150, 1150 and 2487. Python accepts the trailing comma in the list.
    script << "import libdiscid; print(libdiscid.put(1, " << n << ", " << end + 150 << ", ["
           << offsets.str() << "]).freedb_id)";
    // If Python or the module is not there, the output is empty, which the caller notices by the
    // length of the id.
    std::string out = testsupport::RunProgram("/usr/bin/python3", {"-c", script.str()}).Out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  static std::string Lower(std::string s) {
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

TEST_F(CDImageLookupTest, DiscIdsOfImagesEqualLibdiscid) {
  std::string many;
  std::string patterns;
  // Builds 99 tracks, the most a CD can have, with lengths running from 10 to 16 frames, so many
  // of them start within the same second.
  for (int i = 0; i < 99; ++i) {
    many += (i ? "," : "") + std::to_string(10 + i % 7);
    patterns += (i ? "," : "") + std::string("count");
  }
  struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"three", {}},
      {"offsecond", {"--tracks", "1000,1337,2222,75"}},
      {"enhanced", {"--tracks", "400,500", "--data"}},  // the data track does not count
      {"pregap", {"--tracks", "300,300,300", "--pregap", "40"}},
      {"many", {"--tracks", many, "--patterns", patterns}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiscImage image = fixtures::MakeDiscImage(Folder, c.name, c.args);
    Select(c.name);
    TCDToc toc;
    ASSERT_TRUE(CDReaderToc(*Reader, toc));
    // The reader's table lists the data track as well; it is dropped only when the disc info is
    // made from it.
    ASSERT_EQ(toc.size(), image.Tracks.size());
    const TCDDBDiscInfo d = CDDBDiscInfo(toc);
    const std::string expected = LibDiscID(image);
    ASSERT_EQ(expected.size(), 8u) << "libdiscid under /usr/bin/python3 is needed";
    EXPECT_EQ(Lower(d.DiscIDText), expected);
    // Counts audio tracks only, to pair each one with its offset. A missing offset makes at()
    // throw, and the size check after the loop catches a surplus one.
    size_t k = 0;
    for (const auto& t : image.Tracks)
      if (t.Audio) {
        EXPECT_EQ(d.Offsets.at(k++), static_cast<uint32_t>(t.Start + 150));
      }
    EXPECT_EQ(d.Offsets.size(), k);
  }
}

TEST_F(CDImageLookupTest, LookupThroughTheReader) {
  const DiscImage image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "1000,1337,2222"});
  Select("disc");
  const std::string id = LibDiscID(image);
  QJsonObject e;
  e["category"] = "blues";
  e["discid"] = QString::fromStdString(id);
  e["dtitle"] = "Image Band / Image Album";
  e["ttitles"] = QJsonArray{"One", "Two", "Three"};
  QJsonObject cfg;
  cfg["entries"] = QJsonArray{e};
  TCDDBServerFixture server(cfg);
  ASSERT_NE(server.Port(), 0);

  TMMCDDB* cddb = new TMMCDDB();
  cddb->SetCDReader(Reader);
  EXPECT_EQ(cddb->CDReader(), Reader);
  cddb->SetServer("127.0.0.1");
  cddb->SetPort(server.Port());
  cddb->SetEmail("u@h.example");
  cddb->SetConnectTimeOut(5000);
  EXPECT_EQ(cddb->LookupDisc(), "Image Band / Image Album\r\n3\r\nOne\r\nTwo\r\nThree");
  EXPECT_EQ(Lower(cddb->DiscID()), id);
  const std::vector<std::string> log = server.Log();
  // The query carries the id, the track count, the start offsets and the disc length in whole
  // seconds: 4709 / 75 gives 62.
  const std::string query = "cddb query " + cddb->DiscID() + " 3 150 1150 2487 " +
                            std::to_string((150 + 1000 + 1337 + 2222) / 75);
  EXPECT_NE(std::find(log.begin(), log.end(), query), log.end());

  // The reader freed: the client is unlinked.
  Reader->Free();
  // Reader belongs to the fixture, so it is cleared to keep later code from using the freed
  // object.
  Reader = nullptr;
  EXPECT_EQ(cddb->CDReader(), nullptr);
  EXPECT_EQ(cddb->DiscSource(), nullptr);
  cddb->Free();
}

TEST_F(CDImageLookupTest, WatcherSeesAnImageComeAndGo) {
  const DiscImage image = fixtures::MakeDiscImage(Folder, "disc", {"--tracks", "1000,1337"});
  Select("disc");
  TCDToc toc;
  for (const auto& t : image.Tracks)
    toc.push_back({static_cast<uint32_t>(t.Start + 150), static_cast<uint32_t>(t.Length), 1});
  // For this image the id is 512 for frame 150, 15 * 256 + 25 = 3865 for frame 1150, and the
  // length 2337, together 6714 or "1a3a".
  const std::string id = CDInfoSectionName(CDInfoPlayerDiscID(toc));
  std::ofstream(Folder + "/windows/cdplayer.ini")
      << "[" << id << "]\r\nEntryType=1\r\nartist=Image Band\r\ntitle=Image Album\r\n0=Opening\r\n";

  // Declared before the watcher that points to it, so it is destroyed after it.
  TMMCDReaderPlayer player;
  player.SetCDReader(Reader);
  TMMCDInfo info;
  info.SetEnabled(false);
  info.SetPlayer(&player);
  std::vector<std::string> events;
  info.OnReady = [&](TObject*) { events.push_back("ready"); };
  info.OnDoorOpen = [&](TObject*) { events.push_back("open"); };
  info.OnDoorClose = [&](TObject*) { events.push_back("close"); };
  auto tick = [&] {
    events.clear();
    info.TimerTick();
    return events;
  };

  // No "close" comes with the first disc, because the watcher has not seen the door open. OnTimer
  // is left unset, so no timer event is listed in this test.
  EXPECT_EQ(tick(), std::vector<std::string>{"ready"});
  EXPECT_EQ(info.DiscID(), id);
  EXPECT_EQ(info.Artist(), "Image Band");
  EXPECT_EQ(info.Title(), "Image Album");
  EXPECT_EQ(info.TrackNames(), (std::vector<std::string>{"Opening", "Track 2"}));

  // Moving the cue file away is how an image leaves the drive: the player then reports an open
  // door, once, and moving it back gives "close" and "ready" in a single tick.
  ASSERT_EQ(std::rename(image.CuePath.c_str(), (image.CuePath + ".away").c_str()), 0);
  EXPECT_EQ(tick(), std::vector<std::string>{"open"});
  EXPECT_EQ(info.DiscID(), "No Disc");
  EXPECT_EQ(tick(), std::vector<std::string>{});
  ASSERT_EQ(std::rename((image.CuePath + ".away").c_str(), image.CuePath.c_str()), 0);
  EXPECT_EQ(tick(), (std::vector<std::string>{"close", "ready"}));
  EXPECT_EQ(info.DiscID(), id);

  // While the reader copies, the watcher leaves the drive alone.
  TMMCDTrack t;
  ASSERT_TRUE(Reader->TrackList().GetTrack(0, t));
  Reader->SetCopyRange(t.Start, t.Length);
  Reader->Open();
  // A player whose device is not open is not asked about door or disc, so polling cannot disturb a
  // running copy.
  EXPECT_FALSE(player.DeviceOpen());
  Reader->Close();
  EXPECT_TRUE(player.DeviceOpen());
}

}  // namespace
