#include "ripper/cd/discid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

// A disc of the given track lengths (frames); the first track starts at First.
TCDToc Disc(std::vector<uint32_t> lengths, uint32_t first = 150) {
  TCDToc toc;
  uint32_t at = first;
  for (uint32_t len : lengths) {
    toc.push_back({at, len, 1});
    at += len;
  }
  return toc;
}

// The query line libdiscid gives each disc, "cddb query <id> <n> <offset>... <seconds>"
// with the seconds of its lead-out, with the id in lower case: one python run for all.
std::vector<std::string> LibDiscIDQueries(const std::vector<TCDToc>& discs) {
  std::ostringstream script;
  script << "import libdiscid\n";
  for (const TCDToc& toc : discs) {
    script << "d = libdiscid.put(1, " << toc.size() << ", " << toc.back().Start + toc.back().Length
           << ", [";
    for (const TCDTocEntry& e : toc) script << e.Start << ",";
    script << "])\n"
           << "print('cddb query', d.freedb_id, d.last_track, *d.track_offsets, d.sectors // 75)\n";
  }
  const testsupport::TRunResult r =
      testsupport::RunProgram("/usr/bin/python3", {"-c", script.str()});
  if (!r.Ok()) return {};
  std::vector<std::string> lines;
  std::istringstream in(r.Out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// libdiscid's freedb id for each disc (lower-case hex).
std::vector<std::string> LibDiscIDs(const std::vector<TCDToc>& discs) {
  std::vector<std::string> ids;
  for (const std::string& q : LibDiscIDQueries(discs)) ids.push_back(q.substr(11, 8));
  return ids;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(DiscIdTest, TwoTrackDiscGivesTheKnownIdAndQuery) {
  // Tracks at 00:02:00 and 04:10:20, 04:08:20 and 03:00:00 long.
  const TCDDBDiscInfo d = CDDBDiscInfo(Disc({18620, 13500}));
  EXPECT_EQ(d.DiscID, (9u << 24) ^ (428u << 8) ^ 2u);
  EXPECT_EQ(d.DiscIDText, "0901AC02");
  // The query ends in the lead-out's whole seconds, 32270 / 75.
  EXPECT_EQ(CDDBQueryCommand(d), "cddb query 0901AC02 2 150 18770 430\r\n");
}

TEST(DiscIdTest, IdsOfGeneratedDiscsEqualLibdiscid) {
  std::mt19937 rng(1234);
  std::vector<TCDToc> discs = {
      Disc({18620, 13500}),
      Disc({18580, 13495}, 190),  // first track off a whole second
      Disc({300000}),             // one long track
      Disc({150, 75, 74, 76}),    // very short tracks
      // A real ten-track disc whose id is published: a1107d0a.
      {{150, 29312, 1},
       {29462, 37521, 1},
       {66983, 29802, 1},
       {96785, 38843, 1},
       {135628, 33048, 1},
       {168676, 25471, 1},
       {194147, 28011, 1},
       {222158, 24918, 1},
       {247076, 31127, 1},
       {278203, 38529, 1}},
      // Data tracks only: every entry counts.
      {{150, 20000, 4}, {20150, 15000, 4}},
  };
  for (int n : {3, 17, 60, 99}) {  // 99 tracks push the digit sums past 255
    std::vector<uint32_t> lens;
    for (int i = 0; i < n; ++i)
      lens.push_back(std::uniform_int_distribution<uint32_t>(300, 4000)(rng));
    discs.push_back(Disc(lens, std::uniform_int_distribution<uint32_t>(150, 400)(rng)));
  }
  const std::vector<std::string> expected = LibDiscIDs(discs);
  const std::vector<std::string> queries = LibDiscIDQueries(discs);
  ASSERT_EQ(expected.size(), discs.size()) << "libdiscid under /usr/bin/python3 is needed";
  EXPECT_EQ(expected[4], "a1107d0a");
  for (size_t i = 0; i < discs.size(); ++i) {
    SCOPED_TRACE("disc " + std::to_string(i));
    const TCDDBDiscInfo d = CDDBDiscInfo(discs[i]);
    EXPECT_EQ(Lower(d.DiscIDText), expected[i]);
    // The whole query line: id, count, offsets and the lead-out's seconds.
    EXPECT_EQ(Lower(CDDBQueryCommand(d)), queries[i] + "\r\n");
    ASSERT_EQ(d.Offsets.size(), discs[i].size());
    for (size_t t = 0; t < discs[i].size(); ++t) EXPECT_EQ(d.Offsets[t], discs[i][t].Start);
  }
}

TEST(DiscIdTest, MixedDiscsCountOnlyTheirAudioTracks) {
  const TCDToc audioThenData = {{150, 20000, 1}, {20150, 15000, 1}, {46550, 60000, 4}};
  const TCDToc dataThenAudio = {{150, 30000, 4}, {30150, 20000, 1}, {50150, 15000, 1}};
  const std::vector<std::string> expected =
      LibDiscIDs({{audioThenData[0], audioThenData[1]}, {dataThenAudio[1], dataThenAudio[2]}});
  ASSERT_EQ(expected.size(), 2u) << "libdiscid under /usr/bin/python3 is needed";
  const TCDDBDiscInfo a = CDDBDiscInfo(audioThenData), b = CDDBDiscInfo(dataThenAudio);
  EXPECT_EQ(Lower(a.DiscIDText), expected[0]);
  EXPECT_EQ(Lower(b.DiscIDText), expected[1]);
  EXPECT_EQ(CDDBQueryCommand(a), "cddb query " + a.DiscIDText + " 2 150 20150 468\r\n");
  EXPECT_EQ(CDDBQueryCommand(b), "cddb query " + b.DiscIDText + " 2 30150 50150 868\r\n");
  EXPECT_EQ(CDDBDiscInfo({}).DiscIDText, "00000000");
}

TEST(DiscIdTest, IdAndQueryAgreeWhenTheFirstTrackStartsOffASecond) {
  // 190 and 32265 are 2.53 s and 430.2 s: the id holds 430 - 2 = 428 seconds and the
  // query the lead-out's 430, one computation; summed lengths would give 427 s.
  const TCDDBDiscInfo d = CDDBDiscInfo(Disc({18580, 13495}, 190));
  EXPECT_EQ(d.DiscIDText, "0901AC02");
  EXPECT_EQ(CDDBQueryCommand(d), "cddb query 0901AC02 2 190 18770 430\r\n");
  for (uint32_t first : {150u, 151u, 224u, 225u, 299u}) {
    SCOPED_TRACE(first);
    const TCDDBDiscInfo e = CDDBDiscInfo(Disc({10000, 20037}, first));
    EXPECT_EQ((e.DiscID >> 8) & 0xFFFF, e.DiscSeconds - first / 75);
    EXPECT_EQ(e.DiscSeconds, (first + 30037) / 75);
  }
}

TEST(DiscIdTest, PlayerIdentifiersOfReaderAndWatcher) {
  const uint32_t sum2 = (2 * 256) + (4 * 65536 + 10 * 256 + 20);
  struct {
    const char* name;
    TCDToc toc;
    uint32_t reader, watcher;
  } cases[] = {
      {"empty", {}, 0, 0},
      {"two tracks", Disc({18620, 13500}), sum2 + 18770 + 13500 + 1, sum2 + 32120},
      // Three tracks: only the reader adds its correction.
      {"three tracks", Disc({18620, 13500, 4500}),
       sum2 + (7 * 65536 + 10 * 256 + 20) + 32270 + 4500 + 1, sum2 + (7 * 65536 + 10 * 256 + 20)},
      // Four tracks: both are the plain sum.
      {"four tracks", Disc({18620, 13500, 4500, 75}),
       sum2 + (7 * 65536 + 10 * 256 + 20) + (8 * 65536 + 10 * 256 + 20),
       sum2 + (7 * 65536 + 10 * 256 + 20) + (8 * 65536 + 10 * 256 + 20)},
      // Data entries count for both.
      {"one data track", {{150, 1000, 4}}, 512 + 150 + 1000 + 1, 512 + 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CDReaderPlayerDiscID(c.toc), c.reader);
    EXPECT_EQ(CDInfoPlayerDiscID(c.toc), c.watcher);
  }
  EXPECT_EQ(CDReaderPlayerDiscID(Disc({18620, 13500})), 297507u);
  EXPECT_EQ(CDPlayerSectionName(297507), "48A23");
  EXPECT_EQ(CDPlayerSectionName(5), "05");
  EXPECT_EQ(CDInfoSectionName(0x4898C), "4898c");
  EXPECT_EQ(CDInfoSectionName(5), "5");
}

}  // namespace
