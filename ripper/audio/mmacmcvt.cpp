#include "ripper/audio/mmacmcvt.h"

#include <algorithm>
#include <cstring>

const char* const SUnableToConvert = "Unable to convert to destination format";

namespace {

constexpr int32_t ConvertBlock = 8192;
constexpr int MaxEmptyPulls = 5;

}  // namespace

TMMACMConverter::TMMACMConverter(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  SetExposedLinks(true, true);
}

TMMACMConverter::~TMMACMConverter() { ACMCloseConversion(FConversion); }

void TMMACMConverter::Destroy() {
  ACMCloseConversion(FConversion);
  TMMDSPComponent::Destroy();
}

void TMMACMConverter::Loaded() {
  // The base would take its own format for a destination; only the conversion decides
  // what is handed on.
  TMMCustomDSPComponent::Loaded();
  UpdateConversion();
}

void TMMACMConverter::SetWaveFormat(const WAVEFORMATEX* Format) {
  if (!Format || InState(csLoading | csReading | csDestroying)) return;
  FRequested = CopyWaveFormat(Format);
  UpdateConversion();
}

void TMMACMConverter::SetFormatFromInput(const WAVEFORMATEX* Format) {
  if (Format && Format == FSource.get()) return;
  FSource = Format ? CopyWaveFormat(Format) : PWaveFormatEx();
  UpdateConversion();
}

void TMMACMConverter::InitDestFormat() {
  FWorking = FRequested ? CopyWaveFormat(FRequested.get()) : PWaveFormatEx();
}

void TMMACMConverter::UpdateConversion() {
  FDiffer = false;
  FCanConvert = false;
  if (FSource) {
    InitDestFormat();
    if (ACMFormatsDiffer(FSource.get(), FWorking.get())) {
      FDiffer = true;
      if (ACMCanConvert(FSource.get(), FWorking.get(), RealTime())) {
        FCanConvert = true;
        TMMDSPComponent::SetWaveFormat(FWorking.get());
        return;
      }
    }
  }
  if (FSource) {
    TMMDSPComponent::SetWaveFormat(FSource.get());
  } else if (GetWaveFormat()) {
    TMMDSPComponent::SetWaveFormat(nullptr);
  }
}

void TMMACMConverter::Open() {
  if (!FConvOpened) {
    if (FDiffer) {
      if (FCanConvert) {
        FBlock = ConvertBlock;
        FConversion =
            ACMOpenConversion(FSource.get(), GetWaveFormat(), nullptr, RealTime(), ConvertBlock);
        // Whole source blocks: a conversion takes no more than its own block a call.
        if (FConversion)
          FBlock = FConversion->Block;
        else
          FCanConvert = false;
      }
      if (!FCanConvert) throw EMMConverterError(SUnableToConvert);
    }
    FFailed = false;
    FConvOpened = true;
  }
  TMMDSPComponent::Open();
}

void TMMACMConverter::Close() {
  if (FConvOpened) {
    Stop();
    FConvOpened = false;
    ACMCloseConversion(FConversion);
  }
  TMMDSPComponent::Close();
}

void TMMACMConverter::Start() {
  TMMDSPComponent::Start();
  if (FConvOpened && !FConvStarted) {
    FConvStarted = true;
    FMoreData = false;
    FInputExhausted = false;
    FFlushDone = false;
    FPushed = false;
  }
}

void TMMACMConverter::Stop() {
  if (FConvStarted) {
    // What the codecs still hold belongs to the end of a pushed run: the sink after the
    // element is stopped after it, so it still takes the tail.
    if (FPushed && FConversion && !FFailed && GetOutput()) {
      try {
        Flush();
      } catch (...) {
        FConvStarted = false;
        TMMDSPComponent::Stop();
        throw;
      }
    }
    FConvStarted = false;
    if (FConversion) FConversion->ReadPos = FConversion->OutputCount;
  }
  TMMDSPComponent::Stop();
}

// Until the codecs report their end: however much they still hold, it is handed on.
void TMMACMConverter::Flush() {
  for (;;) {
    const int32_t r = ACMConvertEnd(FConversion, 0);
    if (r < 0) Fail();
    if (r == 0) break;
    PushOutput();
  }
}

// Hands on what the stages still hold of the last block, so that output never piles up
// inside them, whatever the source format claims of its rate.
void TMMACMConverter::Drain() {
  while (FConvStarted && FConversion->Held) {
    if (ACMConvertBlock(FConversion, 0) < 0) Fail();
    PushOutput();
  }
}

void TMMACMConverter::Reset() {
  TMMDSPComponent::Reset();
  if (FConversion) {
    ACMResetConversion(FConversion);
    FInputExhausted = false;
    FFlushDone = false;
    FFailed = false;
  }
}

void TMMACMConverter::Fail() {
  FCanConvert = false;
  FFailed = true;
  throw EMMConverterError(SUnableToConvert);
}

