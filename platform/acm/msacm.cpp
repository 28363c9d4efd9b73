// The ACM entries over the installed drivers.
#include "platform/acm/msacm.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "platform/acm/acmdriver.h"

// Serves the C entry points of the ACM API from a fixed set of built-in drivers kept in one
// process-wide record. Handles are looked up by address before they are dereferenced. Queries
// about tags and formats turn an optional driver handle into a list of drivers and walk it in
// priority order. A conversion opens a stream, prepares a header, converts, unprepares and closes;
// the header remembers its stream and lengths between these calls. Converted bytes that do not fit
// the caller's buffer wait in the stream for the next conversion.
#define ACM_EXPORT extern "C" __attribute__((visibility("default")))

namespace acm {

// Accepts only a PCM format whose derived fields agree with its basic ones. For 44100 Hz, stereo,
// 16 bit, nBlockAlign must be 2 * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 = 176400. The rate
// limit also keeps that product far below the DWORD range.
bool ValidPCM(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) && f->nSamplesPerSec >= 1000 &&
         f->nSamplesPerSec <= 192000 && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
         f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// Groups the decimal digits in threes, counted from the right.
std::string RateText(DWORD Rate) {
  std::string digits = std::to_string(Rate);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // The number of digits still to come decides the comma: for 44100 it falls before index 2,
    // where 5 - 2 = 3 digits remain, giving 44,100. The test on i keeps a six-digit number from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Cuts the text to Size - 1 bytes so that the terminator fits; the result is terminated whenever
// Size is not zero. With Size 0 there is no room even for that, so nothing is written.
void CopyText(char* Dest, size_t Size, const std::string& Text) {
  if (!Size) return;
  const size_t n = std::min(Size - 1, Text.size());
  std::memcpy(Dest, Text.data(), n);
  Dest[n] = 0;
}

// Looser than ValidPCM: bit depth, rate and the derived fields are not checked, only printed. Text
// stays untouched when false is returned.
bool DescribePCM(const WAVEFORMATEX* f, std::string& Text) {
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM || (f->nChannels != 1 && f->nChannels != 2))
    return false;
  char buf[64];
  // The remainder is padded to three digits, so 11025 Hz reads 11.025 kHz and not 11.25.
  std::snprintf(buf, sizeof buf, "%u.%03u kHz, %u Bit, %s", f->nSamplesPerSec / 1000,
                f->nSamplesPerSec % 1000, f->wBitsPerSample, f->nChannels == 1 ? "Mono" : "Stereo");
  Text = buf;
  return true;
}

// The bytes a format really occupies, its extra bytes included. cbSize is ignored for PCM, where
// callers need not set it; for other tags a cbSize of 12 gives 18 + 12 = 30. The caller must make
// sure that the fixed part is readable.
size_t FormatBytes(const WAVEFORMATEX* f) {
  if (!f) return 0;
  return f->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + f->cbSize;
}

}  // namespace acm

using namespace acm;

// Handles are these records; the magic tells them apart where any may be passed.
struct HACMDRIVERID__ {
  uint32_t magic;
  TDriver* driver;
};
struct HACMDRIVER__ {
  uint32_t magic;
  // Borrowed from the installed list, which outlives the handle; closing the driver does not free
  // it.
  HACMDRIVERID__* id;
};
struct HACMSTREAM__ {
  uint32_t magic;
  TDriver* driver;
  // Owned by the stream, so it goes when the record is deleted; the driver pointer above is only
  // borrowed.
  std::unique_ptr<TCodec> codec;
  // At least 1, since acmStreamSize and acmStreamConvert take remainders by it. It is the block
  // size for a PCM source and 1 for other tags.
  DWORD srcBlock;
  std::vector<uint8_t> src, dst;  // the formats
  std::vector<uint8_t> pending;   // output that did not fit yet
  // The bytes of pending before this position were already handed out. It never exceeds the size
  // of pending.
  size_t pendingPos = 0;
  std::atomic<bool> busy{false};  // refuses a second thread on one stream
};

namespace {

constexpr uint32_t IdMagic = 0x41434d49;      // "ACMI"
constexpr uint32_t DriverMagic = 0x41434d44;  // "ACMD"
constexpr uint32_t StreamMagic = 0x41434d53;  // "ACMS"

// The drivers, their ids and the set of open handles. The first two are filled by the constructor
// and not changed afterwards, so they are read without the lock; only the set needs it.
struct TInstalled {
  std::vector<std::unique_ptr<TDriver>> drivers;
  // Held by pointer so that the address of an id, which is the handle given to callers, does not
  // move when the vector grows.
  std::vector<std::unique_ptr<HACMDRIVERID__>> ids;
  std::mutex lock;
  std::set<const void*> open;  // guarded by lock: open drivers and streams

