#include "ripper/cd/cddb.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "tests/fixtures/cddb_fixture.h"
#include "tests/support/pump.h"

namespace {

using Lines = std::vector<std::string>;

// ---- Reply assembly and parsing ------------------------------------------------

TCDDBReply Assemble(const std::vector<std::string>& Pieces) {
  TCDDBReply r;
  for (const std::string& p : Pieces) r.Append(p);
  return r;
}

TEST(CDDBReplyTest, AReplyIsCompleteOnlyAtItsEndHoweverTheBytesArrive) {
  const std::string list =
      "211 Found inexact matches, list follows (until terminating `.')\r\n"
      "rock 0901ac02 A / B\r\nmisc 0901ac03 C / D\r\n.\r\n";
  const Lines expected = {"211 Found inexact matches, list follows (until terminating `.')",
                          "rock 0901ac02 A / B", "misc 0901ac03 C / D", "."};
  // Every split into two pieces, and byte by byte.
  for (size_t cut = 0; cut <= list.size(); ++cut) {
    TCDDBReply r;
    EXPECT_EQ(r.Append(list.substr(0, cut)),
              cut == list.size() ? TCDDBReply::rsComplete : TCDDBReply::rsPending)
        << cut;
    r.Append(list.substr(cut));
    ASSERT_EQ(r.Status(), TCDDBReply::rsComplete) << cut;
    EXPECT_EQ(r.Lines(), expected) << cut;
  }
  TCDDBReply bytes;
  for (char c : list) bytes.Append(std::string(1, c));
  EXPECT_EQ(bytes.Lines(), expected);
  EXPECT_EQ(bytes.Code(), 211);
  EXPECT_EQ(bytes.Text(), list);
}

TEST(CDDBReplyTest, CompletionByStatusCode) {
  struct {
    const char* name;
    std::vector<std::string> pieces;
    TCDDBReply::TStatus status;
    size_t lines;
  } cases[] = {
      {"status line", {"200 rock 0901ac02 A / B\r\n"}, TCDDBReply::rsComplete, 1},
      {"status line in pieces", {"20", "0 rock", " x\r", "\n"}, TCDDBReply::rsComplete, 1},
      {"bytes after a complete reply are not taken",
       {"202 No match\r\nextra\r\n"},
       TCDDBReply::rsComplete,
       1},
      {"line without its end", {"200 rock 0901ac02 A"}, TCDDBReply::rsPending, 0},
      {"list without its dot", {"210 rock x follows\r\nDTITLE=A\r\n"}, TCDDBReply::rsPending, 2},
      {"dot inside a line does not end a list",
       {"210 x\r\n.x\r\n. \r\n"},
       TCDDBReply::rsPending,
       3},
      {"LF without CR", {"210 x\n#c\n.\n"}, TCDDBReply::rsComplete, 3},
      {"garbage first line is complete", {"hello there\r\n"}, TCDDBReply::rsComplete, 1},
      {"four digits are no code", {"2110 x\r\n"}, TCDDBReply::rsComplete, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCDDBReply r = Assemble(c.pieces);
    EXPECT_EQ(r.Status(), c.status);
    EXPECT_EQ(r.Lines().size(), c.lines);
  }
  EXPECT_EQ(CDDBReplyCode("2110 x"), 0);
  EXPECT_EQ(CDDBReplyCode("211"), 211);
  EXPECT_EQ(CDDBReplyCode("21x"), 0);
}

// A read reply whose one DTITLE line holds Length bytes.
std::string LongLineRecord(size_t Length, const char* Eol = "\r\n") {
  std::string title(Length, 'x');
  for (size_t i = 0; i < Length; i += 7) title[i] = static_cast<char>('a' + i % 26);
  return std::string("210 rock 0901ac02 follows") + Eol + "DTITLE=" + title + Eol + "." + Eol;
}

TEST(CDDBReplyTest, LongLinesAreLimitedOnlyByTheReplyLimit) {
  const size_t lengths[] = {4095, 4096, 4097, 5000, 64 * 1024};
  for (size_t length : lengths) {
    for (const char* eol : {"\r\n", "\n"}) {
      SCOPED_TRACE(std::to_string(length) + (eol[0] == '\r' ? " CR LF" : " LF"));
      const std::string reply = LongLineRecord(length, eol);
      const size_t eolSize = std::string(eol).size();
      const std::string title =
          reply.substr(reply.find("DTITLE="), 7 + length);  // the line without its end
      // Every split into two pieces for the short lines; for 64 KiB every offset near a
      // line end and a stride between.
      std::vector<size_t> cuts;
      for (size_t cut = 0; cut <= reply.size(); ++cut) {
        const bool nearEnd = reply.size() - cut < 8 || (cut > 20 && cut < 40);
        if (length <= 5000 || nearEnd || cut % 997 == 0) cuts.push_back(cut);
      }
      for (size_t cut : cuts) {
        TCDDBReply r;
        r.Append(std::string_view(reply).substr(0, cut));
        r.Append(std::string_view(reply).substr(cut));
        ASSERT_EQ(r.Status(), TCDDBReply::rsComplete) << "cut at " << cut;
        ASSERT_EQ(r.Lines().size(), 3u) << "cut at " << cut;
        ASSERT_TRUE(r.Lines()[1] == title) << "cut at " << cut;
      }
      TCDDBRecord record;
      TCDDBReply whole;
      whole.Append(reply);
      ASSERT_TRUE(CDDBParseRecord(whole.Lines(), record));
      EXPECT_EQ(record.TitleLine, title.substr(7));
      EXPECT_EQ(whole.Text().size(), reply.size() + (eolSize == 1 ? 3 : 0));
    }
  }
}

TEST(CDDBReplyTest, TheWholeReplyIsLimitedWithItsLinesCountedWithCrLf) {
  const size_t limit = TCDDBReply::kMaxReply;
  // "210 x" CR LF, title lines of 1000 bytes, one line that fills to Size, "." CR LF.
  auto Reply = [](size_t Size, const char* Eol) {
    const std::string head = "210 rock 0901ac02 follows", end = ".";
    std::string body;
    size_t counted = head.size() + 2 + end.size() + 2;
    while (Size - counted > 1010 + 9) {
      body += "TTITLE0=" + std::string(1000, 'b') + Eol;
      counted += 1008 + 2;
    }
    body += "DTITLE=" + std::string(Size - counted - 9, 'a') + Eol;
    return head + Eol + body + end + Eol;
  };
  struct {
    size_t size;
    TCDDBReply::TStatus status;
  } cases[] = {
      {limit - 1, TCDDBReply::rsComplete},
      {limit, TCDDBReply::rsComplete},
      {limit + 1, TCDDBReply::rsTooLarge},
      {limit + 5000, TCDDBReply::rsTooLarge},
  };
  for (const auto& c : cases) {
    for (const char* eol : {"\r\n", "\n"}) {
      SCOPED_TRACE(std::to_string(c.size) + (eol[0] == '\r' ? " CR LF" : " LF"));
      const std::string reply = Reply(c.size, eol);
      TCDDBReply whole;
      EXPECT_EQ(whole.Append(reply), c.status);
      EXPECT_LE(whole.Text().size(), limit);
      if (c.status == TCDDBReply::rsComplete) {
        EXPECT_EQ(whole.Text().size(), c.size);
      }
      // In pieces of an odd size, and with the last line's CR and LF apart.
      for (size_t piece : {size_t{4093}, reply.size() - 1, reply.size() - 2}) {
        TCDDBReply pieces;
        for (size_t i = 0; i < reply.size(); i += piece)
          pieces.Append(std::string_view(reply).substr(i, piece));
        EXPECT_EQ(pieces.Status(), c.status) << "pieces of " << piece;
        EXPECT_TRUE(pieces.Lines() == whole.Lines()) << "pieces of " << piece;
      }
    }
  }
}

TEST(CDDBReplyTest, AFinalDotAtTheEndOfTheStreamEndsTheList) {
  const std::string head = "210 rock 0901ac02 follows\r\nDTITLE=A / B\r\nTTITLE0=One\r\n";
  struct {
    const char* name;
    std::string tail;
    TCDDBReply::TStatus beforeEnd, afterEnd;
  } cases[] = {
      {"dot CR LF", ".\r\n", TCDDBReply::rsComplete, TCDDBReply::rsComplete},
      {"dot LF", ".\n", TCDDBReply::rsComplete, TCDDBReply::rsComplete},
      {"dot, then the close", ".", TCDDBReply::rsPending, TCDDBReply::rsComplete},
      {"dot CR, then the close", ".\r", TCDDBReply::rsPending, TCDDBReply::rsComplete},
      {"no dot, then the close", "", TCDDBReply::rsPending, TCDDBReply::rsPending},
      {"dot and blank, then the close", ". ", TCDDBReply::rsPending, TCDDBReply::rsPending},
      {"dot inside a line, then the close", "x.", TCDDBReply::rsPending, TCDDBReply::rsPending},
      {"two dots, then the close", "..", TCDDBReply::rsPending, TCDDBReply::rsPending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = head + c.tail;
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
      TCDDBReply r;
      r.Append(std::string_view(reply).substr(0, cut));
      r.Append(std::string_view(reply).substr(cut));
      ASSERT_EQ(r.Status(), c.beforeEnd) << "cut at " << cut;
      ASSERT_EQ(r.End(), c.afterEnd) << "cut at " << cut;
      if (c.afterEnd == TCDDBReply::rsComplete) {
        ASSERT_EQ(r.Lines(),
                  (Lines{"210 rock 0901ac02 follows", "DTITLE=A / B", "TTITLE0=One", "."}))
            << "cut at " << cut;
        ASSERT_EQ(r.Text(), head + ".\r\n");
      }
    }
  }
  // A first line cut short stays incomplete: only a list's dot is taken from the close.
  for (const char* first : {"200 rock 0901ac02 A / B", ".", "211 x"}) {
    SCOPED_TRACE(first);
    TCDDBReply r;
    r.Append(first);
    EXPECT_EQ(r.End(), TCDDBReply::rsPending);
    EXPECT_TRUE(r.Lines().empty());
  }
}

TEST(CDDBParseTest, TitleSplit) {
  struct {
    const char* line;
    const char* artist;
    const char* title;
  } cases[] = {
      {"Artist / Album", "Artist", "Album"},
      {"Artist - Album", "Artist", "Album"},
      {"Artist/Album", "Artist", "Album"},  // nothing of the album is lost
      {"AC/DC / Back in Black", "AC/DC", "Back in Black"},
      {"  Spaced  /  Out  ", "Spaced", "Out"},
      {"Just a title", "Just a title", "Just a title"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string artist, title;
    CDDBSplitTitle(c.line, artist, title);
    EXPECT_EQ(artist, c.artist);
    EXPECT_EQ(title, c.title);
  }
}

TEST(CDDBParseTest, RecordKeysJoinedInOrderAndTitlesUpToTheFirstGap) {
  const Lines reply = {"210 jazz 0901ac02 CD database entry follows (until terminating `.')",
                       "# xmcd",
                       "# Revision: 2",
                       "DISCID=0901ac02",
                       "DTITLE=The Long Name of an Ar",
                       "DTITLE=tist / Caf\xE9 Album",
                       "TTITLE0=First",
                       "TTITLE1=Sec",
                       "TTITLE1=ond",
                       "TTITLE3=Fourth",
                       "EXTD=TTITLE2=not a key",
                       "."};
  TCDDBRecord r;
  ASSERT_TRUE(CDDBParseRecord(reply, r));
  EXPECT_EQ(r.Category, "jazz");
  EXPECT_EQ(r.TitleLine, "The Long Name of an Artist / Caf\u00e9 Album");
  EXPECT_EQ(r.Artist, "The Long Name of an Artist");
  EXPECT_EQ(r.Title, "Caf\u00e9 Album");
  EXPECT_EQ(r.Tracks, (Lines{"First", "Second"}));
  EXPECT_EQ(CDDBResultText(r),
            "The Long Name of an Artist / Caf\u00e9 Album\r\n2\r\nFirst\r\nSecond");
  r.Tracks.clear();
  EXPECT_EQ(CDDBResultText(r), "The Long Name of an Artist / Caf\u00e9 Album\r\n0");
}

TEST(CDDBParseTest, OnlyA210ReadReplyIsARecord) {
  TCDDBRecord r;
  for (const Lines& reply : {Lines{"401 rock 0901ac02 No such CD entry in database."},
                             Lines{"402 Server error."}, Lines{"403 Database entry is corrupt."},
                             Lines{"409 No handshake."}, Lines{"600 Timeout"}, Lines{}}) {
    EXPECT_FALSE(CDDBParseRecord(reply, r));
    EXPECT_TRUE(r.Category.empty() && r.TitleLine.empty() && r.Tracks.empty());
  }
}

TEST(CDDBParseTest, ServerTextLosesItsControlCharactersAndKeepsLongValuesWhole) {
  // 0x85 is Windows-1252's ellipsis, no control.
  Lines reply = {"210 rock\x01 x",
                 "DTITLE=Bell\x07 and\r tab\t / Al\x7F"
                 "bum\x85",
                 "TTITLE0=[evil]", "TTITLE1=" + std::string(5000, 'z')};
  for (int k = 2; k < 150; ++k) reply.push_back("TTITLE" + std::to_string(k) + "=t");
  TCDDBRecord r;
  ASSERT_TRUE(CDDBParseRecord(reply, r));
  EXPECT_EQ(r.Category, "rock");
  EXPECT_EQ(r.TitleLine, "Bell and tab / Album\u2026");
  EXPECT_EQ(r.Tracks.size(), 99u);
  EXPECT_EQ(r.Tracks[0], "[evil]");
  EXPECT_EQ(r.Tracks[1], std::string(5000, 'z'));
  EXPECT_EQ(CDDBLogLine("a\x07"
                        "b\r\xE9"),
            "a\\x07b\\x0D\u00e9");
  EXPECT_EQ(CDDBText("x\x1b[2Jy\xE9"), "x[2Jy\u00e9");
}

TEST(CDDBParseTest, ServerTextIsUtf8WhenItIsValidUtf8ElseWindows1252) {
  struct {
    const char* name;
    std::string bytes, text, log;
  } cases[] = {
      {"ascii", "Plain", "Plain", "Plain"},
      {"utf-8 accents", "Caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m", "Caf\u00e9 \u00c5ngstr\u00f6m",
       "Caf\u00e9 \u00c5ngstr\u00f6m"},
      {"utf-8 quotes and dash", "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6",
       "\u201cHi\u201d \u2013 \u2026", "\u201cHi\u201d \u2013 \u2026"},
      {"utf-8 beyond the first plane", "\xF0\x9F\x8E\xB5", "\U0001F3B5", "\U0001F3B5"},
      {"windows-1252 punctuation", "\x93Hi\x94 \x96 \x85 \x80 \x99",
       "\u201cHi\u201d \u2013 \u2026 \u20ac \u2122", "\u201cHi\u201d \u2013 \u2026 \u20ac \u2122"},
      {"iso-8859-1", "Caf\xE9 \xC5ngstr\xF6m", "Caf\u00e9 \u00c5ngstr\u00f6m",
       "Caf\u00e9 \u00c5ngstr\u00f6m"},
      {"utf-8 cut short reads as windows-1252", "Caf\xC3", "Caf\u00c3", "Caf\u00c3"},
      {"overlong form is no utf-8", "\xC0\xAF", "\u00c0\u00af", "\u00c0\u00af"},
      // Controls of any kind go: C0, DEL, C1 written as UTF-8, undefined 1252 bytes.
      {"controls",
       "a\x01"
       "b\x7F"
       "c\xC2\x85"
       "d",
       "abcd", "a\\x01b\\x7Fc\\x85d"},
      {"undefined 1252 bytes",
       "a\x81"
       "b\x9D"
       "c\xE9",
       "abc\u00e9", "a\\x81b\\x9Dc\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CDDBText(c.bytes), c.text);
    EXPECT_EQ(CDDBLogLine(c.bytes), c.log);
  }
}

TEST(CDDBParseTest, RecordValuesJoinAsBytesThenDecodeThenUnescape) {
  const std::string longTitle(1500, 'L');
  const Lines reply = {
      "210 misc 0901ac02 CD database entry follows (until terminating `.')", "# Revision: 3",
      // A UTF-8 character split over two DTITLE lines stays one character.
      "DTITLE=Les Chanteurs de la Vall\xC3",
      "DTITLE=\xA9"
      "e / \xC3\xA9t\xC3\xA9",
      "TTITLE0=" + longTitle.substr(0, 256), "TTITLE0=" + longTitle.substr(256, 256),
      "TTITLE0=" + longTitle.substr(512, 256), "TTITLE0=" + longTitle.substr(768, 256),
      "TTITLE0=" + longTitle.substr(1024, 256), "TTITLE0=" + longTitle.substr(1280),
      "TTITLE1=Line one\\nline two\\tand a tab, a \\\\ and \\x kept", "TTITLE2=Ends in \\",
      "TTITLE3=\\\\n", "."};
  TCDDBRecord r;
  ASSERT_TRUE(CDDBParseRecord(reply, r));
  EXPECT_EQ(r.TitleLine, "Les Chanteurs de la Vall\u00e9e / \u00e9t\u00e9");
  EXPECT_EQ(r.Artist, "Les Chanteurs de la Vall\u00e9e");
  ASSERT_EQ(r.Tracks.size(), 4u);
  EXPECT_EQ(r.Tracks[0], longTitle);
  EXPECT_EQ(r.Tracks[1], "Line one\nline two\tand a tab, a \\ and \\x kept");
  EXPECT_EQ(r.Tracks[2], "Ends in \\");
  EXPECT_EQ(r.Tracks[3], "\\n");
}

TEST(CDDBParseTest, A210ReplyWithoutTitlesIsNoRecord) {
  const std::string head = "210 rock 0901ac02 CD database entry follows (until terminating `.')";
  for (const Lines& reply :
       {Lines{head, "."}, Lines{head, "# xmcd", "DISCID=0901ac02", "EXTD=", "."},
        Lines{head, "\x16\x03garbage", "more garbage", "."}, Lines{head},
        Lines{head, "DTITLE=", "TTITLE0=", "TTITLE1=\x01", "."}}) {
    TCDDBRecord r;
    r.Category = "stale";
    EXPECT_FALSE(CDDBParseRecord(reply, r));
    EXPECT_TRUE(r.Category.empty() && r.TitleLine.empty() && r.Tracks.empty());
  }
  // One title of either kind is a record.
  TCDDBRecord r;
  EXPECT_TRUE(CDDBParseRecord({head, "TTITLE0=Only", "."}, r));
  EXPECT_TRUE(CDDBParseRecord({head, "DTITLE=Only", "."}, r));
}

TEST(CDDBParseTest, MatchAndSiteLists) {
  const std::vector<TMMCDDBMatch> m = CDDBParseMatches(
      {"211 Found inexact matches, list follows (until terminating `.')",
       "rock 0901ac02 Artist / Album", "misc 0901ac03 Solo", "broken", "newage 12345678", "."});
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].Category, "rock");
  EXPECT_EQ(m[0].DiscID, "0901ac02");
  EXPECT_EQ(m[0].TitleLine, "Artist / Album");
  EXPECT_EQ(m[0].Artist, "Artist");
  EXPECT_EQ(m[0].Title, "Album");
  EXPECT_EQ(m[1].Title, "Solo");
  EXPECT_EQ(m[2].TitleLine, "");
  // A truncated list (no dot, last line cut) ends without a bogus entry.
  EXPECT_EQ(CDDBParseMatches({"211 x", "rock 0901ac02 A"}).size(), 1u);

  const std::vector<TMMCDDBSite> s = CDDBParseSites(
      {"210 OK, site information follows (until terminating `.')",
       "cddb.example.org 8880 N037.21 W121.53 Random server,  somewhere",
       "mirror.example.net  888   S000.00   E000.00   Mirror", "odd.example x N0 W0", "."});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Host, "cddb.example.org");
  EXPECT_EQ(s[0].Port, 8880);
  EXPECT_EQ(s[0].Description, "Random server,  somewhere");
  EXPECT_EQ(s[1].Host, "mirror.example.net");
  EXPECT_EQ(s[1].Port, 888);
  EXPECT_EQ(s[1].Description, "Mirror");
  EXPECT_EQ(s[2].Port, 0);
  EXPECT_TRUE(CDDBParseSites({"401 No site information available."}).empty());
}

// ---- The client against the fixture server -----------------------------------

class TFakeDisc : public TMMCDDBDiscSource {
 public:
  bool Ready = true;
  bool TocOk = true;
  TCDToc Toc = {{150, 18620, 1}, {18770, 13500, 1}};  // 0901AC02
  int Reads = 0;
  bool IsReady() override { return Ready; }
  bool ReadTOC(TCDToc& Out) override {
    ++Reads;
    if (!TocOk) return false;
    Out = Toc;
    return true;
  }
};

QJsonArray Array(const std::vector<std::string>& items) {
  QJsonArray a;
  for (const std::string& s : items) a.append(QString::fromStdString(s));
  return a;
}

QJsonObject Entry(const std::string& category, const std::string& discid, QJsonValue dtitle,
                  const std::vector<std::string>& ttitles, bool fuzzy = false) {
  QJsonObject e;
  e["category"] = QString::fromStdString(category);
  e["discid"] = QString::fromStdString(discid);
  e["dtitle"] = dtitle;
  e["ttitles"] = Array(ttitles);
  e["offsets"] = QJsonArray{150, 18770};
  e["seconds"] = 432;
  if (fuzzy) e["fuzzy"] = true;
  return e;
}

QJsonObject OneDisc() {
  QJsonObject cfg;
  cfg["entries"] =
      QJsonArray{Entry("rock", "0901ac02", "The Artist / The Album", {"Song One", "Song Two"})};
  return cfg;
}

const char* const kHello = "cddb hello u@h.example h.example MP3_Quillet(Digital) 1.0";
const char* const kQuery = "cddb query 0901AC02 2 150 18770 430";

class CDDBClientTest : public ::testing::Test {
 protected:
  void SetUp() override { Renew(); }
  void TearDown() override {
    if (cddb) cddb->Free();
  }

