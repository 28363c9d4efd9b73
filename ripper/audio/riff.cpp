#include "ripper/audio/riff.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr const char* kInfoIds[RIFFInfoIdCount] = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "ICRP", "IDIM", "IDPI", "IENG", "IGNR", "IKEY",
    "ILGT", "IMED", "INAM", "IPLT", "IPRD", "ISBJ", "ISFT", "ISHP", "ISRC", "ISRF", "ITCH"};

constexpr FOURCC kInfo = mmioFOURCC('I', 'N', 'F', 'O');
constexpr FOURCC kDisp = mmioFOURCC('D', 'I', 'S', 'P');

DWORD GetLE32(const uint8_t* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void PutLE32(uint8_t* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes one chunk holding Size bytes at Data; false when a step fails.
bool WriteChunk(HMMIO h, FOURCC Id, const void* Data, LONG Size) {
  MMCKINFO ck{};
  ck.ckid = Id;
  if (mmioCreateChunk(h, &ck, 0) != MMSYSERR_NOERROR) return false;
  if (Size > 0 && mmioWrite(h, Data, Size) != Size) return false;
  return mmioAscend(h, &ck, 0) == MMSYSERR_NOERROR;
}

std::string ItemText(const TRIFFInfo& Info, const TRIFFInfoItem& Item) {
  if (Item.HasReplacement) return Item.Replacement;
  if (Item.TextOffset <= 0 || Item.TextSize <= 0) return std::string();
  const int64_t begin = Item.TextOffset;
  const int64_t end =
      std::min<int64_t>(begin + Item.TextSize, static_cast<int64_t>(Info.Data.size()));
  if (begin >= end) return std::string();
  const char* p = Info.Data.data() + begin;
  const void* nul = std::memchr(p, 0, static_cast<size_t>(end - begin));
  const size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p)
                         : static_cast<size_t>(end - begin);
  return std::string(p, len);
}

}  // namespace

FOURCC RIFFInfoId(int Index) {
  if (Index < 0 || Index >= RIFFInfoIdCount) return 0;
  return mmioStringToFOURCC(kInfoIds[Index]);
}

int RIFFInfoIndex(FOURCC Id) {
  for (int i = 0; i < RIFFInfoIdCount; ++i)
    if (RIFFInfoId(i) == Id) return i;
  return -1;
}

int RIFFInfoInit(PRIFFInfo& Info) {
  Info = new (std::nothrow) TRIFFInfo;
  if (!Info) return RIFFERR_NOMEM;
  try {
    Info->Items.resize(RIFFInfoIdCount);
  } catch (const std::bad_alloc&) {
    RIFFInfoFree(Info);
    return RIFFERR_NOMEM;
  }
  for (int i = 0; i < RIFFInfoIdCount; ++i) Info->Items[i].Index = i;
  return RIFFERR_NOERROR;
}

int RIFFInfoRead(HMMIO h, const MMCKINFO* List, PRIFFInfo Info) {
  if (!h || !List || !Info) return RIFFERR_BADPARAM;
  const int64_t len = static_cast<int64_t>(List->cksize) - 4;
  if (len <= 0) return RIFFERR_NOERROR;
  if (len > std::numeric_limits<LONG>::max()) return RIFFERR_FILEERROR;
  std::vector<char> data;
  try {
    data.resize(static_cast<size_t>(len));
  } catch (const std::bad_alloc&) {
    return RIFFERR_NOMEM;
  }
  if (mmioRead(h, data.data(), static_cast<LONG>(len)) != len) return RIFFERR_FILEERROR;
  Info->Data = std::move(data);
  Info->Length = static_cast<int32_t>(len);
  for (TRIFFInfoItem& item : Info->Items) {
    item.TextOffset = 0;
    item.TextSize = 0;
  }
  // Sub-chunks: id, length, text, padded to even. One that does not fit ends the walk.
  const auto* p = reinterpret_cast<const uint8_t*>(Info->Data.data());
  int64_t offset = 0;
  while (offset + 8 <= len) {
    const FOURCC id = GetLE32(p + offset);
    const int64_t size = GetLE32(p + offset + 4);
    if (offset + 8 + size > len) break;
    const int index = RIFFInfoIndex(id);
    if (index >= 0 && size > 0) {
      TRIFFInfoItem& item = Info->Items[static_cast<size_t>(index)];
      item.TextOffset = static_cast<int32_t>(offset + 8);
      item.TextSize = static_cast<int32_t>(size);
    }
    offset += 8 + size + (size & 1);
  }
  return RIFFERR_NOERROR;
}

