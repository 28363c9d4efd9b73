#include "ripper/cd/cddb.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/cd/cdreader.h"

namespace {

constexpr int kMaxTracks = 99;

bool IsControl(unsigned char c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// C0, DEL and C1: no text, whichever encoding brought them.
bool IsControlPoint(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The code point of the well-formed UTF-8 sequence at Text[i] and its length; 0 when
// there is none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
size_t Utf8Sequence(std::string_view Text, size_t i, char32_t& C) {
  const auto b = static_cast<unsigned char>(Text[i]);
  size_t n;
  if (b < 0x80) {
    C = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    C = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    C = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    C = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > Text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(Text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    C = (C << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (C < kMin[n] || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return 0;
  return n;
}

bool IsUtf8(std::string_view Text) {
  char32_t c;
  for (size_t i = 0; i < Text.size();) {
    const size_t n = Utf8Sequence(Text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Calls Visit with each character of server bytes, as UTF-8 and as a code point: the
// bytes are UTF-8 when they are well-formed UTF-8 (a server at any level may send it),
// else Windows-1252, which also reads ISO-8859-1 text.
template <typename F>
void ForEachCharacter(std::string_view Bytes, F Visit) {
  const std::string converted = IsUtf8(Bytes) ? std::string() : Cp1252ToUtf8(Bytes);
  const std::string_view text = IsUtf8(Bytes) ? Bytes : std::string_view(converted);
  char32_t c;
  for (size_t i = 0; i < text.size();) {
    const size_t n = std::max<size_t>(Utf8Sequence(text, i, c), 1);
    Visit(text.substr(i, n), c);
    i += n;
  }
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The next blank-separated word of Rest, which moves past it and the blanks after it.
std::string_view NextWord(std::string_view& Rest) {
  size_t b = Rest.find_first_not_of(' ');
  if (b == std::string_view::npos) {
    Rest = {};
    return {};
  }
  Rest.remove_prefix(b);
  size_t e = Rest.find(' ');
  std::string_view word = Rest.substr(0, e);
  Rest = e == std::string_view::npos ? std::string_view() : Rest.substr(e + 1);
  return word;
}

bool IsTerminator(const std::string& Line) { return Line == "."; }

// The value of every line that begins with Key, from line Cursor on, joined in order; the
// cursor moves past the last such line. False when there is none.
bool Lookup(const std::vector<std::string>& Lines, size_t& Cursor, std::string_view Key,
            std::string& Value) {
  bool found = false;
  size_t last = Cursor;
  for (size_t i = Cursor; i < Lines.size() && !IsTerminator(Lines[i]); ++i) {
    if (Lines[i].compare(0, Key.size(), Key) != 0) continue;
    Value.append(Lines[i], Key.size());
    found = true;
    last = i;
  }
  if (found) Cursor = last + 1;
  return found;
}

// Program text to the bytes of a command: ISO-8859-1 without control characters.
std::string CommandText(const std::string& Utf8) {
  std::string out;
  for (char c : Utf8ToLatin1(Utf8))
    if (!IsControl(static_cast<unsigned char>(c))) out += c;
  return out;
}

}  // namespace

// ---- Replies -------------------------------------------------------------------

int CDDBReplyCode(std::string_view Line) {
  if (Line.size() < 3) return 0;
  for (int i = 0; i < 3; ++i)
    if (Line[i] < '0' || Line[i] > '9') return 0;
  if (Line.size() > 3 && Line[3] >= '0' && Line[3] <= '9') return 0;
  return (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
}

void TCDDBReply::Clear() {
  FLines.clear();
  FPartial.clear();
  FSize = 0;
  FStatus = rsPending;
}

TCDDBReply::TStatus TCDDBReply::Append(std::string_view Bytes) {
  while (FStatus == rsPending && !Bytes.empty()) {
    const size_t lf = Bytes.find('\n');
    const std::string_view piece = Bytes.substr(0, lf);
    // The line so far without a CR at its end, which may be part of its line end: the
    // count then does not depend on where the bytes were split.
    size_t line = FPartial.size() + piece.size();
    if (line > 0 && (piece.empty() ? FPartial.back() : piece.back()) == '\r') --line;
    if (FSize + line + 2 > kMaxReply) {
      FStatus = rsTooLarge;
      break;
    }
    FPartial.append(piece);
    if (lf == std::string_view::npos) break;
    Bytes.remove_prefix(lf + 1);
    if (!FPartial.empty() && FPartial.back() == '\r') FPartial.pop_back();
    FSize += FPartial.size() + 2;
    FLines.push_back(std::move(FPartial));
    FPartial.clear();
    const int code = Code();
    const bool list = code != 0 && (code / 10) % 10 == 1;
    if (!list || (FLines.size() > 1 && IsTerminator(FLines.back()))) FStatus = rsComplete;
  }
  return FStatus;
}

TCDDBReply::TStatus TCDDBReply::End() {
  if (FStatus != rsPending || FLines.empty()) return FStatus;
  if (FPartial == "." || FPartial == ".\r") {
    FSize += 3;
    FLines.emplace_back(".");
    FPartial.clear();
    FStatus = rsComplete;
  }
  return FStatus;
}

int TCDDBReply::Code() const { return FLines.empty() ? 0 : CDDBReplyCode(FLines.front()); }

std::string TCDDBReply::Text() const {
  std::string text;
  for (const std::string& line : FLines) text += line + "\r\n";
  return text;
}

std::string CDDBText(std::string_view Bytes) {
  std::string out;
  ForEachCharacter(Bytes, [&](std::string_view Utf8, char32_t C) {
    if (!IsControlPoint(C)) out.append(Utf8);
  });
  return out;
}

std::string CDDBLogLine(std::string_view Bytes) {
  std::string out;
  ForEachCharacter(Bytes, [&](std::string_view Utf8, char32_t C) {
    if (IsControlPoint(C))
      out += Format("\\x%02X", static_cast<unsigned>(C));
    else
      out.append(Utf8);
  });
  return out;
}

std::string CDDBUnescape(std::string_view Value) {
  std::string out;
  for (size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] == '\\' && i + 1 < Value.size()) {
      const char next = Value[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
    }
    out += Value[i];
  }
  return out;
}

void CDDBSplitTitle(const std::string& Line, std::string& Artist, std::string& Title) {
  for (std::string_view sep : {" / ", "/", " - "}) {
    const size_t at = Line.find(sep);
    if (at == std::string::npos) continue;
    Artist = Trim(std::string_view(Line).substr(0, at));
    Title = Trim(std::string_view(Line).substr(at + sep.size()));
    return;
  }
  Artist = Line;
  Title = Line;
}

std::vector<TMMCDDBMatch> CDDBParseMatches(const std::vector<std::string>& Lines) {
  std::vector<TMMCDDBMatch> matches;
  for (size_t i = 1; i < Lines.size() && !IsTerminator(Lines[i]); ++i) {
    std::string_view rest = Lines[i];
    const std::string_view category = NextWord(rest);
    const std::string_view id = NextWord(rest);
    if (category.empty() || id.empty()) continue;
    TMMCDDBMatch m;
    m.Category = CDDBText(category);
    m.DiscID = CDDBText(id);
    m.TitleLine = CDDBText(rest);
    CDDBSplitTitle(m.TitleLine, m.Artist, m.Title);
    matches.push_back(std::move(m));
  }
  return matches;
}

bool CDDBParseRecord(const std::vector<std::string>& Lines, TCDDBRecord& Record) {
  Record = TCDDBRecord();
  if (Lines.empty() || CDDBReplyCode(Lines[0]) != 210) return false;
  TCDDBRecord r;
  std::string_view head = std::string_view(Lines[0]).substr(3);
  r.Category = CDDBText(NextWord(head));
  size_t cursor = 1;
  std::string value;
  Lookup(Lines, cursor, "# Revision:", value);
  value.clear();
  // Values are joined as bytes, so that a character split over two lines stays whole,
  // then decoded, then their escapes translated.
  Lookup(Lines, cursor, "DTITLE=", value);
  r.TitleLine = CDDBUnescape(CDDBText(value));
  CDDBSplitTitle(r.TitleLine, r.Artist, r.Title);
  for (int k = 0; k < kMaxTracks; ++k) {
    value.clear();
    if (!Lookup(Lines, cursor, "TTITLE" + std::to_string(k) + "=", value)) break;
    r.Tracks.push_back(CDDBUnescape(CDDBText(value)));
  }
  // A reply without a title of any kind, or with empty ones only, holds no record.
  bool named = !r.TitleLine.empty();
  for (const std::string& t : r.Tracks) named = named || !t.empty();
  if (!named) return false;
  Record = std::move(r);
  return true;
}

std::vector<TMMCDDBSite> CDDBParseSites(const std::vector<std::string>& Lines) {
  std::vector<TMMCDDBSite> sites;
  if (Lines.empty() || CDDBReplyCode(Lines[0]) != 210) return sites;
  for (size_t i = 1; i < Lines.size() && !IsTerminator(Lines[i]); ++i) {
    std::string_view rest = Lines[i];
    const std::string_view host = NextWord(rest);
    if (host.empty()) continue;
    TMMCDDBSite site;
    site.Host = CDDBText(host);
    const std::string_view port = NextWord(rest);
    int32_t p = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || p > 100000) {
        p = 0;
        break;
      }
      p = p * 10 + (c - '0');
    }
    site.Port = p > 65535 ? 0 : p;
    NextWord(rest);  // latitude
    NextWord(rest);  // longitude
    site.Description = Trim(CDDBText(rest));
    sites.push_back(std::move(site));
  }
  return sites;
}

std::string CDDBResultText(const TCDDBRecord& Record) {
  std::string text = Record.TitleLine + "\r\n" + std::to_string(Record.Tracks.size());
  for (const std::string& t : Record.Tracks) text += "\r\n" + t;
  return text;
}

// ---- The client ----------------------------------------------------------------

class TMMCDDBConnection {
 public:
  QTcpSocket Socket;
};

namespace {

// Thrown when a handler freed the client; the public call catches it and returns.
struct TClientFreed {};

void CheckAlive(const TComponentGuard& Alive) {
  if (!Alive) throw TClientFreed();
}

// Marks the client busy for the time of one call, unless it was freed meanwhile.
class TBusyGuard {
 public:
  TBusyGuard(bool& Busy, TComponentGuard Alive) : FBusy(Busy), FAlive(std::move(Alive)) {
    FBusy = true;
  }
  ~TBusyGuard() {
    if (FAlive) FBusy = false;
  }
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;

 private:
  bool& FBusy;
  TComponentGuard FAlive;
};

// Sets the loop a wait runs in for its time.
class TWaitLoopGuard {
 public:
  TWaitLoopGuard(QEventLoop*& Slot, QEventLoop* Loop, TComponentGuard Alive)
      : FSlot(Slot), FPrevious(Slot), FAlive(std::move(Alive)) {
    FSlot = Loop;
  }
  ~TWaitLoopGuard() {
    if (FAlive) FSlot = FPrevious;
  }
  TWaitLoopGuard(const TWaitLoopGuard&) = delete;
  TWaitLoopGuard& operator=(const TWaitLoopGuard&) = delete;

 private:
  QEventLoop*& FSlot;
  QEventLoop* FPrevious;
  TComponentGuard FAlive;
};

// The reader's drive and table of contents as the client's disc.
class TReaderSource : public TMMCDDBDiscSource {
 public:
  explicit TReaderSource(TMMCDReader* Reader) : FReader(Reader) {}
  bool IsReady() override { return FReader->IsReady(); }
  bool ReadTOC(TCDToc& Toc) override { return CDReaderToc(*FReader, Toc); }

 private:
  TMMCDReader* FReader;
};

constexpr const char* kBusyState = "Busy with another request";
constexpr const char* kNoRecord = "No disc record in the server's reply";
constexpr int32_t kQuitWait = 2000;

}  // namespace

TMMCDDB::TMMCDDB(TComponent* AOwner) : TComponent(AOwner) {}

TMMCDDB::~TMMCDDB() { EndRequests(); }

void TMMCDDB::EndRequests() {
  if (FWaitLoop) FWaitLoop->quit();
  FWaitLoop = nullptr;
  if (FConnection) FConnection->Socket.abort();
}

void TMMCDDB::Destroy() {
  EndRequests();
  SetDiscSource(nullptr);
  TComponent::Destroy();
}

void TMMCDDB::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (FReader && static_cast<TComponent*>(FReader) == AComponent) {
    FReader = nullptr;
    FReaderSource.reset();
    FCDReader = nullptr;
  } else if (FCDReader && dynamic_cast<TComponent*>(FCDReader) == AComponent) {
    FCDReader = nullptr;
  }
}

void TMMCDDB::SetCDReader(TMMCDReader* Reader) {
  if (Reader == FReader) return;
  SetDiscSource(nullptr);
  FReader = Reader;
  if (!Reader) return;
  FReaderSource = std::make_unique<TReaderSource>(Reader);
  FCDReader = FReaderSource.get();
  FreeNotification(Reader);
}

void TMMCDDB::SetDiscSource(TMMCDDBDiscSource* Source) {
  if (Source == FCDReader && !FReader) return;
  if (FReader) {
    RemoveFreeNotification(FReader);
    FReader = nullptr;
    FReaderSource.reset();
    FCDReader = nullptr;
  }
  if (auto* old = dynamic_cast<TComponent*>(FCDReader)) RemoveFreeNotification(old);
  FCDReader = Source;
  if (auto* now = dynamic_cast<TComponent*>(FCDReader)) FreeNotification(now);
}

void TMMCDDB::SetHostName(const std::string& Value) {
  if (Value.find(' ') != std::string::npos && !Report("No spaces allowed in HostName")) return;
  FHostName = Value;
}

void TMMCDDB::SetAppName(const std::string& Value) {
  if (Value.find(' ') != std::string::npos && !Report("No spaces allowed in AppName")) return;
  FAppName = Value;
}

void TMMCDDB::SetRevision(const std::string& Value) {
  if (Value.find(' ') != std::string::npos && !Report("No spaces allowed in Revision")) return;
  FRevision = Value;
}

void TMMCDDB::SetEmail(const std::string& Value) {
  if (Value.find(' ') != std::string::npos && !Report("No spaces allowed in Email")) return;
  if (!Value.empty() && Value.find('@') == std::string::npos && !Report("Invalid Email address"))
    return;
  FEmail = Value;
}

void TMMCDDB::SetConnectTimeOut(int32_t Value) {
  FConnectTimeOut = std::clamp<int32_t>(Value, 5000, 65535);
}

// Every handler is called through a copy of it, so that freeing the client inside it
// leaves the running handler whole; a guard taken before tells whether the client is
// still there afterwards.

bool TMMCDDB::Report(std::string Msg) {
  const TComponentGuard alive(this);
  bool handled = false;
  if (OnError) {
    const TMMCDDBErrorEvent handler = OnError;
    handler(this, Msg, handled);
  }
  if (alive && FConnection) FConnection->Socket.abort();
  if (!handled) throw EMMCDDBError(Msg);
  return static_cast<bool>(alive);
}

void TMMCDDB::Error(const std::string& Msg) {
  if (!Report(Msg)) throw TClientFreed();
}

void TMMCDDB::State(const std::string& Msg) {
  if (!OnState) return;
  const TComponentGuard alive(this);
  const TMMCDDBState handler = OnState;
  handler(this, Msg);
  CheckAlive(alive);
}

void TMMCDDB::SendData(const std::string& Msg) {
  if (!OnSendData) return;
  const TComponentGuard alive(this);
  const TMMCDDBSendData handler = OnSendData;
  const size_t crlf = Msg.find("\r\n");
  handler(this, crlf == std::string::npos ? Msg : Msg.substr(0, crlf));
  CheckAlive(alive);
}

void TMMCDDB::ReceiveData(const std::vector<std::string>& Lines) {
  if (!OnReceiveData) return;
  const TComponentGuard alive(this);
  const TMMCDDBReceivedData handler = OnReceiveData;
  for (size_t i = 0; i < Lines.size(); ++i) {
    handler(this, CDDBLogLine(Lines[i]));
    CheckAlive(alive);
  }
}

TMMCDDB::TWaitResult TMMCDDB::Wait(int Ms) {
  const TComponentGuard alive(this);
  QTcpSocket& socket = FConnection->Socket;
  QEventLoop loop;
  QObject context;
  QTimer timer;
  bool done = false;
  TWaitResult result = wrReply;
  auto finish = [&](TWaitResult r) {
    if (done) return;
    done = true;
    result = r;
    loop.quit();
  };
  auto take = [&] {
    if (done || !alive) return;
    const QByteArray bytes = socket.readAll();
    if (bytes.isEmpty()) return;
    switch (FReply.Append(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
      case TCDDBReply::rsComplete:
        finish(wrReply);
        break;
      case TCDDBReply::rsTooLarge:
        finish(wrTooLarge);
        break;
      case TCDDBReply::rsPending:
        break;
    }
  };
  // The stream ended: what it held may still complete the reply.
  auto closed = [&] {
    take();
    if (done) return;
    finish(alive && FReply.End() == TCDDBReply::rsComplete ? wrReply : wrClosed);
  };
  QObject::connect(&socket, &QTcpSocket::readyRead, &context, take);
  QObject::connect(&socket, &QTcpSocket::disconnected, &context, closed);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &context,
                   [&](QAbstractSocket::SocketError) { closed(); });
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &context, [&] { finish(wrTimeout); });
  if (auto* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, &context, [&] { finish(wrClosed); });

  take();
  if (!done && socket.state() == QAbstractSocket::UnconnectedState) closed();
  if (!done) {
    timer.start(Ms > 0 ? Ms : FConnectTimeOut);
    {
      TWaitLoopGuard current(FWaitLoop, &loop, alive);
      loop.exec();
    }
    CheckAlive(alive);             // freed by a handler the loop ran: the socket is gone
    if (!done) result = wrClosed;  // the application is quitting every event loop
  }
  timer.stop();
  FTimedOutConnected = result == wrTimeout && socket.state() == QAbstractSocket::ConnectedState;
  if (result != wrReply) socket.abort();
  ReceiveData(FReply.Lines());
  FLastWait = result;
  return result;
}

std::string TMMCDDB::ConnectFailure() const {
  return FNoGreeting ? "000 The server did not answer in time" : "000 Failure to Connect";
}

bool TMMCDDB::Connect() {
  FNoGreeting = false;
  if (!FConnection) FConnection = std::make_unique<TMMCDDBConnection>();
  QTcpSocket& socket = FConnection->Socket;
  if (socket.state() != QAbstractSocket::UnconnectedState) {
    SendData("Socket was already open");
    return true;
  }
  State("Finding Host...");
  if (FServer.empty()) FServer = kDefaultServer;
  if (FPort == 0) FPort = kDefaultPort;
  if (FPort < 0 || FPort > 65535) return false;
  FReply.Clear();
  socket.connectToHost(QString::fromStdString(FServer), static_cast<quint16>(FPort));
  SendData(Format("Connecting to: %s Port: %d\r\n", FServer.c_str(), FPort));
  const TWaitResult waited = Wait();
  KeepReply();
  FNoGreeting = waited == wrTimeout && FTimedOutConnected;
  if (waited != wrReply) return false;
  const int code = FReply.Code();
  if (code == 200 || code == 201) return true;
  Refused();  // the server's reason for turning the connection away
  socket.abort();
  return false;
}

int TMMCDDB::SendCommand(const std::string& Command) {
  FLastWait = wrReply;
  if (!FConnection || FConnection->Socket.state() != QAbstractSocket::ConnectedState) {
    if (!Connect()) return 0;
  }
  if (Command.empty() || FConnection->Socket.state() != QAbstractSocket::ConnectedState) return 0;
  FConnection->Socket.readAll();  // nothing the server sent unasked counts as the reply
  FReply.Clear();
  SendData(Command);
  FConnection->Socket.write(Command.data(), static_cast<qint64>(Command.size()));
  const TWaitResult waited = Wait();
  KeepReply();
  switch (waited) {
    case wrReply:
      return 1;
    case wrTimeout:
      return -1;
    default:
      return 0;
  }
}

void TMMCDDB::KeepReply() {
  FLastReply.clear();
  for (const std::string& line : FReply.Lines()) FLastReply += CDDBLogLine(line) + "\r\n";
}

void TMMCDDB::Refused() {
  if (!FReply.Lines().empty()) State(CDDBLogLine(FReply.Lines().front()));
}

void TMMCDDB::ReportLostReply() {
  const TWaitResult lost = FLastWait;
  FLastWait = wrReply;
  if (lost == wrClosed) Error("Connection closed by the server");
  if (lost == wrTooLarge) Error("Reply too large");
}

bool TMMCDDB::ComputeDiscID() {
  if (!FCDReader) throw EMMCDDBError("Not connected to CDReader");
  FDiscID.clear();
  FDisc = TCDDBDiscInfo();
  const TComponentGuard alive(this);
  const bool ready = FCDReader->IsReady();
  CheckAlive(alive);
  if (!ready) {
    Error("Device is not ready");
    return false;
  }
  TCDToc toc;
  const bool read = FCDReader->ReadTOC(toc);
  CheckAlive(alive);
  if (!read || toc.empty()) {
    Error("Unable to read CD directory");
    return false;
  }
  FDisc = CDDBDiscInfo(toc);
  FDiscID = FDisc.DiscIDText;
  return true;
}

bool TMMCDDB::Login() {
  if (FEmail.empty()) throw EMMCDDBError("Need an email address");
  const size_t at = FEmail.find('@');
  if (at == std::string::npos) throw EMMCDDBError("Invalid email address");
  State("Logging in...");
  if (FHostName.empty()) FHostName = FEmail.substr(at + 1);
  const std::string hello = "cddb hello " + CommandText(FEmail) + " " + CommandText(FHostName) +
                            " " + CommandText(FAppName) + " " + CommandText(FRevision) + "\r\n";
  if (SendCommand(hello) != 1) return false;
  const int code = FReply.Code();
  if (code == 200 || code == 402) return true;
  Refused();
  return false;
}

std::string TMMCDDB::Query() {
  std::string command;
  if (FCDReader && !FDiscID.empty()) command = CDDBQueryCommand(FDisc);
  State("Querying database...");
  switch (SendCommand(command)) {
    case -1:
      return "600 Timeout";
    case 1:
      return FReply.Text();
    default:
      return "";
  }
}

std::string TMMCDDB::ReadEntry(const std::string& Category, const std::string& DiscID) {
  if (Category.empty() && DiscID.empty()) return "";
  State("Retrieving data...");
  switch (SendCommand("cddb read " + CommandText(Category) + " " + CommandText(DiscID) + "\r\n")) {
    case -1:
      State("600 Timeout");
      return "600 Timeout";
    case 1:
      break;
    default:
      ReportLostReply();
      return "";
  }
  TCDDBRecord record;
  if (!CDDBParseRecord(FReply.Lines(), record)) {
    // A refusal, or a 210 reply that holds no titles: no record either way.
    const std::string status =
        FReply.Code() == 210 ? std::string(kNoRecord) : CDDBText(FReply.Lines().front());
    Error(status);
    return status;
  }
  FHasRecord = true;
  FCategory = record.Category;
  FDTitle = record.TitleLine;
  FArtist = record.Artist;
  FTitle = record.Title;
  FTracks = record.Tracks;
  return CDDBResultText(record);
}

void TMMCDDB::Disconnect() {
  if (!FConnection || FConnection->Socket.state() != QAbstractSocket::ConnectedState) return;
  State("Disconnecting...");
  const std::string quit = "quit\r\n";
  SendData(quit);
  QTcpSocket& socket = FConnection->Socket;
  socket.write(quit.data(), static_cast<qint64>(quit.size()));
  FReply.Clear();
  Wait(std::min<int32_t>(FConnectTimeOut, kQuitWait));  // the farewell, or the server closing
  FReply.Clear();
  FLastWait = wrReply;
  socket.abort();
}

void TMMCDDB::DisconnectAfterFailure() {
  try {
    Disconnect();
  } catch (const TClientFreed&) {
    // freed meanwhile: the failure goes on
  }
}

void TMMCDDB::ClearResult() {
  FLastReply.clear();
  FHasRecord = false;
  FTracks.clear();
  FMatches.Clear();
  FDTitle.clear();
  FArtist.clear();
  FTitle.clear();
  FCategory.clear();
  FQueryCategory.clear();
  FQueryDiscID.clear();
  FQueryTitleLine.clear();
}

std::string TMMCDDB::LookupDisc() {
  ASSERT_UI_THREAD();
  try {
    return DoLookupDisc();
  } catch (const TClientFreed&) {
    return "";
  }
}

std::string TMMCDDB::DoLookupDisc() {
  if (FBusy) {
    State(kBusyState);
    return "";
  }
  const TComponentGuard alive(this);
  TBusyGuard busy(FBusy, alive);
  ClearResult();
  if (!ComputeDiscID()) return "";
  if (!Connect()) {
    Error(ConnectFailure());
    return "";
  }
  std::string result;
  try {
    if (!Login()) {
      result = "431 Handshake not successful, closing connection";
      Error(result);
    } else {
      const std::string reply = Query();
      switch (CDDBReplyCode(reply)) {
        case 200: {
          std::string_view rest = std::string_view(FReply.Lines().front()).substr(3);
          FQueryCategory = CDDBText(NextWord(rest));
          FQueryDiscID = CDDBText(NextWord(rest));
          FQueryTitleLine = CDDBText(rest);
          result = ReadEntry(FQueryCategory, FQueryDiscID);
          break;
        }
        case 211: {
          for (TMMCDDBMatch& m : CDDBParseMatches(FReply.Lines())) FMatches.Add(std::move(m));
          if (FMatches.Count() == 0) {
            result = "202 No exact match";
            break;
          }
          int match = 0;
          if (!FUseFirstMatch && OnSelectMatch) {
            match = -1;
            const TMMCDDBSelectMatch handler = OnSelectMatch;
            handler(this, FMatches, match);
            CheckAlive(alive);
          }
          if (match < 0 || match >= FMatches.Count()) break;
          const TMMCDDBMatch chosen = FMatches.GetMatch(match);
          FQueryCategory = chosen.Category;
          FQueryDiscID = chosen.DiscID;
          FQueryTitleLine = chosen.TitleLine;
          result = ReadEntry(FQueryCategory, FQueryDiscID);
          FMatches.Clear();
          break;
        }
        case 202:
          result = "202 No exact match";
          Error(result);
          break;
        case 403:
          result = "403 Database entry Is corrupt";
          Error(result);
          break;
        case 409:
          result = "409 No handshake";
          Error(result);
          break;
        case 600:
          Error("Timeout");
          break;
        default:
          ReportLostReply();
          Refused();  // 401, 402, 500, 530 ...: no report, but the reason is logged
          break;
      }
    }
  } catch (...) {
    if (alive) DisconnectAfterFailure();
    throw;
  }
  Disconnect();
  return result;
}

int TMMCDDB::GetSites() {
  ASSERT_UI_THREAD();
  try {
    return DoGetSites();
  } catch (const TClientFreed&) {
    return 0;
  }
}

int TMMCDDB::DoGetSites() {
  if (FBusy) {
    State(kBusyState);
    return 0;
  }
  const TComponentGuard alive(this);
  TBusyGuard busy(FBusy, alive);
  FSites.Clear();
  FLastReply.clear();
  if (!Connect()) {
    Error(ConnectFailure());
    return 0;
  }
  int count = 0;
  try {
    if (!Login()) {
      Error("431 Handshake not successful, closing connection");
    } else {
      State("Asking for server list...");
      std::string text;
      switch (SendCommand("sites\r\n")) {
        case -1:
          text = "600 Timeout";
          break;
        case 1:
          switch (FReply.Code()) {
            case 210:
              for (TMMCDDBSite& s : CDDBParseSites(FReply.Lines())) FSites.Add(std::move(s));
              text = "210 Ok, site information follows.";
              break;
            case 401:
              text = "401 No site information available.";
              break;
            default:
              text = FReply.Text();
              Refused();
              break;
          }
          break;
        default:
          ReportLostReply();
          break;
      }
      if (text.compare(0, 3, "210") == 0) count = FSites.Count();
    }
  } catch (...) {
    if (alive) DisconnectAfterFailure();
    throw;
  }
  Disconnect();
  return count;
}

std::string TMMCDDB::GetMotd() {
  ASSERT_UI_THREAD();
  try {
    return DoGetMotd();
  } catch (const TClientFreed&) {
    return "Error";
  }
}

std::string TMMCDDB::DoGetMotd() {
  if (FBusy) {
    State(kBusyState);
    return "Error";
  }
  const TComponentGuard alive(this);
  TBusyGuard busy(FBusy, alive);
  FLastReply.clear();
  if (!Connect()) {
    Error(ConnectFailure());
    return "Error";
  }
  std::string result = "Error";
  try {
    if (!Login()) {
      Error("431 Handshake not successful, closing connection");
    } else {
      State("Asking for \"MOD\"...");
      const int sent = SendCommand("motd\r\n");
      if (sent == 1 && FReply.Code() == 210) {
        result.clear();
        for (const std::string& line : FReply.Lines()) result += CDDBText(line) + "\r\n";
      } else if (sent == 1) {
        Refused();
      } else if (sent == 0) {
        ReportLostReply();
      }
    }
  } catch (...) {
    if (alive) DisconnectAfterFailure();
    throw;
  }
  Disconnect();
  return result;
}