  TInstalled() {
    // The order of these lines is the priority order: a search that stops at its first match
    // favours the earlier driver.
    drivers.push_back(MakePCMConverter());
    drivers.push_back(MakeLayer3Codec());
    drivers.push_back(MakeLayer2Codec());
    for (auto& d : drivers)
      ids.push_back(std::make_unique<HACMDRIVERID__>(HACMDRIVERID__{IdMagic, d.get()}));
  }

  // Compares the address only and never reads through it, so it can be asked about a pointer that
  // was already closed or was never a handle.
  bool IsOpen(const void* p) {
    std::lock_guard<std::mutex> g(lock);
    return open.count(p) != 0;
  }
  void Add(const void* p) {
    std::lock_guard<std::mutex> g(lock);
    open.insert(p);
  }
  void Remove(const void* p) {
    std::lock_guard<std::mutex> g(lock);
    open.erase(p);
  }
};

TInstalled& Installed() {
  // Built on the first call; the language makes that initialization run once even when several
  // threads arrive together.
  static TInstalled i;
  return i;
}

// Closes an open driver or stream handle: a stale copy of it no longer passes its check.
template <class H>
MMRESULT CloseRecord(H* h) {
  if (!h) return MMSYSERR_INVALHANDLE;
  // The address leaves the set before the memory is freed; in the other order a lookup in between
  // could still find it and read a deleted record.
  Installed().Remove(h);
  h->magic = 0;
  delete h;
  return MMSYSERR_NOERROR;
}

// The installed drivers a caller sees: all but those whose short name contains one of the
// colon-separated names in $QUILLET_ACM_HIDE_DRIVERS (compared without case), so that a
// test or a user can run as on a machine without a codec.
bool Hidden(const TDriver* d) {
  // Read anew on each call, so a change of the variable takes effect at the next enumeration or
  // search. Unset or empty hides nothing.
  const char* list = std::getenv("QUILLET_ACM_HIDE_DRIVERS");
  if (!list || !*list) return false;
  ACMDRIVERDETAILSA det{};
  d->Details(det);
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string name = lower(det.szShortName);
  const std::string all = list;
  size_t start = 0;
  // With the list "ab::cd" the parts are "ab", an empty one and "cd". At the last part colon
  // becomes the size of the list, so start moves one past it and the loop ends.
  while (start <= all.size()) {
    size_t colon = all.find(':', start);
    if (colon == std::string::npos) colon = all.size();
    const std::string part = lower(all.substr(start, colon - start));
    // An empty part must be skipped, because find reports an empty string in every name and a
    // stray colon would then hide all drivers.
    if (!part.empty() && name.find(part) != std::string::npos) return true;
    start = colon + 1;
  }
  return false;
}

// Used for counting, enumeration and searches without a driver handle. AsId does not go through
// it, so the id of a hidden driver remains a valid handle.
std::vector<HACMDRIVERID__*> Visible() {
  std::vector<HACMDRIVERID__*> out;
  for (auto& id : Installed().ids)
    if (!Hidden(id->driver)) out.push_back(id.get());
  return out;
}

// Finds an id by comparing addresses, so any pointer may be passed, null included, without being
// read.
HACMDRIVERID__* AsId(const void* p) {
  for (auto& id : Installed().ids)
    if (id.get() == p) return id.get();
  return nullptr;
}

// Membership in the open set is checked before magic is read, since only then is the pointer known
// to lead to a record. The magic then separates drivers from streams, which share that set.
HACMDRIVER__* AsDriver(const void* p) {
  if (!p || !Installed().IsOpen(p)) return nullptr;
  auto* d = static_cast<HACMDRIVER__*>(const_cast<void*>(p));
  return d->magic == DriverMagic ? d : nullptr;
}

// The counterpart of AsDriver for streams: a driver handle is in the set too but fails on the
// magic, so it comes back as null.
HACMSTREAM__* AsStream(const void* p) {
  if (!p || !Installed().IsOpen(p)) return nullptr;
  auto* s = static_cast<HACMSTREAM__*>(const_cast<void*>(p));
  return s->magic == StreamMagic ? s : nullptr;
}

// The drivers a call concerns: the one of an open driver handle, or all in priority order.
// False for a handle that is neither none nor an open driver.
bool DriversFor(HACMDRIVER had, std::vector<HACMDRIVERID__*>& out) {
  out.clear();
  if (!had) {
    // May be empty when all drivers are hidden. That still counts as success, and the callers'
    // loops then find nothing.
    out = Visible();
    return true;
  }
  HACMDRIVER__* d = AsDriver(had);
  if (!d) return false;
  out.push_back(d->id);
  return true;
}

DWORD SupportOf(const TDriver* d) {
  ACMDRIVERDETAILSA det{};
  d->Details(det);
  return det.fdwSupport;
}

// A format given by a caller: at least 18 bytes, its extra bytes as cbSize says.
bool SaneFormat(const WAVEFORMATEX* f) { return f && f->nChannels > 0 && f->nSamplesPerSec > 0; }

// The largest format size among the driver's tags, or 0 if it has none.
DWORD Largest(const TDriver* d) {
  DWORD m = 0;
  for (const TFormatTag& t : d->Tags()) m = std::max(m, t.formatSize);
  return m;
}

// Ties a header to the stream that prepared it. The reserved words must survive untouched between
// prepare and unprepare, because the later calls check against them.
struct TPreparedInfo {
  // Kept in the header's reserved words: the lengths it was prepared with, and the stream.
  static void Store(ACMSTREAMHEADER* h, HACMSTREAM__* s) {
    h->dwReservedDriver[0] = h->cbSrcLength;
    h->dwReservedDriver[1] = h->cbDstLength;
    const uintptr_t p = reinterpret_cast<uintptr_t>(s);
    // Copied as bytes because a pointer may be wider than one reserved word; StreamOf reads it
    // back the same way.
    std::memcpy(&h->dwReservedDriver[2], &p, sizeof p);
  }
  static HACMSTREAM__* StreamOf(const ACMSTREAMHEADER* h) {
    // The result is only compared with the stream of the current call and must not be
    // dereferenced, as the header may hold a stream that was closed.
    uintptr_t p = 0;
    std::memcpy(&p, &h->dwReservedDriver[2], sizeof p);
    return reinterpret_cast<HACMSTREAM__*>(p);
  }
};

}  // namespace

