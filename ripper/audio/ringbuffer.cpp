#include "ripper/audio/ringbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/rtl/syncobjs.h"
#include "ripper/audio/mmres.h"

namespace {

constexpr size_t kMaxChunk = 65536;  // one pull of the fill pass, one push of the flush pass
constexpr DWORD kSlotEnd = 1;        // no more data after this slot
constexpr DWORD kSlotRestarted = 2;  // the source restarted while producing it

}  // namespace

TMMRingBuffer::TMMRingBuffer(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  SetExposedLinks(true, true);
}

TMMRingBuffer::~TMMRingBuffer() {
  // Deleted without Free: the worker must not outlive the object.
  try {
    QueueClose();
  } catch (...) {
  }
}

void TMMRingBuffer::Destroy() {
  try {
    QueueClose();
  } catch (...) {
  }
  TMMDSPComponent::Destroy();
}

void TMMRingBuffer::Fire(const TNotifyEvent& Event) {
  if (Event) Event(this);
}

void TMMRingBuffer::Refuse() { throw EMMBufferError(LoadResString(SChangePropertyWhileOpen)); }

void TMMRingBuffer::SetNumBuffers(int32_t Value) {
  if (Value == FNumBuffers || Value <= 1) return;
  if (FOpened) Refuse();
  FNumBuffers = Value;
}

void TMMRingBuffer::SetQueueMode(TMMQueueMode Value) {
  if (Value == FQueueMode) return;
  if (FOpened) Refuse();
  FQueueMode = Value;
}

void TMMRingBuffer::SetBufferSize(int32_t Value) {
  if (Value == GetBufferSize()) return;
  if (FOpened) Refuse();
  TMMDSPComponent::SetBufferSize(std::max(Value, 32));
}

bool TMMRingBuffer::Empty() {
  std::lock_guard lock(FLock);
  return FCount == 0;
}

bool TMMRingBuffer::Full() {
  std::lock_guard lock(FLock);
  return FQOpened && FCount == FNumBuffers;
}

int TMMRingBuffer::Count() {
  std::lock_guard lock(FLock);
  return FCount;
}

int64_t TMMRingBuffer::Bytes() {
  std::lock_guard lock(FLock);
  return FBytes;
}

int64_t TMMRingBuffer::FreeBytes() {
  std::lock_guard lock(FLock);
  return static_cast<int64_t>(GetBufferSize()) * (FNumBuffers - FCount);
}

void TMMRingBuffer::ResetCounters() {
  std::lock_guard lock(FLock);
  FCount = 0;
  FBytes = 0;
  FWriteIndex = FReadIndex = FLastIndex = 0;
  FPrimed = false;
  FInputEnded = false;
  for (Slot& s : FSlots) s.size = s.user = s.flags = 0;
}

void TMMRingBuffer::RaiseFailure(bool Always) {
  std::string text;
  {
    std::lock_guard lock(FLock);
    if (!FFailure || (FFailureRaised && !Always)) return;
    FFailureRaised = true;
    text = ExceptionMessage(FFailure);
  }
  throw EMMBufferError(text);
}

// ---------------------------------------------------------------------------------------
// Open and close

void TMMRingBuffer::Open() {
  TMMDSPComponent::Open();
  {
    std::lock_guard lock(FLock);
    if (FQOpened) return;
  }
  const size_t size = static_cast<size_t>(GetBufferSize());
  try {
    std::vector<Slot> slots(static_cast<size_t>(FNumBuffers));
    for (Slot& s : slots) s.data.assign(size, 0);
    TMMWaveHdrPtr transfer;
    if (FQueueMode != qmNone)
      transfer = AllocWaveHdr(static_cast<int32_t>(std::max(kMaxChunk, size)));
    std::lock_guard lock(FLock);
    FSlots = std::move(slots);
    FTransfer = std::move(transfer);
    FChunk = std::max((kMaxChunk / size) * size, size);
    FCount = 0;
    FBytes = 0;
    FWriteIndex = FReadIndex = FLastIndex = 0;
    FPrimed = false;
    FInputEnded = false;
    FLoopRec = 0;
    FStopping = false;
    FWorkRequested = false;
    FCallerFlush = false;
    FFailure = nullptr;
    FFailureRaised = false;
    FQOpened = true;
  } catch (const std::bad_alloc&) {
    TMMDSPComponent::Close();
    throw;
  }
  if (FQueueMode == qmRead || FQueueMode == qmWrite) {
    try {
      StartWorker();
    } catch (...) {
      QueueClose();
      TMMDSPComponent::Close();
      throw;
    }
  }
}

