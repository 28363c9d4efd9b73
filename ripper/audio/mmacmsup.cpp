#include "ripper/audio/mmacmsup.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ripper/audio/mmacm.h"
#include "ripper/audio/waveformat.h"

namespace {

// Room behind every stage source for the bytes a stage keeps (a codec taking whole
// blocks keeps less than one block; PCM blocks are at most 8 bytes).
constexpr DWORD KeepRoom = 256;

void* ZeroAlloc(size_t n) {
  void* p = std::calloc(n ? n : 1, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// 18 bytes for PCM, else 18 + cbSize, read through a buffer of at least that size.
size_t Bytes(const WAVEFORMATEX* f) { return static_cast<size_t>(SizeOfWaveFormat(f)); }

DWORD QueryFlags(bool realTime) {
  return ACM_STREAMOPENF_QUERY | (realTime ? 0 : ACM_STREAMOPENF_NONREALTIME);
}

bool QueryOpen(const WAVEFORMATEX* from, const WAVEFORMATEX* to, bool realTime) {
  return ACM.acmStreamOpen(nullptr, nullptr, const_cast<WAVEFORMATEX*>(from),
                           const_cast<WAVEFORMATEX*>(to), nullptr, 0, 0,
                           QueryFlags(realTime)) == MMSYSERR_NOERROR;
}

// The intermediate format of the search, in a zero-filled 1025-byte buffer; false when
// none can be had.
bool Intermediate(const WAVEFORMATEX* src, const WAVEFORMATEX* dst, bool realTime,
                  std::vector<uint8_t>& buf) {
  buf.assign(1025, 0);
  auto* mid = reinterpret_cast<WAVEFORMATEX*>(buf.data());
  auto suggest = [&](DWORD flags) {
    return ACM.acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(src), mid, 1025, flags) ==
           MMSYSERR_NOERROR;
  };
  if (src->wFormatTag != WAVE_FORMAT_PCM) {
    mid->wFormatTag = WAVE_FORMAT_PCM;
    mid->nChannels = dst->nChannels;
    mid->nSamplesPerSec = dst->nSamplesPerSec;
    if (suggest(ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                ACM_FORMATSUGGESTF_NSAMPLESPERSEC))
      return true;
    std::memset(buf.data(), 0, buf.size());
    mid->wFormatTag = WAVE_FORMAT_PCM;
    return suggest(ACM_FORMATSUGGESTF_WFORMATTAG);
  }
  if (dst->nChannels == src->nChannels && dst->nSamplesPerSec == src->nSamplesPerSec) return false;
  mid->nChannels = dst->nChannels;
  mid->nSamplesPerSec = dst->nSamplesPerSec;
  if (!suggest(ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC)) return false;
  if (!QueryOpen(mid, dst, realTime)) {
    mid->wBitsPerSample = mid->wBitsPerSample == 16 ? 8 : 16;
    if (!suggest(ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC |
                 ACM_FORMATSUGGESTF_WBITSPERSAMPLE))
      return false;
  }
  return true;
}

void FreeStage(TACMStage* st) {
  if (!st) return;
  if (st->Header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) {
    st->Header.cbSrcLength = static_cast<DWORD>(st->Header.dwSrcUser);
    st->Header.cbDstLength = static_cast<DWORD>(st->Header.dwDstUser);
    ACM.acmStreamUnprepareHeader(st->Stream, &st->Header, 0);
  }
  if (st->Stream) ACM.acmStreamClose(st->Stream, 0);
  if (st->OwnsSource) std::free(st->Source);
  std::free(st->Dest);
  std::free(st->DestFormat);
  std::free(st);
}

bool AddStage(PACMConversion c, const WAVEFORMATEX* from, const WAVEFORMATEX* to) {
  auto* st = static_cast<TACMStage*>(ZeroAlloc(sizeof(TACMStage)));
  try {
    if (ACM.acmStreamOpen(&st->Stream, nullptr, const_cast<WAVEFORMATEX*>(from),
                          const_cast<WAVEFORMATEX*>(to), nullptr, 0, 0,
                          c->RealTime ? 0 : ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
      st->Stream = nullptr;
      FreeStage(st);
      return false;
    }
    DWORD nominal;
    if (c->Output) {
      // Data flows on in place: this stage reads the previous stage's destination,
      // which was made with room for kept bytes behind it.
      st->Source = c->Output;
      nominal = c->OutputSize;
    } else {
      // The first stage reads a buffer of its own; with a caller's buffer its bytes are
      // copied in, so that kept bytes always have room.
      nominal = static_cast<DWORD>(c->FirstSource ? c->Block : 4 * c->Block);
      st->Source = static_cast<uint8_t*>(ZeroAlloc(nominal + KeepRoom));
      st->OwnsSource = true;
    }
    st->SourceSize = nominal + KeepRoom;
    DWORD destSize = 0;
    if (ACM.acmStreamSize(st->Stream, nominal, &destSize, ACM_STREAMSIZEF_SOURCE) !=
            MMSYSERR_NOERROR ||
        destSize == 0) {
      FreeStage(st);
      return false;
    }
    st->DestSize = destSize;
    st->Dest = static_cast<uint8_t*>(ZeroAlloc(destSize + KeepRoom));
    st->DestFormat = CopyWaveFormat(to).release();  // freed with std::free
    ACMSTREAMHEADER& h = st->Header;
    h.cbStruct = sizeof(ACMSTREAMHEADER);
    h.pbSrc = st->Source;
    h.cbSrcLength = st->SourceSize;
    h.dwSrcUser = st->SourceSize;
    h.pbDst = st->Dest;
    h.cbDstLength = st->DestSize;
    h.dwDstUser = st->DestSize;
    st->Leftover = 0;
    if (ACM.acmStreamPrepareHeader(st->Stream, &h, 0) != MMSYSERR_NOERROR) {
      h.fdwStatus = 0;
      FreeStage(st);
      return false;
    }
  } catch (...) {
    FreeStage(st);
    throw;
  }
  // The stage may now be handed the next stage's kept bytes behind its destination.
  c->Output = st->Dest;
  c->OutputSize = st->DestSize;
  c->Stages->push_back(st);
  return true;
}

// The chain of stages from src to dst, two formats that differ; with a conversion the
// stages are built into it, without one the chain is only looked for.
bool Walk(PACMConversion c, const WAVEFORMATEX* src, const WAVEFORMATEX* dst, bool realTime,
          int depth) {
  if (QueryOpen(src, dst, realTime)) return !c || AddStage(c, src, dst);
  if (depth > 4) return false;  // each step reaches the destination's rate and channels
  std::vector<uint8_t> buf;
  if (!Intermediate(src, dst, realTime, buf)) return false;
  const auto* mid = reinterpret_cast<const WAVEFORMATEX*>(buf.data());
  if (!QueryOpen(src, mid, realTime)) return false;
  if (c && !AddStage(c, src, mid)) return false;
  if (ACMFormatsDiffer(mid, dst)) return Walk(c, mid, dst, realTime, depth + 1);
  return true;
}

// One pass of n new bytes through the stages. End flushes a stage once everything before
// it has given all it holds.
int32_t Pass(PACMConversion c, DWORD count, bool end, bool* held = nullptr) {
  if (!c) return -1;
  if (held) *held = false;
  DWORD n = static_cast<DWORD>(std::min<int64_t>(count, c->Block));
  c->Leftover = false;
  c->Held = false;
  if (!end) c->Starved = false;
  bool final = end;  // every earlier stage has given out all it had
  for (size_t i = 0; i < c->Stages->size(); ++i) {
    TACMStage* st = (*c->Stages)[i];
    ACMSTREAMHEADER& h = st->Header;
    if (i == 0 && st->Source != c->FirstSource && n) std::memcpy(st->Source, c->FirstSource, n);
    const DWORD keep = st->Leftover;
    if (keep > 0) {
      uint8_t kept[KeepRoom];
      std::memcpy(kept, st->Source + st->SourceSize - keep, keep);
      std::memmove(st->Source + keep, st->Source, n);
      std::memcpy(st->Source, kept, keep);
    }
    h.cbSrcLength = n + keep;
    h.cbDstLength = st->DestSize;
    h.cbSrcLengthUsed = 0;
    h.cbDstLengthUsed = 0;
    const DWORD flags = final ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
    if (ACM.acmStreamConvert(st->Stream, &h, flags) != MMSYSERR_NOERROR) return -1;
    // Conversions are synchronous: a header that is not done when the call returns is a
    // failure, not something to wait for.
    if (!(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE)) return -1;
    const DWORD used = std::min(h.cbSrcLengthUsed, h.cbSrcLength);
    const DWORD left = h.cbSrcLength - used;
    if (left > KeepRoom) return -1;
    st->Leftover = left;
    if (left > 0) {
      std::memmove(st->Source + st->SourceSize - left, st->Source + used, left);
      c->Leftover = true;
    } else if (!end && h.cbDstLengthUsed == 0 && used > 0) {
      c->Starved = true;
    }
    // A full destination may mean more is held: the next stage is not flushed yet.
    if (h.cbDstLengthUsed >= st->DestSize) {
      c->Held = true;
      if (final && held && i + 1 < c->Stages->size()) *held = true;
      final = false;
    }
    n = h.cbDstLengthUsed;
  }
  c->OutputCount = n;
  c->ReadPos = 0;
  return static_cast<int32_t>(n);
}

}  // namespace

bool ACMFormatsDiffer(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
  if (!a || !b) return false;
  return a->wFormatTag != b->wFormatTag || a->wBitsPerSample != b->wBitsPerSample ||
         a->nChannels != b->nChannels || a->nSamplesPerSec != b->nSamplesPerSec;
}

void ACMSuggestPCMFormat(const WAVEFORMATEX* Format, WAVEFORMATEX& Result) {
  std::memset(&Result, 0, sizeof Result);
  if (!Format) return;
  if (Format->wFormatTag == WAVE_FORMAT_PCM) {
    std::memcpy(&Result, Format, sizeof Result);
    Result.cbSize = 0;
    return;
  }
  if (!ACMUsable()) return;
  WAVEFORMATEX candidate{};
  candidate.wFormatTag = WAVE_FORMAT_PCM;
  if (ACM.acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(Format), &candidate, sizeof candidate,
                           ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
    return;
  if (!QueryOpen(Format, &candidate, true)) return;
  Result = candidate;
}

bool ACMCanConvert(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTime) {
  if (!ACMUsable() || !Source || !Dest) return false;
  return !ACMFormatsDiffer(Source, Dest) || Walk(nullptr, Source, Dest, RealTime, 0);
}

PACMConversion ACMOpenConversion(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest,
                                 uint8_t* Buffer, bool RealTime, DWORD Size) {
  if (!ACMUsable() || !Source || !Dest || Source->nBlockAlign == 0) return nullptr;
  const int64_t block = int64_t{Source->nBlockAlign} * (Size / Source->nBlockAlign);
  if (block <= 0 || block > 0x7fffffff / 8) return nullptr;
  auto* c = static_cast<TACMConversion*>(ZeroAlloc(sizeof(TACMConversion)));
  c->Stages = new std::vector<TACMStage*>();
  c->FirstSource = Buffer;
  c->Block = static_cast<int32_t>(block);
  c->RealTime = RealTime;
  try {
    if (!ACMFormatsDiffer(Source, Dest) || !Walk(c, Source, Dest, RealTime, 0)) {
      ACMCloseConversion(c);
      return nullptr;
    }
  } catch (...) {
    ACMCloseConversion(c);
    throw;
  }
  if (!c->FirstSource) {
    c->FirstSource = c->Stages->front()->Source;
    c->OwnsFirstSource = false;  // the first stage owns and frees it
  }
  return c;
}

int32_t ACMConvertBlock(PACMConversion Conversion, DWORD Count) {
  return Pass(Conversion, Count, false);
}

int32_t ACMConvertEnd(PACMConversion Conversion, DWORD Count) {
  // Nothing out of the last stage while an earlier one may still hold more is no end:
  // go on until output comes or every stage has been flushed.
  for (int guard = 0; guard < 10000; ++guard) {
    bool held = false;
    const int32_t r = Pass(Conversion, Count, true, &held);
    if (r != 0 || !held) return r;
    Count = 0;
  }
  return 0;
}

bool ACMResetConversion(PACMConversion Conversion) {
  if (!Conversion) return false;
  Conversion->ReadPos = Conversion->OutputCount;
  Conversion->Leftover = false;
  Conversion->Starved = false;
  Conversion->Held = false;
  for (TACMStage* st : *Conversion->Stages) {
    st->Leftover = 0;
    st->Header.cbSrcLength = 0;
    st->Header.cbDstLength = st->DestSize;
    ACM.acmStreamConvert(st->Stream, &st->Header,
                         ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
  }
  return true;
}

void ACMCloseConversion(PACMConversion& Conversion) {
  if (!Conversion) return;
  if (Conversion->Stages) {
    for (auto it = Conversion->Stages->rbegin(); it != Conversion->Stages->rend(); ++it)
      FreeStage(*it);
    delete Conversion->Stages;
  }
  if (Conversion->OwnsFirstSource) std::free(Conversion->FirstSource);
  std::free(Conversion);
  Conversion = nullptr;
}

std::vector<std::vector<uint8_t>> ACMStageFormats(PACMConversion Conversion) {
  std::vector<std::vector<uint8_t>> out;
  if (!Conversion) return out;
  for (TACMStage* st : *Conversion->Stages) {
    const auto* p = reinterpret_cast<const uint8_t*>(st->DestFormat);
    out.emplace_back(p, p + Bytes(st->DestFormat));
  }
  return out;
}