  // A fresh client in cddb, the previous one freed.
  void Renew() {
    if (cddb) cddb->Free();
    cddb = new TMMCDDB();
    cddb->SetDiscSource(&disc);
    cddb->SetServer("127.0.0.1");
    cddb->SetAppName("MP3_Quillet(Digital)");
    cddb->SetEmail("u@h.example");
    cddb->SetConnectTimeOut(5000);
    cddb->OnError = [this](TObject*, const std::string& msg, bool& handled) {
      errors.push_back(msg);
      handled = true;
    };
    cddb->OnState = [this](TObject*, const std::string& msg) { states.push_back(msg); };
    cddb->OnSendData = [this](TObject*, const std::string& msg) { sent.push_back(msg); };
    cddb->OnReceiveData = [this](TObject*, const std::string& msg) { received.push_back(msg); };
  }

  void Use(const TCDDBServerFixture& server) {
    ASSERT_NE(server.Port(), 0) << "the fixture server did not start";
    cddb->SetPort(server.Port());
  }

  // The server's log once every connection has closed.
  static Lines Requests(const TCDDBServerFixture& server) {
    Lines log;
    PumpUntil(
        [&] {
          log = server.Log();
          return std::count(log.begin(), log.end(), "CONNECT") ==
                 std::count(log.begin(), log.end(), "CLOSE");
        },
        3000);
    return log;
  }