void TMMRingBuffer::StartWorker() {
  const std::string failed = "RingBuffer:\n\r" + LoadResString(SCouldNotCreateThread);
  bool ready = false;
  try {
    FWorker = std::make_unique<TMMQueueThread>(this);
    FWorker->SetPriority(tpHigher);
    ready = FWorker->StartAndWaitReady(5000);
  } catch (const std::system_error&) {
    FWorker.reset();
    throw EMMBufferError(failed);
  }
  if (!ready) throw EMMBufferError(failed);
}

void TMMRingBuffer::EndWorker() {
  if (!FWorker) return;
  // Serves blocking calls while it waits.
  FWorker->TerminateAndWait();
  FWorker.reset();
}

void TMMRingBuffer::QueueClose() {
  {
    std::lock_guard lock(FLock);
    if (!FQOpened) {
      if (!FWorker) return;
    }
    FStopping = true;
  }
  std::exception_ptr failure;
  try {
    StopPass();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(FLock);
    FQOpened = false;
  }
  SignalWaiters();  // a push waiting for a free slot gives up
  WaitUntil([this] {
    std::lock_guard lock(FLock);
    return FUsers == 0;
  });
  EndWorker();
  {
    std::lock_guard lock(FLock);
    FSlots.clear();
    FSlots.shrink_to_fit();
    FTransfer.reset();
    FCount = 0;
    FBytes = 0;
  }
  if (failure) std::rethrow_exception(failure);
  RaiseFailure(false);
}

