// CDDB replies: any bytes, in any pieces, assemble to the same reply, before and after
// the end of the stream, and the parsers give values without control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ripper/cd/cddb.h"

namespace {

// No control character: C0 and DEL as bytes, C1 as UTF-8 (C2 80 .. C2 9F). A record
// value may hold the line feed and tab of its escapes.
void Clean(const std::string& s, bool Escapes = false) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (Escapes && (u == '\n' || u == '\t')) continue;
    if (u < 0x20 || u == 0x7F) std::abort();
    if (u == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TCDDBReply whole, pieces;
  whole.Append(bytes);
  for (size_t i = 0; i < bytes.size() && pieces.Status() == TCDDBReply::rsPending; i += chunk)
    pieces.Append(bytes.substr(i, chunk));
  if (whole.Status() != pieces.Status() || whole.Lines() != pieces.Lines()) std::abort();
  // The stream ends: the same again, and a reply complete before stays as it was.
  const TCDDBReply::TStatus before = whole.Status();
  const size_t count = whole.Lines().size();
  if (whole.End() != pieces.End() || whole.Lines() != pieces.Lines()) std::abort();
  if (before != TCDDBReply::rsPending &&
      (whole.Status() != before || whole.Lines().size() != count))
    std::abort();
  if (whole.Lines().size() > count + 1) std::abort();  // at most the final "."
  if (whole.Text().size() > TCDDBReply::kMaxReply) std::abort();

  const std::vector<std::string>& lines = whole.Lines();
  TCDDBRecord record;
  if (CDDBParseRecord(lines, record)) {
    Clean(record.Category);
    Clean(record.TitleLine, true);
    Clean(record.Artist, true);
    Clean(record.Title, true);
    if (record.Tracks.size() > 99) std::abort();
    for (const std::string& t : record.Tracks) Clean(t, true);
    CDDBResultText(record);
  }
  for (const TMMCDDBMatch& m : CDDBParseMatches(lines)) {
    Clean(m.Category);
    Clean(m.DiscID);
    Clean(m.TitleLine);
  }
  for (const TMMCDDBSite& s : CDDBParseSites(lines)) {
    Clean(s.Host);
    Clean(s.Description);
    if (s.Port < 0 || s.Port > 65535) std::abort();
  }
  for (const std::string& l : lines) Clean(CDDBLogLine(l));
  return 0;
}