ACM_EXPORT DWORD acmGetVersion() { return ACM_VERSION; }

// Takes no handle, a driver id or an open driver. A stream handle matches neither lookup and is
// refused. The answer is written as one DWORD, so pMetric must have room for that.
ACM_EXPORT MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, void* pMetric) {
  if (!pMetric) return MMSYSERR_INVALPARAM;
  const TDriver* one = nullptr;
  if (hao) {
    if (HACMDRIVERID__* id = AsId(hao))
      one = id->driver;
    else if (HACMDRIVER__* d = AsDriver(hao))
      one = d->id->driver;
    else
      return MMSYSERR_INVALHANDLE;
  }
  DWORD value = 0;
  switch (uMetric) {
    case ACM_METRIC_COUNT_DRIVERS:
    case ACM_METRIC_COUNT_CODECS:
    case ACM_METRIC_COUNT_CONVERTERS:
    case ACM_METRIC_COUNT_FILTERS:
      // Counts concern the whole installation and make no sense for a single driver.
      if (one) return MMSYSERR_NOTSUPPORTED;
      for (HACMDRIVERID__* id : Visible()) {
        const DWORD s = SupportOf(id->driver);
        // A driver that supports several kinds is counted under each of them, so the separate
        // counts need not add up to the number of drivers.
        if (uMetric == ACM_METRIC_COUNT_DRIVERS ||
            (uMetric == ACM_METRIC_COUNT_CODECS && (s & ACMDRIVERDETAILS_SUPPORTF_CODEC)) ||
            (uMetric == ACM_METRIC_COUNT_CONVERTERS && (s & ACMDRIVERDETAILS_SUPPORTF_CONVERTER)) ||
            (uMetric == ACM_METRIC_COUNT_FILTERS && (s & ACMDRIVERDETAILS_SUPPORTF_FILTER)))
          ++value;
      }
      break;
    case ACM_METRIC_COUNT_DISABLED:
    case ACM_METRIC_COUNT_HARDWARE:
      value = 0;
      break;
    case ACM_METRIC_MAX_SIZE_FORMAT:
      if (one)
        value = Largest(one);
      else
        for (HACMDRIVERID__* id : Visible()) value = std::max(value, Largest(id->driver));
      break;
    case ACM_METRIC_MAX_SIZE_FILTER:
      value = 0;
      break;
    case ACM_METRIC_DRIVER_SUPPORT:
      // This metric is the reverse of the counts: it describes one driver and needs a handle.
      if (!one) return MMSYSERR_INVALHANDLE;
      value = SupportOf(one);
      break;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
  std::memcpy(pMetric, &value, sizeof value);
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD) {
  if (!fnCallback) return MMSYSERR_INVALPARAM;
  // A callback that returns zero ends the walk early, which is still a success.
  for (HACMDRIVERID__* id : Visible())
    if (!fnCallback(id, dwInstance, SupportOf(id->driver))) break;
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmDriverDetailsA(HACMDRIVERID hadid, ACMDRIVERDETAILSA* padd,
                                      DWORD fdwDetails) {
  HACMDRIVERID__* id = AsId(hadid);
  if (!id) return MMSYSERR_INVALHANDLE;
  // A caller may pass a shorter structure, but it must reach at least up to fdwSupport.
  if (!padd || padd->cbStruct < offsetof(ACMDRIVERDETAILSA, fdwSupport)) return MMSYSERR_INVALPARAM;
  if (fdwDetails) return MMSYSERR_INVALFLAG;
  ACMDRIVERDETAILSA d{};
  id->driver->Details(d);
  // Only as much is copied as the caller has room for, and cbStruct tells how much was filled. The
  // details go through a local structure first, so the driver never writes past a short one.
  d.cbStruct = std::min<DWORD>(padd->cbStruct, sizeof d);
  std::memcpy(padd, &d, d.cbStruct);
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmDriverAddA(HACMDRIVERID*, void*, LPARAM, DWORD, DWORD) {
  return MMSYSERR_NOTSUPPORTED;
}

ACM_EXPORT MMRESULT acmDriverRemove(HACMDRIVERID, DWORD) { return MMSYSERR_NOTSUPPORTED; }

ACM_EXPORT MMRESULT acmDriverOpen(HACMDRIVER* phad, HACMDRIVERID hadid, DWORD) {
  if (!phad) return MMSYSERR_INVALPARAM;
  *phad = nullptr;
  HACMDRIVERID__* id = AsId(hadid);
  if (!id) return MMSYSERR_INVALHANDLE;
  // Allocated without exceptions, so a lack of memory becomes an error code at this C boundary.
  auto* d = new (std::nothrow) HACMDRIVER__{DriverMagic, id};
  if (!d) return MMSYSERR_NOMEM;
  // Without this entry AsDriver would refuse the new handle, and it could not even be closed.
  Installed().Add(d);
  *phad = d;
  return MMSYSERR_NOERROR;
}

// AsDriver turns a foreign or closed handle into null, which CloseRecord answers with an error.
ACM_EXPORT MMRESULT acmDriverClose(HACMDRIVER had, DWORD) { return CloseRecord(AsDriver(had)); }

ACM_EXPORT LRESULT acmDriverMessage(HACMDRIVER, UINT, LPARAM, LPARAM) {
  return MMSYSERR_NOTSUPPORTED;
}

// Accepts any of the handle kinds. An id returns itself, an open driver its stored id, and a
// stream is traced back by comparing its driver with those of the installed ids.
ACM_EXPORT MMRESULT acmDriverID(HACMOBJ hao, HACMDRIVERID* phadid, DWORD) {
  if (!phadid) return MMSYSERR_INVALPARAM;
  if (HACMDRIVERID__* id = AsId(hao)) {
    *phadid = id;
  } else if (HACMDRIVER__* d = AsDriver(hao)) {
    *phadid = d->id;
  } else if (HACMSTREAM__* s = AsStream(hao)) {
    *phadid = nullptr;
    for (auto& id2 : Installed().ids)
      if (id2->driver == s->driver) *phadid = id2.get();
  } else {
    return MMSYSERR_INVALHANDLE;
  }
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmDriverPriority(HACMDRIVERID, DWORD, DWORD) { return MMSYSERR_NOTSUPPORTED; }

ACM_EXPORT MMRESULT acmFormatTagDetailsA(HACMDRIVER had, ACMFORMATTAGDETAILSA* paftd,
                                         DWORD fdwDetails) {
  if (!paftd || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILSA)) return MMSYSERR_INVALPARAM;
  std::vector<HACMDRIVERID__*> ids;
  if (!DriversFor(had, ids)) return MMSYSERR_INVALHANDLE;
  // The low four bits choose the kind of query; the higher bits are ignored.
  const DWORD query = fdwDetails & 0xF;
  if (query > ACM_FORMATTAGDETAILSF_LARGESTSIZE) return MMSYSERR_INVALFLAG;
  // An index counts within the tags of one driver, so it needs a driver handle.
  if (query == ACM_FORMATTAGDETAILSF_INDEX && had == nullptr) return MMSYSERR_INVALPARAM;
  const TFormatTag* best = nullptr;
  const TDriver* owner = nullptr;
  DWORD bestIndex = 0;
  // Holds a copy of the list that best points into. The list in the loop is destroyed after each
  // driver, and best is read after the loop.
  std::vector<TFormatTag> keep;
  for (HACMDRIVERID__* id : ids) {
    const std::vector<TFormatTag> tags = id->driver->Tags();
    for (size_t i = 0; i < tags.size(); ++i) {
      const bool hit =
          (query == ACM_FORMATTAGDETAILSF_INDEX && i == paftd->dwFormatTagIndex) ||
          (query == ACM_FORMATTAGDETAILSF_FORMATTAG && tags[i].tag == paftd->dwFormatTag) ||
          (query == ACM_FORMATTAGDETAILSF_LARGESTSIZE &&
           (paftd->dwFormatTag == 0 || tags[i].tag == paftd->dwFormatTag));
      if (!hit) continue;
      // Once something was found, only a strictly larger format in a largest-size query replaces
      // it. With sizes 18, 30 and 30 the second entry wins, so a tie goes to the earlier driver.
      if (best &&
          !(query == ACM_FORMATTAGDETAILSF_LARGESTSIZE && tags[i].formatSize > best->formatSize))
        continue;
      // The copy must come before best is set, since the assignment may free the elements best
      // pointed to. The size comparison above is finished by then.
      keep = tags;
      best = &keep[i];
      owner = id->driver;
      bestIndex = static_cast<DWORD>(i);
    }
    // Index and tag queries are settled by the first driver that matches; the largest size is
    // known only after all were seen.
    if (best && query != ACM_FORMATTAGDETAILSF_LARGESTSIZE) break;
  }
  if (!best) return ACMERR_NOTPOSSIBLE;
  paftd->dwFormatTagIndex = bestIndex;
  paftd->dwFormatTag = best->tag;
  paftd->cbFormatSize = best->formatSize;
  paftd->fdwSupport = SupportOf(owner);
  paftd->cStandardFormats = static_cast<DWORD>(owner->Formats(best->tag).size());
  CopyText(paftd->szFormatTag, sizeof paftd->szFormatTag, best->name);
  return MMSYSERR_NOERROR;
}

// Reuses the caller's one structure for every tag and rewrites it before each callback, so a
// callback that wants to keep an entry must copy it.
ACM_EXPORT MMRESULT acmFormatTagEnumA(HACMDRIVER had, ACMFORMATTAGDETAILSA* paftd,
                                      ACMFORMATTAGENUMCBA fnCallback, DWORD_PTR dwInstance, DWORD) {
  if (!paftd || !fnCallback || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILSA))
    return MMSYSERR_INVALPARAM;
  std::vector<HACMDRIVERID__*> ids;
  if (!DriversFor(had, ids)) return MMSYSERR_INVALHANDLE;
  for (HACMDRIVERID__* id : ids) {
    const std::vector<TFormatTag> tags = id->driver->Tags();
    for (size_t i = 0; i < tags.size(); ++i) {
      paftd->dwFormatTagIndex = static_cast<DWORD>(i);
      paftd->dwFormatTag = tags[i].tag;
      paftd->cbFormatSize = tags[i].formatSize;
      paftd->fdwSupport = SupportOf(id->driver);
      paftd->cStandardFormats = static_cast<DWORD>(id->driver->Formats(tags[i].tag).size());
      CopyText(paftd->szFormatTag, sizeof paftd->szFormatTag, tags[i].name);
      if (!fnCallback(id, paftd, dwInstance, paftd->fdwSupport)) return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmFormatChooseA(void*) { return MMSYSERR_NOTSUPPORTED; }

// Answers either by index, filling the caller's format from the driver's list, or by format,
// describing what the caller passed. The room in cbwfx covers the fixed part from the start, so
// the tag and cbSize can be read.
ACM_EXPORT MMRESULT acmFormatDetailsA(HACMDRIVER had, ACMFORMATDETAILSA* pafd, DWORD fdwDetails) {
  if (!pafd || pafd->cbStruct < sizeof(ACMFORMATDETAILSA) || !pafd->pwfx ||
      pafd->cbwfx < sizeof(WAVEFORMATEX))
    return MMSYSERR_INVALPARAM;
  std::vector<HACMDRIVERID__*> ids;
  if (!DriversFor(had, ids)) return MMSYSERR_INVALHANDLE;
  const DWORD query = fdwDetails & 0xF;
  if (query == ACM_FORMATDETAILSF_INDEX) {
    if (!had) return MMSYSERR_INVALPARAM;
    const auto& list = ids[0]->driver->Formats(static_cast<WORD>(pafd->dwFormatTag));
    if (pafd->dwFormatIndex >= list.size()) return MMSYSERR_INVALPARAM;
    const auto& f = list[pafd->dwFormatIndex];
    // The fixed part was checked above, but a listed format may carry extra bytes that need more
    // room.
    if (pafd->cbwfx < f.size()) return MMSYSERR_INVALPARAM;
    std::memcpy(pafd->pwfx, f.data(), f.size());
    std::string text;
    ids[0]->driver->Describe(pafd->pwfx, text);
    CopyText(pafd->szFormat, sizeof pafd->szFormat, text);
    pafd->fdwSupport = SupportOf(ids[0]->driver);
    return MMSYSERR_NOERROR;
  }
  if (query != ACM_FORMATDETAILSF_FORMAT) return MMSYSERR_INVALFLAG;
  const WAVEFORMATEX* f = pafd->pwfx;
  // The extra bytes announced by cbSize must lie within the caller's buffer, because the
  // comparison below reads them.
  if (pafd->dwFormatTag != f->wFormatTag || FormatBytes(f) > pafd->cbwfx)
    return MMSYSERR_INVALPARAM;
  for (HACMDRIVERID__* id : ids) {
    std::string text;
    // The first driver that can describe the format answers for it; the later ones are not asked.
    if (!id->driver->Describe(f, text)) continue;
    CopyText(pafd->szFormat, sizeof pafd->szFormat, text);
    pafd->fdwSupport = SupportOf(id->driver);
    pafd->dwFormatIndex = 0;
    const auto& list = id->driver->Formats(f->wFormatTag);
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].size() == FormatBytes(f) && std::memcmp(list[i].data(), f, list[i].size()) == 0) {
        pafd->dwFormatIndex = static_cast<DWORD>(i);
        break;
      }
    return MMSYSERR_NOERROR;
  }
  return ACMERR_NOTPOSSIBLE;
}

ACM_EXPORT MMRESULT acmFormatEnumA(HACMDRIVER had, ACMFORMATDETAILSA* pafd,
                                   ACMFORMATENUMCBA fnCallback, DWORD_PTR dwInstance,
                                   DWORD fdwEnum) {
  if (!pafd || !fnCallback || pafd->cbStruct < sizeof(ACMFORMATDETAILSA) || !pafd->pwfx ||
      pafd->cbwfx < sizeof(WAVEFORMATEX))
    return MMSYSERR_INVALPARAM;
  std::vector<HACMDRIVERID__*> ids;
  if (!DriversFor(had, ids)) return MMSYSERR_INVALHANDLE;
  // The filter comes from the caller's format before the walk overwrites it.
  const WAVEFORMATEX want = *pafd->pwfx;
  // With the flag, the tag comes from the caller's format; otherwise from dwFormatTag, where 0
  // means all tags. Both are settled here because the walk overwrites these fields.
  const bool byTag = (fdwEnum & ACM_FORMATENUMF_WFORMATTAG) || pafd->dwFormatTag != 0;
  const WORD tag = (fdwEnum & ACM_FORMATENUMF_WFORMATTAG) ? want.wFormatTag
                                                          : static_cast<WORD>(pafd->dwFormatTag);
  for (HACMDRIVERID__* id : ids) {
    const DWORD support = SupportOf(id->driver);
    for (const TFormatTag& t : id->driver->Tags()) {
      if (byTag && t.tag != tag) continue;
      const auto& list = id->driver->Formats(t.tag);
      for (size_t i = 0; i < list.size(); ++i) {
        const auto* f = reinterpret_cast<const WAVEFORMATEX*>(list[i].data());
        if ((fdwEnum & ACM_FORMATENUMF_NCHANNELS) && f->nChannels != want.nChannels) continue;
        if ((fdwEnum & ACM_FORMATENUMF_NSAMPLESPERSEC) && f->nSamplesPerSec != want.nSamplesPerSec)
          continue;
        if ((fdwEnum & ACM_FORMATENUMF_WBITSPERSAMPLE) && f->wBitsPerSample != want.wBitsPerSample)
          continue;
        // The filters run first, so a format that was not asked for cannot fail the call for want
        // of room. One that was asked for but does not fit ends the whole walk.
        if (list[i].size() > pafd->cbwfx) return MMSYSERR_INVALPARAM;
        std::memcpy(pafd->pwfx, list[i].data(), list[i].size());
        pafd->dwFormatIndex = static_cast<DWORD>(i);
        pafd->dwFormatTag = t.tag;
        pafd->fdwSupport = support;
        std::string text;
        id->driver->Describe(f, text);
        CopyText(pafd->szFormat, sizeof pafd->szFormat, text);
        if (!fnCallback(id, pafd, dwInstance, support)) return MMSYSERR_NOERROR;
      }
    }
  }
  return MMSYSERR_NOERROR;
}

// Asks each driver in turn to complete the destination format and takes the first that can.
ACM_EXPORT MMRESULT acmFormatSuggest(HACMDRIVER had, WAVEFORMATEX* pwfxSrc, WAVEFORMATEX* pwfxDst,
                                     DWORD cbwfxDst, DWORD fdwSuggest) {
  if (!SaneFormat(pwfxSrc) || !pwfxDst || cbwfxDst < sizeof(WAVEFORMATEX))
    return MMSYSERR_INVALPARAM;
  if (fdwSuggest & ~ACM_FORMATSUGGESTF_TYPEMASK) return MMSYSERR_INVALFLAG;
  std::vector<HACMDRIVERID__*> ids;
  if (!DriversFor(had, ids)) return MMSYSERR_INVALHANDLE;
  for (HACMDRIVERID__* id : ids) {
    // Each driver works on a fresh copy, so one that changes fields and then gives up affects
    // neither the next driver nor the caller. Bytes after the fixed part start as zero, as only
    // that part is taken over from the caller.
    std::vector<uint8_t> trial(cbwfxDst);
    std::memcpy(trial.data(), pwfxDst, sizeof(WAVEFORMATEX));
    auto* t = reinterpret_cast<WAVEFORMATEX*>(trial.data());
    if (id->driver->Suggest(pwfxSrc, t, cbwfxDst, fdwSuggest) == MMSYSERR_NOERROR) {
      // Copies the fixed part and the extra bytes in use, never more than the caller's buffer.
      // With room for 50 bytes, a suggestion with a cbSize of 12 copies 30 and a PCM one 18.
      std::memcpy(pwfxDst, trial.data(),
                  std::min<size_t>(cbwfxDst, std::max(FormatBytes(t), sizeof(WAVEFORMATEX))));
      return MMSYSERR_NOERROR;
    }
  }
  return ACMERR_NOTPOSSIBLE;
}

// No filters are offered: asking for details fails, while an enumeration succeeds without calling
// back.
ACM_EXPORT MMRESULT acmFilterTagDetailsA(HACMDRIVER, void*, DWORD) { return ACMERR_NOTPOSSIBLE; }
ACM_EXPORT MMRESULT acmFilterTagEnumA(HACMDRIVER, void*, void*, DWORD_PTR, DWORD) {
  return MMSYSERR_NOERROR;
}
ACM_EXPORT MMRESULT acmFilterChooseA(void*) { return MMSYSERR_NOTSUPPORTED; }
ACM_EXPORT MMRESULT acmFilterDetailsA(HACMDRIVER, void*, DWORD) { return ACMERR_NOTPOSSIBLE; }
ACM_EXPORT MMRESULT acmFilterEnumA(HACMDRIVER, void*, void*, DWORD_PTR, DWORD) {
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, WAVEFORMATEX* pwfxSrc,
                                  WAVEFORMATEX* pwfxDst, void* pwfltr, DWORD_PTR dwCallback,
                                  DWORD_PTR, DWORD fdwOpen) {
  const bool query = fdwOpen & ACM_STREAMOPENF_QUERY;
  if (phas) *phas = nullptr;
  // A query only asks whether the conversion is possible and creates no stream, so it alone may
  // come without a place for the handle.
  if (!query && !phas) return MMSYSERR_INVALPARAM;
  if (!SaneFormat(pwfxSrc) || !SaneFormat(pwfxDst)) return MMSYSERR_INVALPARAM;
  // Filters, callbacks and asynchronous work are refused rather than ignored, so a caller does not
  // wait for a notification that would not come.
  if (pwfltr || dwCallback || (fdwOpen & ACM_STREAMOPENF_ASYNC)) return MMSYSERR_NOTSUPPORTED;
  std::vector<HACMDRIVERID__*> ids;
  if (!DriversFor(had, ids)) return MMSYSERR_INVALHANDLE;
  for (HACMDRIVERID__* id : ids) {
    // The first driver that accepts the pair of formats is chosen. If its Open then yields no
    // codec, the call fails without trying the others.
    if (id->driver->Query(pwfxSrc, pwfxDst) != MMSYSERR_NOERROR) continue;
    if (query) return MMSYSERR_NOERROR;
    auto s = std::make_unique<HACMSTREAM__>();
    s->magic = StreamMagic;
    s->driver = id->driver;
    s->codec = id->driver->Open(pwfxSrc, pwfxDst, fdwOpen & ACM_STREAMOPENF_NONREALTIME);
    if (!s->codec) return ACMERR_NOTPOSSIBLE;
    s->srcBlock =
        pwfxSrc->wFormatTag == WAVE_FORMAT_PCM ? std::max<WORD>(pwfxSrc->nBlockAlign, 1) : 1;
    const auto* sp = reinterpret_cast<const uint8_t*>(pwfxSrc);
    const auto* dp = reinterpret_cast<const uint8_t*>(pwfxDst);
    // Copied with their extra bytes, because acmStreamSize needs the formats later and the caller
    // may free its own after this call.
    s->src.assign(sp, sp + FormatBytes(pwfxSrc));
    s->dst.assign(dp, dp + FormatBytes(pwfxDst));
    // Registered while the unique_ptr still owns the record; the release below then passes
    // ownership to the caller, until acmStreamClose deletes it.
    Installed().Add(s.get());
    *phas = s.release();
    return MMSYSERR_NOERROR;
  }
  return ACMERR_NOTPOSSIBLE;
}

ACM_EXPORT MMRESULT acmStreamClose(HACMSTREAM has, DWORD) { return CloseRecord(AsStream(has)); }

// Estimates a buffer size through the driver's OutputBound. For a given destination it halves the
// source length until the bound fits, then rounds down to whole blocks: if output is twice the
// input, 10000 gives 5000. A result of 0 is reported as not possible.
ACM_EXPORT MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, DWORD* pdwOutputBytes,
                                  DWORD fdwSize) {
  HACMSTREAM__* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!pdwOutputBytes) return MMSYSERR_INVALPARAM;
  const auto* src = reinterpret_cast<const WAVEFORMATEX*>(s->src.data());
  const auto* dst = reinterpret_cast<const WAVEFORMATEX*>(s->dst.data());
  if (fdwSize == ACM_STREAMSIZEF_SOURCE) {
    *pdwOutputBytes = s->driver->OutputBound(src, dst, cbInput);
  } else if (fdwSize == ACM_STREAMSIZEF_DESTINATION) {
    // The source that surely fits: scale down until the bound fits.
    DWORD n = cbInput;
    while (n > 0 && s->driver->OutputBound(src, dst, n) > cbInput) n = n / 2;
    *pdwOutputBytes = n - n % s->srcBlock;
  } else {
    return MMSYSERR_INVALFLAG;
  }
  return *pdwOutputBytes ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
}

ACM_EXPORT MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD) {
  HACMSTREAM__* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER) || !pash->pbSrc || !pash->pbDst)
    return MMSYSERR_INVALPARAM;
  // Preparing twice is harmless, but the lengths stored the first time stay in force.
  if (pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) return MMSYSERR_NOERROR;
  TPreparedInfo::Store(pash, s);
  // Assigned, not added, so leftover bits in a header the caller did not clear are dropped.
  pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD) {
  HACMSTREAM__* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // The lengths must again equal those at preparation. A caller that lowered them for a shorter
  // conversion has to restore them before this call.
  if (TPreparedInfo::StreamOf(pash) != s || pash->cbSrcLength != pash->dwReservedDriver[0] ||
      pash->cbDstLength != pash->dwReservedDriver[1])
    return MMSYSERR_INVALPARAM;
  pash->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
  return MMSYSERR_NOERROR;
}

