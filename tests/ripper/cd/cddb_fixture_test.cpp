// The fixture server against an independent client, libcddb: it must speak the protocol
// as real servers do, and give both clients the same titles.
#include "tests/fixtures/cddb_fixture.h"

#include <cddb/cddb.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <string>
#include <vector>

#include "ripper/cd/cddb.h"

namespace {

struct TLibCDDBResult {
  int matches = -1;
  std::string discid, category, artist, title;
  std::vector<std::string> tracks;
};

// A few lines of C: query and read the disc with the given track offsets and lead-out
// in whole seconds.
TLibCDDBResult AskLibCDDB(int port, const std::vector<int>& offsets, int seconds) {
  TLibCDDBResult r;
  cddb_log_set_level(CDDB_LOG_CRITICAL);
  cddb_conn_t* c = cddb_new();
  cddb_set_server_name(c, "127.0.0.1");
  cddb_set_server_port(c, port);
  cddb_http_disable(c);
  cddb_cache_disable(c);
  cddb_set_timeout(c, 5);
  cddb_set_email_address(c, "lib@h.example");
  cddb_disc_t* d = cddb_disc_new();
  for (int o : offsets) {
    cddb_track_t* t = cddb_track_new();
    cddb_track_set_frame_offset(t, o);
    cddb_disc_add_track(d, t);
  }
  cddb_disc_set_length(d, static_cast<unsigned>(seconds));
  cddb_disc_calc_discid(d);
  char id[16];
  std::snprintf(id, sizeof id, "%08X", cddb_disc_get_discid(d));
  r.discid = id;
  r.matches = cddb_query(c, d);
  if (r.matches > 0 && cddb_read(c, d)) {
    r.category = cddb_disc_get_category_str(d);
    r.artist = cddb_disc_get_artist(d) ? cddb_disc_get_artist(d) : "";
    r.title = cddb_disc_get_title(d) ? cddb_disc_get_title(d) : "";
    for (int i = 0; i < cddb_disc_get_track_count(d); ++i) {
      const char* t = cddb_track_get_title(cddb_disc_get_track(d, i));
      r.tracks.push_back(t ? t : "");
    }
  }
  cddb_disc_destroy(d);
  cddb_destroy(c);
  return r;
}

class TFixedDisc : public TMMCDDBDiscSource {
 public:
  bool IsReady() override { return true; }
  bool ReadTOC(TCDToc& Toc) override {
    Toc = {{150, 18620, 1}, {18770, 13500, 1}};
    return true;
  }
};

TEST(CDDBFixtureTest, LibcddbAndOurClientReadTheSameRecord) {
  QJsonObject e;
  e["category"] = "folk";
  e["discid"] = "0901ac02";
  e["dtitle"] = QJsonArray{"Les Chanteurs de la Vall", "\u00e9e / Chansons d'\u00e9t\u00e9"};
  e["ttitles"] = QJsonArray{"Premi\u00e8re", QJsonArray{"Deuxi\u00e8me ", "partie"}};
  e["offsets"] = QJsonArray{150, 18770};
  e["seconds"] = 430;
  QJsonObject cfg;
  cfg["entries"] = QJsonArray{e};
  cfg["chunk"] = 11;
  cfg["delay_ms"] = 1;
  TCDDBServerFixture server(cfg);
  ASSERT_NE(server.Port(), 0);

  const TLibCDDBResult lib = AskLibCDDB(server.Port(), {150, 18770}, 430);
  ASSERT_EQ(lib.matches, 1);
  EXPECT_EQ(lib.discid, "0901AC02");  // a second opinion on the disc id
  EXPECT_EQ(lib.category, "folk");
  EXPECT_EQ(lib.artist, "Les Chanteurs de la Vall\u00e9e");
  EXPECT_EQ(lib.title, "Chansons d'\u00e9t\u00e9");
  EXPECT_EQ(lib.tracks, (std::vector<std::string>{"Premi\u00e8re", "Deuxi\u00e8me partie"}));

  TFixedDisc disc;
  TMMCDDB cddb;
  cddb.SetDiscSource(&disc);
  cddb.SetServer("127.0.0.1");
  cddb.SetPort(server.Port());
  cddb.SetEmail("u@h.example");
  cddb.SetAppName("MP3_Quillet(Digital)");
  cddb.SetConnectTimeOut(5000);
  cddb.LookupDisc();
  ASSERT_TRUE(cddb.HasRecord());
  EXPECT_EQ(cddb.DiscID(), lib.discid);
  EXPECT_EQ(cddb.Category(), lib.category);
  EXPECT_EQ(cddb.Artist(), lib.artist);
  EXPECT_EQ(cddb.Title(), lib.title);
  EXPECT_EQ(cddb.Tracks(), lib.tracks);

  // Both clients asked the same questions of the server.
  const std::vector<std::string> log = server.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "cddb read folk 0901ac02"), 2);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l.rfind("cddb query 0901AC02 2 150 18770 ", 0) == 0 ||
                                   l.rfind("cddb query 0901ac02 2 150 18770 ", 0) == 0;
                          }),
            2);
}

