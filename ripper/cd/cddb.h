// TMMCDDB: names the tracks of a disc by asking a CDDB server (protocol level 1) over
// TCP: greeting, "cddb hello", "cddb query", the choice among inexact matches,
// "cddb read", "sites", "motd" and "quit". Runs on the UI thread; every reply is awaited
// in a local event loop, so other handlers run during a call.
//
// The client may be freed from any handler that runs during a call (its own events, a
// timer, a posted message): the wait in progress ends, and the call returns at once with
// its failure result ("", 0 or "Error"), or raises the report its OnError left
// unhandled.
//
// Server text is UTF-8 or Windows-1252 on the wire and UTF-8 here. Values taken from a
// reply carry no control characters but those of their escapes (a record's \n and \t);
// the lines given to OnReceiveData show them escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/sysutils.h"
#include "ripper/cd/discid.h"

class EMMCDDBError : public Exception {
 public:
  using Exception::Exception;
};

struct TMMCDDBSite {
  std::string Host;
  int32_t Port = 0;
  std::string Description;
};

class TMMCDDBSites {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const TMMCDDBSite& GetSite(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  void Add(TMMCDDBSite Site) { FItems.push_back(std::move(Site)); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TMMCDDBSite> FItems;
};

struct TMMCDDBMatch {
  std::string Category;
  std::string TitleLine;
  std::string Title;
  std::string Artist;
  std::string DiscID;
};

class TMMCDDBMatches {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const TMMCDDBMatch& GetMatch(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  void Add(TMMCDDBMatch Match) { FItems.push_back(std::move(Match)); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TMMCDDBMatch> FItems;
};

// ---- Replies -------------------------------------------------------------------

// Collects the bytes of one reply however they arrive. A reply is complete at the end of
// its first line unless that line's code has 1 as its middle digit; then it is complete
// at a line holding a single ".", or at a "." that the stream ends with (End). Lines end
// at LF, with or without CR before it. Only the whole reply is limited: kMaxReply bytes
// with every line counted with CR LF.
class TCDDBReply {
 public:
  static constexpr size_t kMaxReply = 1 << 20;

  enum TStatus { rsPending, rsComplete, rsTooLarge };

  void Clear();
  // Takes received bytes; returns the status after them. Bytes after a complete reply
  // are not taken.
  TStatus Append(std::string_view Bytes);
  // The server closed the stream: a list whose last line is a "." without its line end
  // is complete. Returns the status after it.
  TStatus End();
  TStatus Status() const { return FStatus; }

  // The complete lines so far, without their line ends (ISO-8859-1 bytes).
  const std::vector<std::string>& Lines() const { return FLines; }
  // The status code of the first line; 0 when it has none.
  int Code() const;
  // The lines joined with CR LF after each.
  std::string Text() const;

 private:
  std::vector<std::string> FLines;
  std::string FPartial;
  size_t FSize = 0;  // the complete lines, each with CR LF
  TStatus FStatus = rsPending;
};

// The status code at the start of a line (three digits, then the end or a blank); 0
// when the line has none.
int CDDBReplyCode(std::string_view Line);

// Server bytes to program text: UTF-8 when they are well-formed UTF-8, else
// Windows-1252 (which reads ISO-8859-1 too), without control characters.
std::string CDDBText(std::string_view Bytes);
// A server line for a log: decoded as CDDBText, with control characters as \xHH.
std::string CDDBLogLine(std::string_view Bytes);
// The escapes of a record value: \n, \t and \\ become a line feed, a tab and a
// backslash; any other backslash stays.
std::string CDDBUnescape(std::string_view Value);

// Splits a disc title line into artist and title at " / ", else "/", else " - "; both
// trimmed. Without a separator both are the whole line.
void CDDBSplitTitle(const std::string& Line, std::string& Artist, std::string& Title);

// The match list of a 211 reply (its first line is the status line).
std::vector<TMMCDDBMatch> CDDBParseMatches(const std::vector<std::string>& Lines);

struct TCDDBRecord {
  std::string Category;
  std::string TitleLine;  // DTITLE, repeated lines joined
  std::string Artist;
  std::string Title;
  std::vector<std::string> Tracks;  // TTITLE0, TTITLE1 ... up to the first gap
};
// A 210 read reply as a disc record; false for any other reply, and for a 210 reply
// without a disc title or a track title that holds some text.
bool CDDBParseRecord(const std::vector<std::string>& Lines, TCDDBRecord& Record);

// The site list of a 210 sites reply at level 1: host port latitude longitude description.
std::vector<TMMCDDBSite> CDDBParseSites(const std::vector<std::string>& Lines);

// "title line CR LF count {CR LF title}".
std::string CDDBResultText(const TCDDBRecord& Record);

// ---- The client ----------------------------------------------------------------

// What the client needs of the CD reader: whether a disc is ready and a fresh table of
// contents.
class TMMCDDBDiscSource {
 public:
  virtual ~TMMCDDBDiscSource() = default;
  virtual bool IsReady() = 0;
  virtual bool ReadTOC(TCDToc& Toc) = 0;
};

using TMMCDDBErrorEvent =
    std::function<void(TObject* Sender, const std::string& Msg, bool& Handled)>;
using TMMCDDBSendData = std::function<void(TObject* Sender, const std::string& Msg)>;
using TMMCDDBReceivedData = std::function<void(TObject* Sender, const std::string& Msg)>;
using TMMCDDBState = std::function<void(TObject* Sender, const std::string& Msg)>;
using TMMCDDBSelectMatch =
    std::function<void(TObject* Sender, TMMCDDBMatches& Matches, int& Match)>;

class QEventLoop;
class TMMCDDBConnection;
class TMMCDReader;

class TMMCDDB : public TComponent {
 public:
  static constexpr const char* kDefaultServer = "gnudb.gnudb.org";
  static constexpr int32_t kDefaultPort = 8880;

  explicit TMMCDDB(TComponent* AOwner = nullptr);
  ~TMMCDDB() override;

  // The reader whose disc is named; unlinked when the reader is freed.
  TMMCDReader* CDReader() const { return FReader; }
  void SetCDReader(TMMCDReader* Reader);
  // Any other source of the disc. A source that is a component is unlinked when it is
  // freed. Setting one unlinks the reader.
  TMMCDDBDiscSource* DiscSource() const { return FCDReader; }
  void SetDiscSource(TMMCDDBDiscSource* Source);

  const std::string& Server() const { return FServer; }
  void SetServer(std::string Value) { FServer = std::move(Value); }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  const std::string& HostName() const { return FHostName; }
  void SetHostName(const std::string& Value);
  const std::string& AppName() const { return FAppName; }
  void SetAppName(const std::string& Value);
  const std::string& Email() const { return FEmail; }
  void SetEmail(const std::string& Value);
  const std::string& Revision() const { return FRevision; }
  void SetRevision(const std::string& Value);
  bool UseFirstMatch() const { return FUseFirstMatch; }
  void SetUseFirstMatch(bool Value) { FUseFirstMatch = Value; }
  int32_t ConnectTimeOut() const { return FConnectTimeOut; }
  void SetConnectTimeOut(int32_t Value);

  TMMCDDBErrorEvent OnError;
  TMMCDDBSendData OnSendData;
  TMMCDDBReceivedData OnReceiveData;
  TMMCDDBSelectMatch OnSelectMatch;
  TMMCDDBState OnState;

  // The disc record in the result form, a status text, or the empty text.
  std::string LookupDisc();
  // The number of sites received into Sites(); 0 on any failure.
  int GetSites();
  // The server's 210 reply to "motd", else "Error".
  std::string GetMotd();

  // True while one of the three calls above runs; another one is then refused.
  bool Busy() const { return FBusy; }

  // The result of the last lookup.
  bool HasRecord() const { return FHasRecord; }
  const std::string& Category() const { return FCategory; }
  const std::string& DTitle() const { return FDTitle; }
  const std::string& Artist() const { return FArtist; }
  const std::string& Title() const { return FTitle; }
  const std::vector<std::string>& Tracks() const { return FTracks; }
  const TMMCDDBSites& Sites() const { return FSites; }
  const TMMCDDBMatches& Matches() const { return FMatches; }
  const std::string& DiscID() const { return FDiscID; }
  // The server's reply to the last command of the last call (greeting included, the
  // farewell not), as log lines each ending in CR LF; kept when the call failed. A
  // reply that turns a command down also reaches OnState as its first line.
  const std::string& LastReply() const { return FLastReply; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Destroy() override;

 private:
  friend class TMMCDDBConnection;
  enum TWaitResult { wrReply, wrTimeout, wrClosed, wrTooLarge };

  // Fires OnError, closes the socket and raises unless handled. False when a handler
  // freed the client (an unhandled report still raises).
  bool Report(std::string Msg);
  // Report for a running call: ends it when the client was freed.
  void Error(const std::string& Msg);
  void State(const std::string& Msg);
  void SendData(const std::string& Msg);
  void ReceiveData(const std::vector<std::string>& Lines);

  bool Connect();
  // Why the last Connect failed: no connection, or a connection the server never greeted.
  std::string ConnectFailure() const;
  // -1 timed out, 0 not sent or the connection failed, 1 replied (Reply()).
  int SendCommand(const std::string& Command);
  TWaitResult Wait(int Ms = 0);  // 0: ConnectTimeOut
  bool ComputeDiscID();
  bool Login();
  std::string Query();
  std::string ReadEntry(const std::string& Category, const std::string& DiscID);
  void Disconnect();
  void ReportLostReply();
  // Takes the reply just received as the last reply.
  void KeepReply();
  // Gives the first line of a reply that turned a command down to OnState.
  void Refused();
  void ClearResult();
  std::string DoLookupDisc();
  int DoGetSites();
  std::string DoGetMotd();
  // Marks the client freed and ends a wait in progress. Safe to call twice.
  void EndRequests();
  // Disconnect while a failure is being raised; a handler freeing the client meanwhile
  // leaves that failure to go on.
  void DisconnectAfterFailure();

  TMMCDDBDiscSource* FCDReader = nullptr;
  TMMCDReader* FReader = nullptr;
  std::unique_ptr<TMMCDDBDiscSource> FReaderSource;
  std::string FServer = kDefaultServer;
  int32_t FPort = kDefaultPort;
  std::string FHostName, FAppName, FEmail, FRevision = "1.0";
  bool FUseFirstMatch = false;
  int32_t FConnectTimeOut = 30000;

  QEventLoop* FWaitLoop = nullptr;
  std::unique_ptr<TMMCDDBConnection> FConnection;
  TCDDBReply FReply;
  TWaitResult FLastWait = wrReply;
  bool FTimedOutConnected = false;  // the last wait timed out over an open connection
  bool FNoGreeting = false;         // the last Connect got no greeting in time
  std::string FLastReply;
  bool FBusy = false;

  std::string FDiscID;
  TCDDBDiscInfo FDisc;
  std::string FQueryCategory, FQueryDiscID, FQueryTitleLine;

  bool FHasRecord = false;
  std::string FCategory, FDTitle, FArtist, FTitle;
  std::vector<std::string> FTracks;
  TMMCDDBSites FSites;
  TMMCDDBMatches FMatches;
};