int RIFFInfoWrite(HMMIO h, PRIFFInfo Info) {
  if (!h || !Info) return RIFFERR_BADPARAM;
  MMCKINFO list{};
  bool created = false;
  for (const TRIFFInfoItem& item : Info->Items) {
    const std::string text = ItemText(*Info, item);
    if (text.empty()) continue;
    if (!created) {
      list.fccType = kInfo;
      if (mmioCreateChunk(h, &list, MMIO_CREATELIST) != MMSYSERR_NOERROR) return RIFFERR_FILEERROR;
      created = true;
    }
    if (text.size() + 1 > static_cast<size_t>(std::numeric_limits<LONG>::max()))
      return RIFFERR_FILEERROR;
    if (!WriteChunk(h, RIFFInfoId(item.Index), text.c_str(), static_cast<LONG>(text.size() + 1)))
      return RIFFERR_FILEERROR;
  }
  if (created && mmioAscend(h, &list, 0) != MMSYSERR_NOERROR) return RIFFERR_FILEERROR;
  return RIFFERR_NOERROR;
}

void RIFFInfoFree(PRIFFInfo& Info) {
  delete Info;
  Info = nullptr;
}

std::string RIFFInfoGetText(const TRIFFInfo* Info, FOURCC Id) {
  const int index = RIFFInfoIndex(Id);
  if (!Info || index < 0 || static_cast<size_t>(index) >= Info->Items.size()) return std::string();
  return ItemText(*Info, Info->Items[static_cast<size_t>(index)]);
}

bool RIFFInfoSetText(TRIFFInfo* Info, FOURCC Id, const std::string& Text) {
  const int index = RIFFInfoIndex(Id);
  if (!Info || index < 0 || static_cast<size_t>(index) >= Info->Items.size()) return false;
  TRIFFInfoItem& item = Info->Items[static_cast<size_t>(index)];
  item.HasReplacement = true;
  item.Replacement = Text.substr(0, Text.find('\0'));
  return true;
}

int RIFFDispInit(PRIFFDisp& Disp) {
  Disp = new (std::nothrow) TRIFFDisp;
  return Disp ? RIFFERR_NOERROR : RIFFERR_NOMEM;
}

int RIFFDispRead(HMMIO h, const MMCKINFO* Chunk, PRIFFDisp Disp) {
  if (!h || !Chunk || !Disp) return RIFFERR_BADPARAM;
  // A chunk with nothing beyond its clipboard format is ignored.
  if (Chunk->cksize <= 4) return RIFFERR_NOERROR;
  if (Chunk->cksize > static_cast<DWORD>(std::numeric_limits<LONG>::max()))
    return RIFFERR_FILEERROR;
  uint8_t format[4];
  if (mmioRead(h, format, 4) != 4) return RIFFERR_FILEERROR;
  const LONG size = static_cast<LONG>(Chunk->cksize - 4);
  try {
    TRIFFDispItem item;
    item.ClipFormat = GetLE32(format);
    item.Data.resize(static_cast<size_t>(size));
    if (mmioRead(h, item.Data.data(), size) != size) return RIFFERR_FILEERROR;
    Disp->Items.push_back(std::move(item));
  } catch (const std::bad_alloc&) {
    return RIFFERR_NOMEM;
  }
  return RIFFERR_NOERROR;
}

int RIFFDispWrite(HMMIO h, PRIFFDisp Disp) {
  if (!h || !Disp) return RIFFERR_BADPARAM;
  for (const TRIFFDispItem& item : Disp->Items) {
    if (item.ClipFormat != CF_TEXT && item.ClipFormat != CF_DIB) continue;
    const std::vector<uint8_t>& data = item.HasReplacement ? item.Replacement : item.Data;
    if (data.empty() || data[0] == 0) continue;
    uint64_t size = 0;
    if (item.ClipFormat == CF_TEXT) {
      const void* nul = std::memchr(data.data(), 0, data.size());
      size = nul ? static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - data.data()) + 1
                 : data.size();
    } else {
      // The bitmap's own sizes, never more than the item holds.
      const uint64_t biSize = data.size() >= 4 ? GetLE32(data.data()) : 0;
      const uint64_t biSizeImage = data.size() >= 24 ? GetLE32(data.data() + 20) : 0;
      const uint64_t biClrUsed = data.size() >= 36 ? GetLE32(data.data() + 32) : 0;
      size = std::min<uint64_t>(biSize + biSizeImage + 4 * biClrUsed, data.size());
    }
    if (size + 4 > static_cast<uint64_t>(std::numeric_limits<LONG>::max()))
      return RIFFERR_FILEERROR;
    std::vector<uint8_t> block(static_cast<size_t>(size) + 4);
    PutLE32(block.data(), item.ClipFormat);
    std::memcpy(block.data() + 4, data.data(), static_cast<size_t>(size));
    if (!WriteChunk(h, kDisp, block.data(), static_cast<LONG>(block.size())))
      return RIFFERR_FILEERROR;
  }
  return RIFFERR_NOERROR;
}

void RIFFDispFree(PRIFFDisp& Disp, bool FreeHead) {
  if (!Disp) return;
  Disp->Items.clear();
  if (FreeHead) {
    delete Disp;
    Disp = nullptr;
  }
}
