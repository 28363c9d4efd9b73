#include "ripper/cd/discid.h"

#include "platform/cdda/msf.h"
#include "platform/rtl/sysutils.h"
#include "ripper/cd/cdreader.h"

namespace {

int DigitSum(uint32_t n) {
  int s = 0;
  for (; n > 0; n /= 10) s += static_cast<int>(n % 10);
  return s;
}

}  // namespace

bool CDReaderToc(TMMCDReader& Reader, TCDToc& Toc) {
  Toc.clear();
  if (!Reader.ReadTOC()) return false;
  const int32_t count = Reader.TrackList().GetCount();
  for (int32_t i = 0; i < count; ++i) {
    TMMCDTrack t;
    if (!Reader.TrackList().GetTrack(i, t)) return false;
    Toc.push_back({MSFToFrames(t.Start), MSFToFrames(t.Length), t.Kind});
  }
  return true;
}

TCDDBDiscInfo CDDBDiscInfo(const TCDToc& Toc) {
  TCDDBDiscInfo d;
  bool audio = false;
  for (const TCDTocEntry& e : Toc) audio = audio || e.Kind == 1;
  uint32_t sum = 0, end = 0;
  for (const TCDTocEntry& e : Toc) {
    if (audio && e.Kind != 1) continue;
    sum += static_cast<uint32_t>(DigitSum(e.Start / CDFramesPerSecond));
    end = e.Start + e.Length;
    d.Offsets.push_back(e.Start);
  }
  d.Tracks = static_cast<int>(d.Offsets.size());
  // Both the id and the query take whole seconds of the same two addresses, the first
  // start and the lead-out, as servers do; seconds of the summed lengths would differ
  // from them by one when the first track does not start on a whole second.
  d.DiscSeconds = end / CDFramesPerSecond;
  const uint32_t seconds =
      d.Offsets.empty() ? 0 : d.DiscSeconds - d.Offsets.front() / CDFramesPerSecond;
  d.DiscID =
      ((sum % 255) << 24) | ((seconds & 0xFFFF) << 8) | (static_cast<uint32_t>(d.Tracks) & 0xFF);
  d.DiscIDText = Format("%08X", d.DiscID);
  return d;
}

std::string CDDBQueryCommand(const TCDDBDiscInfo& Disc) {
  std::string cmd = "cddb query " + Disc.DiscIDText + " " + std::to_string(Disc.Tracks);
  for (uint32_t o : Disc.Offsets) cmd += " " + std::to_string(o);
  cmd += " " + std::to_string(Disc.DiscSeconds) + "\r\n";
  return cmd;
}

uint32_t CDReaderPlayerDiscID(const TCDToc& Toc) {
  if (Toc.empty()) return 0;
  uint32_t id = 0;
  for (const TCDTocEntry& e : Toc) id += PlayerPosition(e.Start);
  if (Toc.size() <= 3) id += Toc.back().Start + Toc.back().Length + 1;
  return id;
}

uint32_t CDInfoPlayerDiscID(const TCDToc& Toc) {
  uint32_t id = 0;
  for (const TCDTocEntry& e : Toc) id += PlayerPosition(e.Start);
  if (!Toc.empty() && Toc.size() < 3)
    id += Toc.back().Start + Toc.back().Length - Toc.front().Start;
  return id;
}

std::string CDPlayerSectionName(uint32_t ID) { return Format("%02X", ID); }

std::string CDInfoSectionName(uint32_t ID) { return Format("%x", ID); }
