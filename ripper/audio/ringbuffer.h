// TMMRingBuffer: a passive element that decouples the two sides of a chain with a queue
// of NumBuffers slots of BufferSize bytes.
//
// qmWrite: pushes are queued; at half full the worker writes the queue out to Output in
// chunks of up to 64 KiB; Stop writes out the rest on the calling thread. qmRead: the
// worker keeps the queue filled from Input below half full and pulls are served from it.
// qmDuplex queues pushes and serves pulls without a worker; qmNone passes through.
//
// One mutex, alive as long as the object, guards the slots, the indices and the run
// flags. The slots are freed only by Close on the controlling thread, after the worker
// has ended and no pushing or pulling thread is inside. A failure of the worker is kept
// and raised as EMMBufferError by the next push or pull, or by Stop/Close, so that the
// driving element fails instead of losing data without a word. Waits of the UI thread
// for the worker keep serving blocking calls, so Stop cannot deadlock against a sink
// that fires a synchronised event from the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "ripper/audio/dspobj.h"

class EMMBufferError : public Exception {
 public:
  using Exception::Exception;
};

enum TMMQueueMode { qmNone, qmRead, qmWrite, qmDuplex };

class TMMQueueThread;

class TMMRingBuffer : public TMMDSPComponent {
 public:
  explicit TMMRingBuffer(TComponent* AOwner = nullptr);
  ~TMMRingBuffer() override;

  void SetBufferSize(int32_t Value) override;
  int32_t GetBufferSize() const override { return TMMDSPComponent::GetBufferSize(); }
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  void BufferReady(PMMWaveHdr lpWaveHdr) override;
  void BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  int32_t GetNumBuffers() const { return FNumBuffers; }
  void SetNumBuffers(int32_t Value);
  TMMQueueMode GetQueueMode() const { return FQueueMode; }
  void SetQueueMode(TMMQueueMode Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  bool GetWaitIfFull() const { return FWaitIfFull; }
  void SetWaitIfFull(bool Value) { FWaitIfFull = Value; }
  bool GetLoopIfEmpty() const { return FLoopIfEmpty; }
  void SetLoopIfEmpty(bool Value) { FLoopIfEmpty = Value; }
  int32_t GetTimeOut() const { return FTimeOut; }
  void SetTimeOut(int32_t Value) { FTimeOut = Value; }

  // Queries, each under the lock.
  bool Empty();
  bool Full();
  int Count();
  int64_t Bytes();
  int64_t FreeBytes();

  TNotifyEvent OnOverlow;  // the published spelling
  TNotifyEvent OnEmpty;
  TNotifyEvent OnFillQueue;
  TNotifyEvent OnFillQueueEnd;
  TNotifyEvent OnFlushQueue;
  TNotifyEvent OnFlushQueueEnd;

 protected:
  void Destroy() override;

 private:
  friend class TMMQueueThread;

  struct Slot {
    std::vector<char> data;
    DWORD size = 0;
    DWORD user = 0;
    DWORD flags = 0;  // bit 0: no more data after it; bit 1: the source restarted
  };

  void Refuse();
  void StartWorker();
  void EndWorker();
  void QueueClose();
  void StopPass();
  void WaitIdle();
  void ResetCounters();
  // Raises the worker's failure; Always: also when it was raised before.
  void RaiseFailure(bool Always);

  // Queues Size bytes in slots of at most BufferSize; Flags go with the last piece.
  void WriteQueue(const char* Data, size_t Size, DWORD User, DWORD Flags, bool FromPush);
  // Reads at most Size bytes from the front slot. Pull: a pull of the chain, which an
  // empty queue answers with the last slot again, silence or the end; the flush gets 0.
  size_t ReadQueue(char* Data, size_t Size, DWORD& User, DWORD& Flags, bool Pull);
  size_t ReadMany(char* Data, size_t Size);

  void FillPass();
  void FlushPass();
  void Fire(const TNotifyEvent& Event);

  int Half() const { return FNumBuffers / 2; }

  // Guards everything below up to the worker.
  std::mutex FLock;
  std::vector<Slot> FSlots;
  TMMWaveHdrPtr FTransfer;  // the worker's (or the final flush's) record
  int FCount = 0;
  int64_t FBytes = 0;
  int FWriteIndex = 0;
  int FReadIndex = 0;
  int FLastIndex = 0;
  bool FQOpened = false;
  bool FPrimed = false;
  bool FStopping = false;
  bool FInputEnded = false;     // read mode: the input has reported its end
  bool FWorkRequested = false;  // a worker pass is asked for or running
  bool FCallerFlush = false;    // Stop writes the queue out on its own thread
  bool FWorkerAlive = false;
  int FUsers = 0;  // pushing and pulling threads inside the queue
  DWORD FLoopRec = 0, FLoopCount = 0, FLoopsLeft = 0;
  int32_t FLoopMark = 0;
  std::exception_ptr FFailure;
  bool FFailureRaised = false;

  std::unique_ptr<TMMQueueThread> FWorker;  // controlling thread only

  size_t FChunk = 65536;
  int32_t FNumBuffers = 20;
  TMMQueueMode FQueueMode = qmNone;
  std::atomic<bool> FEnabled{true};
  std::atomic<bool> FWaitIfFull{false};
  std::atomic<bool> FLoopIfEmpty{false};
  std::atomic<int32_t> FTimeOut{10000};
};

class TMMQueueThread : public TMMDSPThread {
 public:
  explicit TMMQueueThread(TMMRingBuffer* Ring) : TMMDSPThread(Ring), FRing(Ring) {}

 protected:
  void Execute() override;

 private:
  TMMRingBuffer* FRing;
};
