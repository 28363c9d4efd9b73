// TMMTrigger: the driving element that moves data through a chain whose source cannot
// push by itself (a CD reader, a converter, a wave file).
//
// The public operations run on the UI thread. Start opens the stretch if needed and
// loads the first buffer on the caller's thread; the worker then repeats push, pull,
// sleep(Interval) until the source ends, a stop arrives or a step fails. The end of a
// run is always completed on the UI thread: the worker posts message 32769 and the
// trigger's window runs Stop there, so OnStop, OnClose and the stretch's stop and close
// never run on the worker. Every run that starts ends with exactly one OnStop, and every
// open with exactly one OnClose; OnError fires where an error arises.
//
// One mutex covers the run state shared with the worker (the buffer in flight, the stop
// request, the pending stop, more buffers, the pause and the failure), so that of a stop
// asked for by the UI thread and the end of a buffer on the worker exactly one side
// completes the stop.
//
// Pause is cooperative: the worker finishes the buffer in hand and then waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/syncobjs.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/dspobj.h"

class EMMTriggerError : public Exception {
 public:
  using Exception::Exception;
};

// The message the worker posts when a run ends; WParam is the number of the run.
constexpr uint32_t MM_TRIGGER_STOP = 32769;  // WM_APP + 1

class TMMTriggerThread;

class TMMTrigger : public TMMCustomSoundComponent {
 public:
  explicit TMMTrigger(TComponent* AOwner = nullptr);
  ~TMMTrigger() override;

  // Fires OnError, then raises EMMTriggerError with Text.
  virtual void Error(const std::string& Text);

  // The public operations; UI thread.
  void Open() override;
  void Close() override;
  void Start() override;
  void Pause() override;
  void Restart() override;
  void Stop() override;

  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void SetBufferSize(int32_t Value) override;
  // A trigger takes no pushed data.
  void BufferReady(PMMWaveHdr lpWaveHdr) override;
  void BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  int32_t GetInterval() const { return FInterval; }
  void SetInterval(int32_t Value);
  TMMTimeFormats GetTimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMMTimeFormats Value) { FTimeFormat = Value; }

  // The trigger's own state (UI thread).
  bool IsOpened() const { return FStOpened; }
  bool IsStarted() const { return FStStarted; }
  bool IsPaused() const { return FStPaused; }

  TNotifyEvent OnError;
  TMMBufferEvent OnBufferFilled;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;

 protected:
  // Reached by another driving element's walk: the public operations.
  void ChainOpen() override { Open(); }
  void ChainClose() override { Close(); }
  void ChainStart() override { Start(); }
  void ChainPause() override { Pause(); }
  void ChainRestart() override { Restart(); }
  void ChainStop() override { Stop(); }

  void Destroy() override;

 private:
  friend class TMMTriggerThread;

  void StartWorker();
  void EndWorker();
  // Asks the worker for the next buffer.
  void RequestBuffer();
  // Loads the buffer from the input; returns the bytes loaded and sets FMoreBuffers.
  // Ended: the input reported its end.
  int32_t Load(bool* Ended = nullptr);
  // The base push: OnBufferReady, then Output.
  void Push();
  void CompleteStop();
  void DoClose(std::exception_ptr Failure);
  // Closes, also when a stop is still waiting for the buffer in flight; for destruction.
  void Shutdown();
  void FireError() noexcept;
  void WndProc(TMessage& Msg);

  // Worker thread: one turn; true when the next turn follows after the interval.
  bool ProcessBuffer();

  std::unique_ptr<THiddenWindow> FWindow;  // created once, kept until destruction
  std::atomic<HWND> FWnd{0};
  TMMWaveHdrPtr FBuffer;  // exists while open; the worker uses it only while in flight
  std::unique_ptr<TMMTriggerThread> FWorker;  // UI thread only

  // The trigger's state and close bookkeeping; UI thread only.
  bool FStOpened = false;
  bool FStStarted = false;
  bool FStPaused = false;
  bool FClosing = false;
  bool FClosePending = false;
  bool FShutDown = false;

  // The run state, guarded by FLock.
  std::mutex FLock;
  int FInFlight = 0;
  bool FStopRequested = true;
  bool FStopPending = false;
  bool FMoreBuffers = false;
  bool FRunStarted = false;  // the worker may process buffers
  bool FRunPaused = false;
  bool FWorkerFailed = false;
  uint32_t FRun = 0;            // number of the current run; written under FLock on the UI thread
  std::exception_ptr FFailure;  // the worker's failure, reported by Close

  std::atomic<int32_t> FInterval{0};
  TMMTimeFormats FTimeFormat = tfByte;
};

class TMMTriggerThread : public TMMDSPThread {
 public:
  explicit TMMTriggerThread(TMMTrigger* Trigger) : TMMDSPThread(Trigger), FTrigger(Trigger) {}

 protected:
  void Execute() override;

 private:
  TMMTrigger* FTrigger;
};