  TFakeDisc disc;
  TMMCDDB* cddb = nullptr;
  Lines errors, states, sent, received;
};

TEST_F(CDDBClientTest, ExactMatchInSmallPiecesGivesTheWholeRecord) {
  QJsonObject cfg = OneDisc();
  cfg["chunk"] = 7;
  cfg["delay_ms"] = 2;
  TCDDBServerFixture server(cfg);
  Use(server);
  const std::string result = cddb->LookupDisc();
  EXPECT_EQ(result, "The Artist / The Album\r\n2\r\nSong One\r\nSong Two");
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(cddb->HasRecord());
  EXPECT_EQ(cddb->DiscID(), "0901AC02");
  EXPECT_EQ(cddb->Category(), "rock");
  EXPECT_EQ(cddb->DTitle(), "The Artist / The Album");
  EXPECT_EQ(cddb->Artist(), "The Artist");
  EXPECT_EQ(cddb->Title(), "The Album");
  EXPECT_EQ(cddb->Tracks(), (Lines{"Song One", "Song Two"}));
  EXPECT_EQ(Requests(server),
            (Lines{"CONNECT", kHello, kQuery, "cddb read rock 0901ac02", "quit", "CLOSE"}));
  EXPECT_EQ(states, (Lines{"Finding Host...", "Logging in...", "Querying database...",
                           "Retrieving data...", "Disconnecting..."}));
  EXPECT_EQ(sent.front(), "Connecting to: 127.0.0.1 Port: " + std::to_string(server.Port()));
  EXPECT_EQ(sent.back(), "quit");
  EXPECT_NE(std::find(received.begin(), received.end(), "TTITLE1=Song Two"), received.end());
}

TEST_F(CDDBClientTest, SeveralMatchesAreChosenByTheCaller) {
  QJsonObject cfg;
  cfg["entries"] = QJsonArray{Entry("rock", "0901ac02", "First / Disc", {"a1", "a2"}),
                              Entry("jazz", "0901ac05", "Second / Disc", {"b1", "b2"}, true)};
  cfg["chunk"] = 5;
  TCDDBServerFixture server(cfg);
  Use(server);

  struct {
    const char* name;
    bool useFirst;
    bool handler;
    int choice;
    std::string result;
    std::string read;
  } cases[] = {
      {"second chosen", false, true, 1, "Second / Disc\r\n2\r\nb1\r\nb2",
       "cddb read jazz 0901ac05"},
      {"none chosen", false, true, -1, "", ""},
      {"choice out of range", false, true, 7, "", ""},
      {"first match setting", true, true, 1, "First / Disc\r\n2\r\na1\r\na2",
       "cddb read rock 0901ac02"},
      {"no handler takes the first", false, false, 0, "First / Disc\r\n2\r\na1\r\na2",
       "cddb read rock 0901ac02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Requests(server).size();
    int offered = 0;
    cddb->SetUseFirstMatch(c.useFirst);
    cddb->OnSelectMatch = nullptr;
    if (c.handler)
      cddb->OnSelectMatch = [&](TObject*, TMMCDDBMatches& m, int& match) {
        offered = m.Count();
        EXPECT_EQ(match, -1);
        EXPECT_EQ(m.GetMatch(1).Artist, "Second");
        match = c.choice;
      };
    EXPECT_EQ(cddb->LookupDisc(), c.result);
    EXPECT_EQ(cddb->HasRecord(), !c.result.empty());
    EXPECT_EQ(offered, c.handler && !c.useFirst ? 2 : 0);
    const Lines log = Requests(server);
    Lines expected = {"CONNECT", kHello, kQuery};
    if (!c.read.empty()) expected.push_back(c.read);
    expected.insert(expected.end(), {"quit", "CLOSE"});
    EXPECT_EQ(Lines(log.begin() + static_cast<long>(before), log.end()), expected);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(CDDBClientTest, QueryAndReadRefusalsGiveNoRecord) {
  struct {
    const char* name;
    const char* command;
    const char* reply;
    std::string result;
    std::string error;
    bool read;
    std::string reason;  // the server's line given to OnState when no report carries it
  } cases[] = {
      {"no match", nullptr, nullptr, "202 No exact match", "202 No exact match", false, ""},
      {"empty match list", "query", "211 Found inexact matches, list follows\r\n.\r\n",
       "202 No exact match", "", false, ""},
      {"corrupt", "query", "403 Database entry is corrupt.\r\n", "403 Database entry Is corrupt",
       "403 Database entry Is corrupt", false, ""},
      {"no handshake", "query", "409 No handshake.\r\n", "409 No handshake", "409 No handshake",
       false, ""},
      {"syntax error", "query", "500 Command syntax error.\r\n", "", "", false,
       "500 Command syntax error."},
      {"query not found", "query", "401 Nothing here.\r\n", "", "", false, "401 Nothing here."},
      {"query server error", "query", "402 Server error.\r\n", "", "", false, "402 Server error."},
      {"query closing", "query", "530 Server error, closing connection.\r\n", "", "", false,
       "530 Server error, closing connection."},
      {"read not found", "query", "200 rock 0901ac09 Gone / Away\r\n",
       "401 rock 0901ac09 No such CD entry in database.",
       "401 rock 0901ac09 No such CD entry in database.", true, ""},
      {"read server error", "read", "402 Server error.\r\n", "402 Server error.",
       "402 Server error.", true, ""},
      {"read gives no titles", "read",
       "210 rock 0901ac02 CD database entry follows\r\n# xmcd\r\nDISCID=0901ac02\r\n.\r\n",
       "No disc record in the server's reply", "No disc record in the server's reply", true, ""},
      {"read gives garbage", "read", "210 rock 0901ac02\r\n\x16\x03\x01\x02\r\n.\r\n",
       "No disc record in the server's reply", "No disc record in the server's reply", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject cfg;
    if (c.command) {
      cfg = OneDisc();
      QJsonObject replies;
      replies[c.command] = c.reply;
      cfg["replies"] = replies;
    }
    TCDDBServerFixture server(cfg);
    Use(server);
    errors.clear();
    states.clear();
    EXPECT_EQ(cddb->LookupDisc(), c.result);
    EXPECT_FALSE(cddb->HasRecord());
    EXPECT_TRUE(cddb->Tracks().empty());
    EXPECT_EQ(cddb->DTitle(), "");
    EXPECT_EQ(errors, c.error.empty() ? Lines{} : Lines{c.error});
    if (!c.reason.empty()) {
      EXPECT_NE(std::find(states.begin(), states.end(), c.reason), states.end());
      EXPECT_EQ(cddb->LastReply(), c.reason + "\r\n");
    }
    const Lines log = Requests(server);
    const bool read = std::any_of(
        log.begin(), log.end(), [](const std::string& l) { return l.rfind("cddb read", 0) == 0; });
    EXPECT_EQ(read, c.read);
    // A report closes the connection; otherwise the client says goodbye.
    EXPECT_EQ(std::find(log.begin(), log.end(), "quit") != log.end(), c.error.empty());
    EXPECT_EQ(log.back(), "CLOSE");
  }
}

TEST_F(CDDBClientTest, RefusingAndBrokenServersFailAtOnce) {
  const std::string huge =
      "210 rock 0901ac02 follows\r\nDTITLE=" + std::string(TCDDBReply::kMaxReply, 'x') +
      "\r\n.\r\n";
  struct {
    const char* name;
    const char* key;
    const char* command;
    std::string value;
    std::string error;
    bool hello;
  } cases[] = {
      {"greeting refuses", "replies", "greeting",
       "432 No connections allowed: permission denied\r\n", "000 Failure to Connect", false},
      {"greeting is garbage", "replies", "greeting", "\x16\x03\x01 hello?\r\n",
       "000 Failure to Connect", false},
      {"server closes at once", "cut", "greeting", "", "000 Failure to Connect", false},
      {"hello refused", "replies", "hello", "431 Handshake not successful, closing connection.\r\n",
       "431 Handshake not successful, closing connection", true},
      {"disconnect mid-list", "cut", "read", "120", "Connection closed by the server", true},
      {"disconnect before the query reply", "cut", "query", "0", "Connection closed by the server",
       true},
      {"reply over the limit", "replies", "read", huge, "Reply too large", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject cfg = OneDisc(), fault;
    if (std::string(c.key) == "cut")
      fault[c.command] = c.value.empty() ? 0 : std::stoi(c.value);
    else
      fault[c.command] = QString::fromLatin1(c.value.data(), static_cast<int>(c.value.size()));
    cfg[c.key] = fault;
    TCDDBServerFixture server(cfg);
    Use(server);
    errors.clear();
    states.clear();
    const auto start = std::chrono::steady_clock::now();
    const std::string result = cddb->LookupDisc();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(cddb->HasRecord());
    EXPECT_EQ(errors, Lines{c.error});
    // A refusal's reason reaches the log.
    if (c.value.rfind("43", 0) == 0) {
      const std::string reason = c.value.substr(0, c.value.size() - 2);
      EXPECT_NE(std::find(states.begin(), states.end(), reason), states.end());
      EXPECT_EQ(cddb->LastReply(), c.value);
    }
    const Lines log = Requests(server);
    EXPECT_EQ(std::find(log.begin(), log.end(), kHello) != log.end(), c.hello);
    EXPECT_EQ(std::find(log.begin(), log.end(), "quit"), log.end());
  }
  // No such port.
  cddb->SetPort(70000);
  errors.clear();
  EXPECT_EQ(cddb->LookupDisc(), "");
  EXPECT_EQ(errors, Lines{"000 Failure to Connect"});
  // Nobody listening.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  cddb->SetPort(probe.serverPort());
  probe.close();
  errors.clear();
  EXPECT_EQ(cddb->LookupDisc(), "");
  EXPECT_EQ(errors, Lines{"000 Failure to Connect"});
}

TEST_F(CDDBClientTest, LongLinesAndAFinalDotAtTheCloseGiveTheWholeRecord) {
  const std::string record =
      "210 rock 0901ac02 CD database entry follows\r\nDTITLE=A / B\r\nTTITLE0=One\r\n"
      "TTITLE1=Two\r\n";
  struct {
    const char* name;
    size_t titleLength;  // 0: the reply below
    std::string reply;
  } cases[] = {
      {"4097-byte title", 4097, ""},
      {"5000-byte title", 5000, ""},
      {"64 KiB title", 64 * 1024, ""},
      {"dot CR LF, then the close", 0, record + ".\r\n"},
      {"dot LF, then the close", 0, record + ".\n"},
      {"dot, then the close", 0, record + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject cfg = OneDisc();
    std::string expected = "A / B\r\n2\r\nOne\r\nTwo";
    Lines log = {"CONNECT", kHello, kQuery, "cddb read rock 0901ac02"};
    if (c.titleLength) {
      const std::string title = "The Artist / " + std::string(c.titleLength - 13, 'y');
      cfg["entries"] = QJsonArray{Entry("rock", "0901ac02", QString::fromStdString(title),
                                        {"Song One", std::string(c.titleLength, 'z')})};
      cfg["chunk"] = 1500;
      cfg["delay_ms"] = 1;
      expected = title + "\r\n2\r\nSong One\r\n" + std::string(c.titleLength, 'z');
      log.push_back("quit");
    } else {
      QJsonObject replies;
      replies["read"] = QString::fromStdString(c.reply);
      cfg["replies"] = replies;
      cfg["close"] = QJsonArray{"read"};
    }
    log.push_back("CLOSE");
    TCDDBServerFixture server(cfg);
    Use(server);
    errors.clear();
    const std::string got = cddb->LookupDisc();
    EXPECT_TRUE(got == expected) << got.size() << " bytes: " << got.substr(0, 80);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(cddb->HasRecord());
    EXPECT_EQ(Requests(server), log);
  }
}

TEST_F(CDDBClientTest, SilentServersTimeOut) {
  struct {
    const char* command;
    std::string result;
    std::string error;
  } cases[] = {
      {"greeting", "", "000 The server did not answer in time"},
      {"query", "", "Timeout"},
      {"read", "600 Timeout", ""},  // no report: the state says it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    QJsonObject cfg = OneDisc();
    cfg["silent"] = QJsonArray{c.command};
    TCDDBServerFixture server(cfg);
    Use(server);
    errors.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cddb->LookupDisc(), c.result);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::milliseconds(9000));
    EXPECT_EQ(errors, c.error.empty() ? Lines{} : Lines{c.error});
    EXPECT_FALSE(cddb->HasRecord());
    if (c.error.empty()) {
      EXPECT_NE(std::find(states.begin(), states.end(), c.result), states.end());
    }
  }
}

TEST_F(CDDBClientTest, ADiscThatCannotBeReadIsNotLookedUp) {
  TCDDBServerFixture server(OneDisc());
  Use(server);
  disc.Ready = false;
  EXPECT_EQ(cddb->LookupDisc(), "");
  EXPECT_EQ(errors, Lines{"Device is not ready"});
  disc.Ready = true;
  disc.TocOk = false;
  errors.clear();
  EXPECT_EQ(cddb->LookupDisc(), "");
  EXPECT_EQ(errors, Lines{"Unable to read CD directory"});
  EXPECT_EQ(cddb->DiscID(), "");
  EXPECT_TRUE(Requests(server).empty());

  cddb->SetDiscSource(nullptr);
  EXPECT_THROW(cddb->LookupDisc(), EMMCDDBError);
}

TEST_F(CDDBClientTest, AnUnhandledReportRaisesAndStillSaysQuit) {
  QJsonObject cfg;  // no entries: 202
  TCDDBServerFixture server(cfg);
  Use(server);
  cddb->OnError = nullptr;
  try {
    cddb->LookupDisc();
    ADD_FAILURE() << "no exception";
  } catch (const EMMCDDBError& e) {
    EXPECT_EQ(e.Message(), "202 No exact match");
  }
  EXPECT_FALSE(cddb->Busy());
  // The report closed the connection; nothing is left open.
  const Lines log = Requests(server);
  EXPECT_EQ(log.back(), "CLOSE");

  cddb->SetEmail("");
  EXPECT_THROW(cddb->LookupDisc(), EMMCDDBError);
}

TEST_F(CDDBClientTest, ASecondRequestDuringALookupIsRefused) {
  QJsonObject cfg = OneDisc();
  cfg["delay_ms"] = 20;
  cfg["chunk"] = 40;
  TCDDBServerFixture server(cfg);
  Use(server);
  std::string inner = "not called";
  int innerSites = -1;
  cddb->OnState = [&](TObject*, const std::string& msg) {
    states.push_back(msg);
    if (msg == "Querying database...") {
      inner = cddb->LookupDisc();
      innerSites = cddb->GetSites();
    }
  };
  EXPECT_EQ(cddb->LookupDisc(), "The Artist / The Album\r\n2\r\nSong One\r\nSong Two");
  EXPECT_EQ(inner, "");
  EXPECT_EQ(innerSites, 0);
  EXPECT_EQ(std::count(states.begin(), states.end(), "Busy with another request"), 2);
  const Lines log = Requests(server);
  EXPECT_EQ(std::count(log.begin(), log.end(), "CONNECT"), 1);
}

TEST_F(CDDBClientTest, SitesAndMessageOfTheDay) {
  QJsonObject cfg;
  cfg["sites"] = Array({"cddb.example.org 8880 N037.21 W121.53 Random server",
                        "m.example.net 888 S0.00 E0.00 A mirror"});
  cfg["motd"] = Array({"Welcome to the fixture.", "Have fun."});
  cfg["chunk"] = 9;
  {
    TCDDBServerFixture server(cfg);
    Use(server);
    EXPECT_EQ(cddb->GetSites(), 2);
    EXPECT_EQ(cddb->Sites().GetSite(1).Host, "m.example.net");
    EXPECT_EQ(cddb->Sites().GetSite(1).Port, 888);
    EXPECT_EQ(cddb->Sites().GetSite(1).Description, "A mirror");
    const std::string motd = cddb->GetMotd();
    EXPECT_EQ(motd.rfind("210 ", 0), 0u);
    EXPECT_NE(motd.find("\r\nWelcome to the fixture.\r\nHave fun.\r\n.\r\n"), std::string::npos);
    EXPECT_EQ(Requests(server), (Lines{"CONNECT", kHello, "sites", "quit", "CLOSE", "CONNECT",
                                       kHello, "motd", "quit", "CLOSE"}));
    EXPECT_NE(std::find(states.begin(), states.end(), "Asking for server list..."), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "Asking for \"MOD\"..."), states.end());
  }
  TCDDBServerFixture none{QJsonObject()};
  Use(none);
  EXPECT_EQ(cddb->GetSites(), 0);
  EXPECT_EQ(cddb->Sites().Count(), 0);
  EXPECT_EQ(cddb->GetMotd(), "Error");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CDDBClientTest, SettersCheckTheirValues) {
  struct {
    void (TMMCDDB::*set)(const std::string&);
    const std::string& (TMMCDDB::*get)() const;
    const char* value;
    const char* error;
  } cases[] = {
      {&TMMCDDB::SetHostName, &TMMCDDB::HostName, "my host", "No spaces allowed in HostName"},
      {&TMMCDDB::SetAppName, &TMMCDDB::AppName, "My App", "No spaces allowed in AppName"},
      {&TMMCDDB::SetRevision, &TMMCDDB::Revision, "1 0", "No spaces allowed in Revision"},
      {&TMMCDDB::SetEmail, &TMMCDDB::Email, "a b@c", "No spaces allowed in Email"},
      {&TMMCDDB::SetEmail, &TMMCDDB::Email, "nobody", "Invalid Email address"},
      {&TMMCDDB::SetEmail, &TMMCDDB::Email, "", nullptr},
      {&TMMCDDB::SetHostName, &TMMCDDB::HostName, "host.example", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    errors.clear();
    (cddb->*c.set)(c.value);
    EXPECT_EQ(errors, c.error ? Lines{c.error} : Lines{});
    EXPECT_EQ((cddb->*c.get)(), c.value);  // stored, since the report was handled
  }
  cddb->OnError = nullptr;
  EXPECT_THROW(cddb->SetAppName("x y"), EMMCDDBError);
  EXPECT_EQ(cddb->AppName(), "My App");

  for (auto [in, out] : {std::pair{1000, 5000}, {100000, 65535}, {30000, 30000}, {-1, 5000}}) {
    cddb->SetConnectTimeOut(in);
    EXPECT_EQ(cddb->ConnectTimeOut(), out);
  }
  TMMCDDB fresh;
  EXPECT_EQ(fresh.Port(), 8880);
  EXPECT_EQ(fresh.Revision(), "1.0");
  EXPECT_EQ(fresh.ConnectTimeOut(), 30000);
  EXPECT_FALSE(fresh.UseFirstMatch());
}

TEST_F(CDDBClientTest, ServerControlCharactersNeverReachTheResultOrTheLog) {
  QJsonObject cfg;
  cfg["entries"] = QJsonArray{
      Entry("rock", "0901ac02", "Evil\r[x]\nkey=1 / Caf\u00e9\u0007", {"One\u001b[2J", "T\rwo"})};
  TCDDBServerFixture server(cfg);
  Use(server);
  const std::string result = cddb->LookupDisc();
  EXPECT_EQ(cddb->Artist(), "Evil[x]");
  EXPECT_EQ(cddb->Tracks(), (Lines{"One[2J", "Two"}));
  for (const std::string& s : {result, cddb->DTitle(), cddb->Title()})
    for (char c : s)
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n') << s;
  EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 3);
  for (const std::string& line : received)
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
  EXPECT_NE(std::find(received.begin(), received.end(), "TTITLE1=T\\x0Dwo"), received.end());
}

}  // namespace

namespace {

class TComponentDisc : public TComponent, public TMMCDDBDiscSource {
 public:
  bool IsReady() override { return true; }
  bool ReadTOC(TCDToc& Toc) override {
    Toc = {{150, 1000, 1}};
    return true;
  }
};

TEST(CDDBLinkTest, ASourceComponentIsUnlinkedWhenFreed) {
  TMMCDDB cddb;
  auto* source = new TComponentDisc();
  cddb.SetDiscSource(source);
  EXPECT_EQ(cddb.DiscSource(), source);
  source->Free();
  EXPECT_EQ(cddb.DiscSource(), nullptr);
  EXPECT_THROW(cddb.LookupDisc(), EMMCDDBError);  // "Not connected to CDReader"
}

}  // namespace

namespace {

// ---- Freed while a request runs ----------------------------------------------

TEST_F(CDDBClientTest, FreedFromOneOfItsEventsTheRequestEndsAtOnce) {
  enum TConfig { cfOneDisc, cfTwoMatches, cfNoMatch };
  struct {
    const char* name;
    TConfig config;
    const char* event;
    const char* msg;  // nullptr: the first time the event fires
    bool raises;
  } cases[] = {
      {"state before connecting", cfOneDisc, "state", "Finding Host...", false},
      {"state before the hello", cfOneDisc, "state", "Logging in...", false},
      {"state before the query", cfOneDisc, "state", "Querying database...", false},
      {"state before the read", cfOneDisc, "state", "Retrieving data...", false},
      {"state before quit", cfOneDisc, "state", "Disconnecting...", false},
      {"the connect line sent", cfOneDisc, "send", nullptr, false},
      {"the query sent", cfOneDisc, "send", kQuery, false},
      {"the greeting received", cfOneDisc, "receive", nullptr, false},
      {"a line of the record received", cfOneDisc, "receive", "TTITLE0=Song One", false},
      {"the choice among matches", cfTwoMatches, "select", nullptr, false},
      {"a handled report", cfNoMatch, "error", nullptr, false},
      {"an unhandled report", cfNoMatch, "error", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject cfg;
    if (c.config == cfOneDisc) cfg = OneDisc();
    if (c.config == cfTwoMatches)
      cfg["entries"] = QJsonArray{Entry("rock", "0901ac02", "First / Disc", {"a1"}),
                                  Entry("jazz", "0901ac05", "Second / Disc", {"b1"}, true)};
    cfg["chunk"] = 11;
    TCDDBServerFixture server(cfg);
    Renew();
    Use(server);
    bool freed = false;
    auto freeNow = [&](const std::string& msg) {
      if (freed || (c.msg && msg != c.msg)) return;
      freed = true;
      TMMCDDB* gone = cddb;
      cddb = nullptr;
      gone->Free();
    };
    const std::string event = c.event;
    if (event == "state") cddb->OnState = [&](TObject*, const std::string& m) { freeNow(m); };
    if (event == "send") cddb->OnSendData = [&](TObject*, const std::string& m) { freeNow(m); };
    if (event == "receive")
      cddb->OnReceiveData = [&](TObject*, const std::string& m) { freeNow(m); };
    if (event == "select")
      cddb->OnSelectMatch = [&](TObject*, TMMCDDBMatches&, int& match) {
        freeNow("");
        match = 1;
      };
    if (event == "error")
      cddb->OnError = [&](TObject*, const std::string& m, bool& handled) {
        freeNow(m);
        handled = !c.raises;
      };
    TMMCDDB* client = cddb;
    std::string result = "not returned";
    if (c.raises) {
      EXPECT_THROW(client->LookupDisc(), EMMCDDBError);
    } else {
      result = client->LookupDisc();
    }
    EXPECT_TRUE(freed);
    if (!c.raises) {
      EXPECT_EQ(result, "");
    }
    // Freeing the client closed its connection; nothing more was asked after it.
    const Lines log = Requests(server);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CONNECT"),
              std::count(log.begin(), log.end(), "CLOSE"));
    EXPECT_LE(std::count(log.begin(), log.end(), "CONNECT"), 1);
  }
}

TEST_F(CDDBClientTest, FreedFromTheReportOfASetterNothingIsStored) {
  for (void (TMMCDDB::*set)(const std::string&) : {&TMMCDDB::SetHostName, &TMMCDDB::SetEmail}) {
    Renew();
    cddb->OnError = [this](TObject*, const std::string&, bool& handled) {
      handled = true;
      TMMCDDB* gone = cddb;
      cddb = nullptr;
      gone->Free();
    };
    TMMCDDB* client = cddb;
    (client->*set)("a b");
    EXPECT_EQ(cddb, nullptr);
  }
}

TEST_F(CDDBClientTest, FreedByATimerOrAMessageDuringAWaitTheCallEndsAtOnce) {
  enum TCall { clLookup, clSites, clMotd };
  struct {
    const char* name;
    TCall call;
    const char* silent;  // the command never answered
    const char* state;   // the state after which the client is freed during the next wait
    bool posted;         // a posted message in place of a timer
  } cases[] = {
      {"waiting for the greeting", clLookup, "greeting", "Finding Host...", false},
      {"waiting for the query reply", clLookup, "query", "Querying database...", false},
      {"waiting for the record, by a message", clLookup, "read", "Retrieving data...", true},
      {"waiting for the site list", clSites, "sites", "Asking for server list...", false},
      {"waiting for the message of the day, by a message", clMotd, "motd", "Asking for \"MOD\"...",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject cfg = OneDisc();
    cfg["silent"] = QJsonArray{c.silent};
    cfg["motd"] = Array({"Hello."});
    TCDDBServerFixture server(cfg);
    Renew();
    Use(server);
    bool freed = false;
    auto freeNow = [&] {
      freed = true;
      TMMCDDB* gone = cddb;
      cddb = nullptr;
      gone->Free();
    };
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, freeNow);
    cddb->OnState = [&](TObject*, const std::string& m) {
      if (m != c.state) return;
      if (c.posted)
        TDispatcher::Post(0, freeNow);
      else
        timer.start(100);
    };
    TMMCDDB* client = cddb;
    const auto start = std::chrono::steady_clock::now();
    switch (c.call) {
      case clLookup:
        EXPECT_EQ(client->LookupDisc(), "");
        break;
      case clSites:
        EXPECT_EQ(client->GetSites(), 0);
        break;
      case clMotd:
        EXPECT_EQ(client->GetMotd(), "Error");
        break;
    }
    // Well before the five seconds the wait would last.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(freed);
    const Lines log = Requests(server);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CONNECT"),
              std::count(log.begin(), log.end(), "CLOSE"));
  }
}

}  // namespace