// Feeds the source to the codec, which appends to pending, and then hands out as much of pending
// as the destination holds. The source counts as used even if output is left over; the rest goes
// out first in a later call.
ACM_EXPORT MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, DWORD fdwConvert) {
  HACMSTREAM__* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (fdwConvert &
      ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
    return MMSYSERR_INVALFLAG;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  if (TPreparedInfo::StreamOf(pash) != s) return MMSYSERR_INVALHANDLE;
  // Shorter lengths than prepared are fine, for instance for the last piece of a sound; longer
  // ones are refused.
  if (pash->cbSrcLength > pash->dwReservedDriver[0] ||
      pash->cbDstLength > pash->dwReservedDriver[1])
    return MMSYSERR_INVALPARAM;
  // The exchange tests and sets the flag in one step, so only one of two threads gets through.
  // Each return below must clear it, or the stream would answer busy from then on.
  if (s->busy.exchange(true)) return ACMERR_BUSY;
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;

  // Starting anew also throws away output of the earlier sound that was not fetched yet.
  if (fdwConvert & ACM_STREAMCONVERTF_START) {
    s->codec->Restart();
    s->pending.clear();
    s->pendingPos = 0;
  }
  // Whole source blocks are taken; without BLOCKALIGN a broken last block is dropped.
  DWORD take = pash->cbSrcLength - pash->cbSrcLength % s->srcBlock;
  // With blocks of 4 and 10 source bytes, take is 8. BLOCKALIGN reports 8, so the caller can
  // present the last 2 again; without it 10 are reported.
  const DWORD used = (fdwConvert & ACM_STREAMCONVERTF_BLOCKALIGN) ? take : pash->cbSrcLength;
  bool ok = true;
  // Growing the output may run out of memory; this exception becomes an error code here and must
  // not leave busy set.
  try {
    ok = s->codec->Process(pash->pbSrc, take, fdwConvert & ACM_STREAMCONVERTF_END, s->pending);
  } catch (const std::bad_alloc&) {
    s->busy = false;
    return MMSYSERR_NOMEM;
  }
  if (!ok) {
    pash->cbSrcLengthUsed = 0;
    pash->cbDstLengthUsed = 0;
    s->busy = false;
    return MMSYSERR_ERROR;
  }
  const size_t avail = s->pending.size() - s->pendingPos;
  // With 5000 bytes waiting and room for 4096, this call delivers 4096 and leaves 904 for the
  // next.
  const DWORD out = static_cast<DWORD>(std::min<size_t>(avail, pash->cbDstLength));
  if (out) std::memcpy(pash->pbDst, s->pending.data() + s->pendingPos, out);
  s->pendingPos += out;
  // When all is delivered the buffer starts over at the front, which costs no copying.
  if (s->pendingPos == s->pending.size()) {
    s->pending.clear();
    s->pendingPos = 0;
  } else if (s->pendingPos > (1u << 20)) {
    s->pending.erase(s->pending.begin(),
                     s->pending.begin() + static_cast<ptrdiff_t>(s->pendingPos));
    s->pendingPos = 0;
  }
  pash->cbSrcLengthUsed = used;
  pash->cbDstLengthUsed = out;
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  s->busy = false;
  return MMSYSERR_NOERROR;
}

ACM_EXPORT MMRESULT acmStreamReset(HACMSTREAM has, DWORD) {
  HACMSTREAM__* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  return MMSYSERR_NOERROR;  // conversions are synchronous: nothing is ever queued
}