// Our client at level 1 and libcddb at level 6 against one server whose level-1 text is
// Windows-1252 or UTF-8: both must read the same titles, and an untitled record is none.
TEST(CDDBFixtureTest, ServerCharsetsLongSplitTitlesEscapesAndEmptyRecords) {
  const std::string longTitle =
      std::string(700, 'a') + "\u00e9" + std::string(798, 'b');  // 1500 bytes in UTF-8
  // Six lines of 250 characters each.
  QJsonArray split;
  const QString whole = QString::fromStdString(longTitle);
  for (int at = 0; at < whole.size(); at += 250) split.append(whole.mid(at, 250));
  struct {
    const char* name;
    const char* charset;
    QJsonValue dtitle;
    QJsonArray ttitles;
    bool untitled;
    std::string artist, title;
    std::vector<std::string> tracks;  // empty with no artist: no record
  } cases[] = {
      {"windows-1252",
       "cp1252",
       "Caf\u00e9 \u201cNoir\u201d / L\u2019\u00e9t\u00e9 \u2013 Live\u2026",
       QJsonArray{"\u20ac5 \u2122", "Na\u00efve"},
       false,
       "Caf\u00e9 \u201cNoir\u201d",
       "L\u2019\u00e9t\u00e9 \u2013 Live\u2026",
       {"\u20ac5 \u2122", "Na\u00efve"}},
      {"utf-8 at level 1",
       "utf-8",
       "\u00c5ngstr\u00f6m / \u6771\u4eac \u201cLive\u201d",
       QJsonArray{"\u0417\u0438\u043c\u0430", "\u00e9\u00e8"},
       false,
       "\u00c5ngstr\u00f6m",
       "\u6771\u4eac \u201cLive\u201d",
       {"\u0417\u0438\u043c\u0430", "\u00e9\u00e8"}},
      {"long split title",
       "latin-1",
       "Long / Titles",
       QJsonArray{split, "Short"},
       false,
       "Long",
       "Titles",
       {longTitle, "Short"}},
      {"untitled record", "latin-1", "", QJsonArray{}, true, "", "", {}},
      {"empty titles", "latin-1", "", QJsonArray{"", ""}, false, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject e;
    e["category"] = "misc";
    e["discid"] = "0901ac02";
    e["dtitle"] = c.dtitle;
    e["ttitles"] = c.ttitles;
    e["untitled"] = c.untitled;
    e["offsets"] = QJsonArray{150, 18770};
    e["seconds"] = 430;
    QJsonObject cfg;
    cfg["entries"] = QJsonArray{e};
    cfg["charset"] = c.charset;
    TCDDBServerFixture server(cfg);
    ASSERT_NE(server.Port(), 0);

    const TLibCDDBResult lib = AskLibCDDB(server.Port(), {150, 18770}, 430);
    ASSERT_EQ(lib.matches, 1);
    const bool record = !c.tracks.empty();
    if (record) {
      EXPECT_EQ(lib.artist, c.artist);
      EXPECT_EQ(lib.title, c.title);
      EXPECT_EQ(lib.tracks, c.tracks);
    }

    TFixedDisc disc;
    TMMCDDB cddb;
    std::vector<std::string> errors;
    cddb.OnError = [&](TObject*, const std::string& Msg, bool& Handled) {
      errors.push_back(Msg);
      Handled = true;
    };
    cddb.SetDiscSource(&disc);
    cddb.SetServer("127.0.0.1");
    cddb.SetPort(server.Port());
    cddb.SetEmail("u@h.example");
    cddb.SetConnectTimeOut(5000);
    cddb.LookupDisc();
    EXPECT_EQ(cddb.HasRecord(), record);
    EXPECT_EQ(cddb.Artist(), c.artist);
    EXPECT_EQ(cddb.Title(), c.title);
    EXPECT_EQ(cddb.Tracks(), c.tracks);
    EXPECT_EQ(errors, record ? std::vector<std::string>{}
                             : std::vector<std::string>{"No disc record in the server's reply"});
  }
}

// libcddb leaves the escapes as they stand, so it is no judge here.
TEST(CDDBFixtureTest, EscapesAreTranslatedAsTheRecordFormatSays) {
  QJsonObject e;
  e["category"] = "misc";
  e["discid"] = "0901ac02";
  e["dtitle"] = "Back\\\\slash / Tab\\there";
  e["ttitles"] = QJsonArray{"One\\nTwo", "C:\\\\x"};
  e["offsets"] = QJsonArray{150, 18770};
  QJsonObject cfg;
  cfg["entries"] = QJsonArray{e};
  TCDDBServerFixture server(cfg);
  ASSERT_NE(server.Port(), 0);
  TFixedDisc disc;
  TMMCDDB cddb;
  cddb.SetDiscSource(&disc);
  cddb.SetServer("127.0.0.1");
  cddb.SetPort(server.Port());
  cddb.SetEmail("u@h.example");
  cddb.SetConnectTimeOut(5000);
  cddb.LookupDisc();
  ASSERT_TRUE(cddb.HasRecord());
  EXPECT_EQ(cddb.Artist(), "Back\\slash");
  EXPECT_EQ(cddb.Title(), "Tab\there");
  EXPECT_EQ(cddb.Tracks(), (std::vector<std::string>{"One\nTwo", "C:\\x"}));
}

TEST(CDDBFixtureTest, LibcddbSeesInexactMatchesAndNoMatch) {
  QJsonObject a, b;
  a["category"] = "rock";
  a["discid"] = "0901ac02";
  a["dtitle"] = "A / B";
  b["category"] = "jazz";
  b["discid"] = "0901ac07";
  b["dtitle"] = "C / D";
  b["fuzzy"] = true;
  QJsonObject cfg;
  cfg["entries"] = QJsonArray{a, b};
  TCDDBServerFixture server(cfg);
  ASSERT_NE(server.Port(), 0);
  EXPECT_EQ(AskLibCDDB(server.Port(), {150, 18770}, 430).matches, 2);
  EXPECT_EQ(AskLibCDDB(server.Port(), {150, 20000, 30000}, 600).matches, 1);  // only the fuzzy one

  TCDDBServerFixture empty{QJsonObject()};
  EXPECT_EQ(AskLibCDDB(empty.Port(), {150, 18770}, 430).matches, 0);
}

}  // namespace