// Hands on what the conversion holds, in pieces no larger than the buffer size.
void TMMACMConverter::PushOutput() {
  const int32_t size = std::max<int32_t>(GetBufferSize(), 1);
  while (FConvStarted && FConversion->ReadPos < FConversion->OutputCount) {
    FRecord = TMMWaveHdr{};
    const DWORD m =
        std::min<DWORD>(FConversion->OutputCount - FConversion->ReadPos, static_cast<DWORD>(size));
    FRecord.lpData = reinterpret_cast<char*>(FConversion->Output + FConversion->ReadPos);
    FRecord.dwBufferLength = m;
    FRecord.dwBytesRecorded = m;
    FConversion->ReadPos += m;
    TMMDSPComponent::BufferReady(&FRecord);
  }
}

void TMMACMConverter::BufferReady(PMMWaveHdr lpWaveHdr) {
  if (!FConvOpened || !FConvStarted || !GetOutput() || !lpWaveHdr) return;
  if (!FDiffer) {
    TMMDSPComponent::BufferReady(lpWaveHdr);
    return;
  }
  if (!FCanConvert || !FConversion || FFailed) return;  // never unconverted under the destination
  FPushed = true;
  DWORD remaining = lpWaveHdr->dwBytesRecorded;
  DWORD offset = 0;
  try {
    while (FConvStarted && remaining > 0) {
      const DWORD n = std::min<DWORD>(remaining, static_cast<DWORD>(FBlock));
      std::memcpy(FConversion->FirstSource, lpWaveHdr->lpData + offset, n);
      const int32_t r = ACMConvertBlock(FConversion, n);
      if (r < 0 || (r == 0 && !FConversion->Leftover && !FConversion->Starved)) Fail();
      remaining -= n;
      offset += n;
      PushOutput();
      Drain();
    }
  } catch (...) {
    FCanConvert = false;
    FFailed = true;
    throw;
  }
}

void TMMACMConverter::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!FConvOpened || !FConvStarted || !GetInput() || !lpWaveHdr) return;
  if (!FDiffer) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  if (!FCanConvert || !FConversion || FFailed) {
    MoreBuffers = false;
    return;
  }
  try {
    int64_t want = lpWaveHdr->dwBufferLength - lpWaveHdr->dwBytesRecorded;
    int retries = 0;
    for (;;) {
      const DWORD pending = FConversion->OutputCount - FConversion->ReadPos;
      if (pending > 0 && want > 0) {
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(pending, want));
        std::memcpy(lpWaveHdr->lpData + lpWaveHdr->dwBytesRecorded,
                    FConversion->Output + FConversion->ReadPos, n);
        want -= n;
        FConversion->ReadPos += n;
        lpWaveHdr->dwBytesRecorded += n;
      }
      if (!FConvStarted || want <= 0) break;
      // What the stages still hold comes before new input.
      if (FConversion->Held) {
        if (ACMConvertBlock(FConversion, 0) < 0) Fail();
        continue;
      }
      DWORD got = 0;
      if (!FInputExhausted) {
        FRecord = TMMWaveHdr{};
        FRecord.lpData = reinterpret_cast<char*>(FConversion->FirstSource);
        FRecord.dwBufferLength = static_cast<DWORD>(FBlock);
        CopyLoopWords(*lpWaveHdr, FRecord);
        FMoreData = false;
        TMMDSPComponent::BufferLoad(&FRecord, FMoreData);
        got = std::min<DWORD>(FRecord.dwBytesRecorded, static_cast<DWORD>(FBlock));
        CopyLoopWords(FRecord, *lpWaveHdr);
        if (!FMoreData || got == 0) FInputExhausted = true;
      }
      if (got > 0 && FConvStarted) {
        const int32_t r = ACMConvertBlock(FConversion, got);
        if (r < 0) Fail();
        if (r > 0) continue;
        if (!FInputExhausted) {
          if (++retries >= MaxEmptyPulls) Fail();
          continue;
        }
        // The last block gave nothing: flush what the stages hold.
        const int32_t e = ACMConvertEnd(FConversion, 0);
        if (e < 0) Fail();
        if (e > 0) continue;
        FFlushDone = true;
        break;
      }
      if (!FConvStarted || FFlushDone) break;
      const int32_t e = ACMConvertEnd(FConversion, 0);
      if (e < 0) Fail();
      if (e <= 0) {
        FFlushDone = true;
        break;
      }
    }
    // The tail the codecs hold counts as more data until a flush gave nothing.
    MoreBuffers = FMoreData || FConversion->ReadPos < FConversion->OutputCount ||
                  FConversion->Leftover || (FInputExhausted && !FFlushDone);
  } catch (...) {
    FCanConvert = false;
    FFailed = true;
    throw;
  }
}