void TMMRingBuffer::Close() {
  std::exception_ptr failure;
  try {
    QueueClose();
  } catch (...) {
    failure = std::current_exception();
  }
  TMMDSPComponent::Close();
  if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------
// Start, stop, reset

void TMMRingBuffer::Start() {
  {
    std::lock_guard lock(FLock);
    FStopping = false;
  }
  TMMDSPComponent::Start();
}

void TMMRingBuffer::WaitIdle() {
  WaitUntil([this] {
    std::lock_guard lock(FLock);
    return !FWorkRequested || FFailure || !FWorkerAlive;
  });
}

void TMMRingBuffer::StopPass() {
  {
    std::lock_guard lock(FLock);
    if (!FQOpened) return;
  }
  if (FQueueMode == qmRead || FQueueMode == qmWrite) {
    // Waits until no pass runs and, in write mode, takes the flush over in the same look:
    // a push in between would otherwise start a pass of the worker alongside ours, both
    // on the one transfer record.
    bool claimed = false;
    WaitUntil([this, &claimed] {
      std::lock_guard lock(FLock);
      if (FWorkRequested && !FFailure && FWorkerAlive) return false;
      claimed = FQueueMode == qmWrite && !FFailure;
      if (claimed) FCallerFlush = true;
      return true;
    });
    if (claimed) {
      std::exception_ptr error;
      try {
        FlushPass();
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(FLock);
        FCallerFlush = false;
      }
      SignalWaiters();  // a push waiting for a free slot may now ask the worker
      WaitIdle();
      if (error) {
        ResetCounters();
        std::rethrow_exception(error);
      }
    }
  }
  ResetCounters();
  RaiseFailure(false);
}

void TMMRingBuffer::Stop() {
  {
    std::lock_guard lock(FLock);
    FPrimed = false;
    FStopping = true;
    FLoopRec = 0;
  }
  std::exception_ptr failure;
  try {
    StopPass();
  } catch (...) {
    failure = std::current_exception();
  }
  TMMDSPComponent::Stop();
  if (failure) std::rethrow_exception(failure);
}

void TMMRingBuffer::Reset() {
  Stop();
  ResetCounters();
  {
    std::lock_guard lock(FLock);
    FStopping = false;
  }
  TMMDSPComponent::Reset();
}

// ---------------------------------------------------------------------------------------
// The queue

void TMMRingBuffer::WriteQueue(const char* Data, size_t Size, DWORD User, DWORD Flags,
                               bool FromPush) {
  if (!Data || Size == 0) return;
  const size_t slotSize = static_cast<size_t>(GetBufferSize());
  std::unique_lock lock(FLock);
  if (!FQOpened) return;
  if (FFailure) {
    lock.unlock();
    RaiseFailure(true);
  }
  ++FUsers;
  bool overflow = false;
  while (Size > 0) {
    if (FCount >= FNumBuffers) {
      if (!FromPush) break;  // the fill pass stops at a full queue
      if (FQueueMode != qmWrite || !FWaitIfFull) {
        overflow = true;  // the rest of this push is lost
        break;
      }
      if (!FWorkRequested && !FCallerFlush) FWorkRequested = true;
      lock.unlock();
      SignalWaiters();
      WaitUntil([this] {
        std::lock_guard l(FLock);
        return FCount < FNumBuffers || !FQOpened || FFailure || (!FWorkRequested && !FCallerFlush);
      });
      lock.lock();
      if (!FQOpened || FFailure) break;
      continue;
    }
    const size_t piece = std::min(Size, slotSize);
    Slot& s = FSlots[static_cast<size_t>(FWriteIndex)];
    std::memcpy(s.data.data(), Data, piece);
    s.size = static_cast<DWORD>(piece);
    s.user = User;
    s.flags = piece == Size ? Flags : 0;
    FWriteIndex = (FWriteIndex + 1) % FNumBuffers;
    ++FCount;
    FBytes += static_cast<int64_t>(piece);
    Data += piece;
    Size -= piece;
    if (FQueueMode == qmWrite && FCount >= Half() && !FWorkRequested && !FCallerFlush) {
      FWorkRequested = true;
    }
  }
  const bool failed = FFailure != nullptr;
  --FUsers;
  lock.unlock();
  SignalWaiters();
  if (failed && FromPush) RaiseFailure(true);
  if (overflow) Fire(OnOverlow);
}

size_t TMMRingBuffer::ReadQueue(char* Data, size_t Size, DWORD& User, DWORD& Flags, bool Pull) {
  User = 0;
  Flags = 0;
  if (!Data || Size == 0) return 0;
  std::unique_lock lock(FLock);
  if (!FQOpened) return 0;
  if (FQueueMode == qmRead && FEnabled && FCount < Half() && !FWorkRequested && FWorkerAlive) {
    FWorkRequested = true;
    lock.unlock();
    SignalWaiters();
    if (!FPrimed) {
      const bool done = WaitUntil(
          [this] {
            std::lock_guard l(FLock);
            return !FWorkRequested || !FQOpened || FFailure;
          },
          static_cast<uint32_t>(std::max<int32_t>(FTimeOut, 0)));
      lock.lock();
      if (!done || !FQOpened || FCount == 0) return 0;
      FPrimed = true;
    } else {
      lock.lock();
    }
  } else if (FQueueMode == qmDuplex && !FPrimed) {
    std::memset(Data, 0, Size);
    if (FCount > Half()) FPrimed = true;
    return Size;
  }
  if (!FQOpened) return 0;
  if (FCount == 0 && !Pull) return 0;  // emptied by a stop meanwhile
  if (FCount == 0) {
    lock.unlock();
    Fire(OnEmpty);
    lock.lock();
    if (!FQOpened || FSlots.empty()) return 0;
    const WAVEFORMATEX* f = GetWaveFormat();
    const bool pcm = f && f->wFormatTag == WAVE_FORMAT_PCM;
    if (FLoopIfEmpty || !pcm) {
      const Slot& s = FSlots[static_cast<size_t>(FLastIndex)];
      const size_t n = std::min<size_t>(s.size, Size);
      std::memcpy(Data, s.data.data(), n);
      User = s.user;
      Flags = s.flags;
      return n;
    }
    if (FInputEnded) {
      // Drained after the input ended: the end, not silence that would never stop.
      Flags = kSlotEnd;
      return 0;
    }
    std::memset(Data, f->wBitsPerSample == 8 ? 128 : 0, Size);
    return Size;
  }
  Slot& s = FSlots[static_cast<size_t>(FReadIndex)];
  const size_t n = std::min<size_t>(s.size, Size);
  std::memcpy(Data, s.data.data(), n);
  User = s.user;
  Flags = s.flags;
  if (s.size > n) {
    std::memmove(s.data.data(), s.data.data() + n, s.size - n);
    s.size -= static_cast<DWORD>(n);
  } else {
    FLastIndex = FReadIndex;
    FReadIndex = (FReadIndex + 1) % FNumBuffers;
    --FCount;
  }
  FBytes -= static_cast<int64_t>(n);
  lock.unlock();
  SignalWaiters();  // a push may wait for a free slot
  return n;
}

size_t TMMRingBuffer::ReadMany(char* Data, size_t Size) {
  size_t total = 0;
  while (total < Size && !Empty()) {
    DWORD user, flags;
    const size_t n = ReadQueue(Data + total, Size - total, user, flags, false);
    if (n == 0) break;
    total += n;
  }
  return total;
}

void TMMRingBuffer::FlushPass() {
  {
    std::lock_guard lock(FLock);
    if (!FQOpened || FBytes == 0) return;
  }
  Fire(OnFlushQueue);
  for (;;) {
    int64_t bytes;
    {
      std::lock_guard lock(FLock);
      bytes = FQOpened ? FBytes : 0;
    }
    if (bytes <= 0) break;
    TMMWaveHdr* h = FTransfer.get();
    const size_t want = std::min<size_t>(static_cast<size_t>(bytes), FChunk);
    const size_t got = ReadMany(h->lpData, want);
    if (got == 0) break;
    h->dwBytesRecorded = static_cast<DWORD>(got);
    h->dwBufferLength = static_cast<DWORD>(FChunk);
    h->dwUser = 0;
    h->LoopRec = h->LoopCount = h->LoopsLeft = 0;
    h->LoopMark = 0;
    TMMDSPComponent::BufferReady(h);
    Sleep(0);
  }
  Fire(OnFlushQueueEnd);
}

void TMMRingBuffer::FillPass() {
  {
    std::lock_guard lock(FLock);
    if (!FQOpened || FCount >= FNumBuffers) return;
  }
  Fire(OnFillQueue);
  for (;;) {
    int64_t freeBytes = FreeBytes();
    if (freeBytes <= 0) break;
    TMMWaveHdr* h = FTransfer.get();
    h->dwBufferLength =
        static_cast<DWORD>(std::min<int64_t>(freeBytes, static_cast<int64_t>(FChunk)));
    h->dwBytesRecorded = 0;
    {
      std::lock_guard lock(FLock);
      h->LoopRec = FLoopRec;
      h->LoopCount = FLoopCount;
      h->LoopsLeft = FLoopsLeft;
      h->LoopMark = FLoopMark;
    }
    bool more = false;
    TMMDSPComponent::BufferLoad(h, more);
    Sleep(0);
    const size_t got = std::min<size_t>(h->dwBytesRecorded, h->dwBufferLength);
    if (got == 0) {
      // The input has nothing more: mark the end on the last slot written, or, when the
      // queue is empty, on the slot an empty queue delivers again.
      std::lock_guard lock(FLock);
      FInputEnded = true;
      if (FCount > 0) {
        FSlots[static_cast<size_t>((FWriteIndex + FNumBuffers - 1) % FNumBuffers)].flags |=
            kSlotEnd;
      } else if (!FSlots.empty()) {
        FSlots[static_cast<size_t>(FLastIndex)].flags |= kSlotEnd;
      }
      break;
    }
    DWORD flags = more ? 0 : kSlotEnd;
    {
      std::lock_guard lock(FLock);
      FLoopRec = h->LoopRec;
      FLoopCount = h->LoopCount;
      FLoopsLeft = h->LoopsLeft;
      FLoopMark = h->LoopMark;
      if (FLoopMark != 0) flags |= kSlotRestarted;
      FInputEnded = !more;
    }
    WriteQueue(h->lpData, got, 0, flags, false);
    bool stopping;
    {
      std::lock_guard lock(FLock);
      FLoopMark = 0;
      stopping = FStopping;
    }
    if (!more || stopping) break;
    Sleep(0);
  }
  Fire(OnFillQueueEnd);
}

void TMMRingBuffer::BufferReady(PMMWaveHdr lpWaveHdr) {
  if (FQueueMode == qmNone || FQueueMode == qmRead) {
    TMMDSPComponent::BufferReady(lpWaveHdr);
    return;
  }
  if (!FEnabled) return;
  WriteQueue(lpWaveHdr->lpData, lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwUser, 0, true);
}

void TMMRingBuffer::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (FQueueMode == qmNone || FQueueMode == qmWrite) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  bool queued;
  {
    std::lock_guard lock(FLock);
    if (!FQOpened) return;
    if (FFailure) {
      queued = false;
    } else {
      queued = FBytes > 0;
    }
  }
  RaiseFailure(true);
  if (FEnabled || queued || FQueueMode == qmDuplex) {
    {
      std::lock_guard lock(FLock);
      if ((lpWaveHdr->LoopRec != 0) != (FLoopRec != 0)) {
        FLoopRec = lpWaveHdr->LoopRec;
        if (FLoopRec != 0) {
          FLoopCount = lpWaveHdr->LoopCount;
          FLoopsLeft = lpWaveHdr->LoopsLeft;
          FLoopMark = 0;
        }
      }
    }
    DWORD user, flags;
    const size_t n = ReadQueue(lpWaveHdr->lpData, lpWaveHdr->dwBufferLength, user, flags, true);
    RaiseFailure(true);
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(n);
    lpWaveHdr->dwUser = user;
    lpWaveHdr->LoopMark = (flags & kSlotRestarted) ? -1 : 0;
    MoreBuffers = FQueueMode == qmDuplex ? true : (flags & kSlotEnd) == 0;
    return;
  }
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
}

// ---------------------------------------------------------------------------------------
// The worker

void TMMQueueThread::Execute() {
  TMMRingBuffer* r = FRing;
  {
    std::lock_guard lock(r->FLock);
    r->FWorkerAlive = true;
  }
  SignalReady();
  // A pass is asked for by setting FWorkRequested under the ring's lock, and ends by
  // clearing it: the ring's waits read it as "a pass is pending or running".
  while (AwaitWork([r] {
    std::lock_guard lock(r->FLock);
    return r->FWorkRequested;
  })) {
    try {
      if (r->FQueueMode == qmRead) {
        r->FillPass();
      } else {
        r->FlushPass();
      }
    } catch (...) {
      // Kept for the controlling side; the memory stays until Close.
      {
        std::lock_guard lock(r->FLock);
        r->FFailure = std::current_exception();
        r->FWorkRequested = false;
        r->FWorkerAlive = false;
      }
      SignalWaiters();
      break;
    }
    {
      std::lock_guard lock(r->FLock);
      r->FWorkRequested = false;
    }
    SignalWaiters();
  }
  std::lock_guard lock(r->FLock);
  r->FWorkerAlive = false;
}
