/*
 * One buffer goes round between input and output: Start loads it, then a worker turn pushes what
 * it holds and loads it again. The UI thread keeps the opened, started and paused flags for
 * itself, while the flags under FLock decide whether a turn may run and which side finishes a
 * stop. A stop that finds a buffer in flight is left pending; the turn posts a message when it
 * ends, and the window procedure calls Stop again. Close goes through Stop to DoClose and can be
 * put off in the same way, in which case CompleteStop runs it later.
 */
#include "ripper/audio/trigger.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mmres.h"

namespace {

// Texts: a prefix naming the step, a line feed and a carriage return, then the text.
std::string Prefixed(const char* Prefix, const std::string& Text) {
  return std::string(Prefix) + "\n\r" + Text;
}

const char* const kErrorFilling = "Error filling wave buffer";
const char* const kUnableToStart = "Unable to start device";

}  // namespace

TMMTrigger::TMMTrigger(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {
  SetExposedLinks(true, true);
}

TMMTrigger::~TMMTrigger() {
  // Deleted without Free: the worker must not outlive the trigger.
  Shutdown();
}

void TMMTrigger::Destroy() {
  Shutdown();
  FWnd = 0;
  FWindow.reset();
  TMMCustomSoundComponent::Destroy();
}

void TMMTrigger::Shutdown() {
  // Destroy and the destructor both come here; the second call finds the work done.
  if (FShutDown) return;
  FShutDown = true;
  Close();
  if (FStOpened) {
    // A stop waits for the buffer in flight; wait for it here instead of the message.
    WaitUntil([this] {
      std::lock_guard lock(FLock);
      return FInFlight == 0;
    });
    {
      std::lock_guard lock(FLock);
      FStopPending = false;
    }
    try {
      CompleteStop();
    } catch (...) {
      Application()->HandleException(std::current_exception());
    }
    // CompleteStop runs the deferred close itself when FClosePending is set; this takes the case
    // in which the trigger is still open afterwards.
    if (FStOpened) DoClose(nullptr);
  }
  EndWorker();
}

// An exception from the handler goes to the application, so it cannot replace the error that is
// being reported.
void TMMTrigger::FireError() noexcept {
  if (!OnError) return;
  try {
    OnError(this);
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
}

void TMMTrigger::Error(const std::string& Text) {
  FireError();
  throw EMMTriggerError(Text);
}

void TMMTrigger::SetInterval(int32_t Value) {
  // An unchanged value is left alone, so the initial 0 stays. Other values are raised to at least
  // 1: with 5 set, a request for 0 gives 1.
  if (Value != FInterval) FInterval = std::max(Value, 1);
}

void TMMTrigger::SetWaveFormat(const WAVEFORMATEX* Format) {
  Close();
  TMMCustomSoundComponent::SetWaveFormat(Format);
}

void TMMTrigger::SetBufferSize(int32_t Value) {
  if (Value == GetBufferSize()) return;
  // Open allocates the buffer with the size set at that time, so a different size is refused until
  // the trigger is closed.
  if (FStOpened) Error(LoadResString(SChangePropertyWhileOpen));
  TMMCustomSoundComponent::SetBufferSize(std::max(Value, 32));
}

void TMMTrigger::BufferReady(PMMWaveHdr) {}

void TMMTrigger::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // The length goes in as the room available and comes out as the amount delivered: with a buffer
  // of 4096 bytes and 1000 loaded, both fields end at 1000. The next load has to set the full size
  // again.
  lpWaveHdr->dwBufferLength = static_cast<DWORD>(GetBufferSize());
  lpWaveHdr->dwBytesRecorded = 0;
  lpWaveHdr->LoopRec = 0;
  TMMCustomSoundComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  // A source cannot deliver more than the buffer holds.
  lpWaveHdr->dwBytesRecorded = std::min(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength);
  lpWaveHdr->dwBufferLength = lpWaveHdr->dwBytesRecorded;
}

// A load of 0 bytes clears FMoreBuffers even if the source announced more. Ended keeps the
// source's own answer, so ProcessBuffer can tell a regular end from a source that promised data
// and gave none.
int32_t TMMTrigger::Load(bool* Ended) {
  bool more = false;
  BufferLoad(FBuffer.get(), more);
  const int32_t n = static_cast<int32_t>(FBuffer->dwBytesRecorded);
  if (Ended) *Ended = !more;
  if (n == 0) more = false;
  std::lock_guard lock(FLock);
  FMoreBuffers = more;
  return n;
}

// The base method is named explicitly because the trigger's own BufferReady discards its data.
void TMMTrigger::Push() { TMMCustomSoundComponent::BufferReady(FBuffer.get()); }

// ---------------------------------------------------------------------------------------
// The worker

void TMMTrigger::StartWorker() {
  {
    std::lock_guard lock(FLock);
    FWorkerFailed = false;
    FFailure = nullptr;
  }
  const std::string failed = Prefixed("Trigger:", LoadResString(SCouldNotCreateThread));
  bool ready = false;
  try {
    FWorker = std::make_unique<TMMTriggerThread>(this);
    ready = FWorker->StartAndWaitReady(5000);
  } catch (const std::system_error&) {
    FWorker.reset();
    Error(failed);
  }
  // A thread that did not report ready in time stays in FWorker; the Close in Open's failure path
  // ends it.
  if (!ready) Error(failed);
}

void TMMTrigger::EndWorker() {
  if (!FWorker) return;
  // The worker is idle here by construction; the wait keeps serving blocking calls.
  FWorker->TerminateAndWait();
  FWorker.reset();
}

void TMMTrigger::RequestBuffer() {
  if (FWorker) FWorker->RequestWork();
}

// A turn that returns true asks for its successor here. After false the thread waits until Start
// or Restart requests a buffer.
void TMMTriggerThread::Execute() {
  SignalReady();
  while (AwaitWork()) {
    if (!FTrigger->ProcessBuffer()) continue;
    // With no interval the next buffer follows at once: the scheduler shares the CPU, a
    // yield a buffer only loses it to whatever else runs.
    const int32_t interval = FTrigger->FInterval;
    if (interval > 0) SleepUnlessTerminated(static_cast<uint32_t>(interval));
    RequestWork();
  }
}

bool TMMTrigger::ProcessBuffer() {
  {
    std::lock_guard lock(FLock);
    // The check and the increment share one lock with Stop's test of FInFlight. A stop therefore
    // either comes first and this turn is refused, or it sees the turn and waits for it.
    if (!FRunStarted || FStopRequested || FRunPaused || FWorkerFailed) return false;
    ++FInFlight;
  }
  std::exception_ptr error;
  try {
    // Push and Load run without the lock, so the UI thread can ask for a stop or a pause while
    // they take their time.
    Push();
    bool more, pending;
    {
      std::lock_guard lock(FLock);
      more = FMoreBuffers;
      pending = FStopPending;
    }
    if (more && !pending) {
      // Nothing while more is still announced is a failure; nothing with the end reported
      // ends the run after the buffer just pushed.
      bool ended = false;
      const int32_t n = Load(&ended);
      if (n == 0 && !ended) Error(kErrorFilling);
      {
        std::lock_guard lock(FLock);
        more = FMoreBuffers;
        pending = FStopPending;
      }
      if (!pending && n > 0) {
        if (OnBufferFilled) OnBufferFilled(this, FBuffer.get());
        // No turn follows once the end is reported, so the last piece goes out here. With two and
        // a half buffers of data, Start loads the first, turn one pushes it and loads the second,
        // and turn two pushes that, loads the half and, if the end came with it, pushes the half
        // too.
        if (!more) Push();
      }
    }
  } catch (...) {
    error = std::current_exception();
    FireError();
  }
  bool post = false;
  bool next = false;
  uint32_t run = 0;
  {
    std::lock_guard lock(FLock);
    --FInFlight;
    if (error) {
      FWorkerFailed = true;
      FFailure = error;
    }
    if (FInFlight == 0 && (error || FStopPending || !FMoreBuffers)) {
      // Set before the message is posted, so that no new turn can begin while the UI thread has
      // yet to complete the stop.
      FStopRequested = true;
      post = true;
    }
    next = !FStopRequested && !FRunPaused;
    run = FRun;
  }
  SignalWaiters();  // for a destruction waiting for the buffer in flight
  if (post) PostMessage(FWnd, MM_TRIGGER_STOP, run);
  return !post && next;
}

// ---------------------------------------------------------------------------------------
// The public operations

void TMMTrigger::Open() {
  ASSERT_UI_THREAD();
  if (!GetWaveFormat()) Error(Prefixed("TriggerOpen:", LoadResString(SInvalidWaveFormat)));
  if (FStOpened) Close();
  // Still open here means that the close is waiting for a buffer in flight; this call then leaves
  // everything as it is.
  if (FStOpened || FClosing) return;
  try {
    FClosePending = false;
    {
      std::lock_guard lock(FLock);
      // The worker starts before there is a run; this flag makes it refuse turns until Start
      // clears it.
      FStopRequested = true;
      FRunStarted = false;
      FRunPaused = false;
      FStopPending = false;
      FInFlight = 0;
    }
    if (!FWindow) {
      // The window exists before the worker does, so a turn has a handle to post its stop message
      // to.
      FWindow = std::make_unique<THiddenWindow>([this](TMessage& Msg) { WndProc(Msg); });
      FWnd = FWindow->Handle();
    }
    TMMCustomSoundComponent::ChainOpen();
    StartWorker();
    try {
      FBuffer = AllocWaveHdr(GetBufferSize());
    } catch (const std::bad_alloc&) {
      Error(LoadResString(SNoHeaderMemory));
    }
    FStOpened = true;
    if (OnOpen) OnOpen(this);
  } catch (...) {
    FireError();
    // Close returns at once on a trigger that is not opened; the flag is set so that it undoes a
    // half-finished open.
    FStOpened = true;
    Close();
    FStOpened = false;
    throw;
  }
}

void TMMTrigger::Start() {
  ASSERT_UI_THREAD();
  try {
    if (FStOpened) {
      bool failed;
      {
        std::lock_guard lock(FLock);
        failed = FWorkerFailed;
      }
      // The worker of the last run failed and its report is still on the way.
      if (failed && !FStStarted && !FStPaused) Close();
    }
    if (!FStOpened) Open();
    if (!FStOpened || FStStarted || FStPaused) return;
    {
      std::lock_guard lock(FLock);
      FInFlight = 0;
      FStopPending = false;
      FStopRequested = false;
      FRunStarted = false;
      FRunPaused = false;
      // A stop message posted by the run before carries the old number, and WndProc drops it.
      ++FRun;
    }
    if (FWorker) FWorker->ClearWorkRequest();
    TMMCustomSoundComponent::ChainStart();
    {
      std::lock_guard lock(FLock);
      FMoreBuffers = true;
    }
    // Set before the first load, so that a failure in it makes Close go through Stop and fire
    // OnStop.
    FStStarted = true;
    const int32_t n = Load();
    if (n > 0 && OnBufferFilled) OnBufferFilled(this, FBuffer.get());
    if (n > 0) {
      {
        std::lock_guard lock(FLock);
        // Until now the buffer belonged to this thread; from here a worker turn may use it.
        FRunStarted = true;
      }
      // An OnBufferFilled handler may have paused the trigger. Restart then makes the request, as
      // FRunStarted is already set.
      if (!FStPaused) RequestBuffer();
      if (OnStart) OnStart(this);
    } else {
      try {
        TMMCustomSoundComponent::ChainStop();
        Error(Prefixed("TriggerStart:", kUnableToStart));
      } catch (...) {
        Close();
        throw;
      }
    }
  } catch (...) {
    FireError();
    Close();
    throw;
  }
}

void TMMTrigger::Pause() {
  ASSERT_UI_THREAD();
  try {
    if (!FStOpened) Open();
    if (!FStOpened || FStPaused) return;
    {
      std::lock_guard lock(FLock);
      // Set before the chain is paused, so the worker takes up no further buffer in the meantime.
      FRunPaused = true;
    }
    FStPaused = true;
    TMMCustomSoundComponent::ChainPause();
    if (OnPause) OnPause(this);
  } catch (...) {
    FireError();
    Close();
    throw;
  }
}

void TMMTrigger::Restart() {
  ASSERT_UI_THREAD();
  if (!FStStarted || !FStPaused) return;
  try {
    bool next;
    {
      std::lock_guard lock(FLock);
      FRunPaused = false;
      // A run that ended during the pause has FStopRequested set and gets no new request.
      next = FRunStarted && !FStopRequested;
    }
    FStPaused = false;
    if (next) RequestBuffer();
    TMMCustomSoundComponent::ChainRestart();
    if (OnRestart) OnRestart(this);
  } catch (...) {
    FireError();
    Close();
    throw;
  }
}

void TMMTrigger::Stop() {
  ASSERT_UI_THREAD();
  if (!FStStarted && !FStPaused) return;
  try {
    bool complete;
    {
      std::lock_guard lock(FLock);
      FStopRequested = true;
      // With one buffer in flight this call only marks the stop. When the turn ends, its message
      // leads back here with the count at 0, and that second call completes it.
      complete = FInFlight == 0;
      // Otherwise the worker finishes the buffer and posts the stop again.
      if (!complete) FStopPending = true;
    }
    if (complete) CompleteStop();
  } catch (...) {
    FireError();
    Close();
    throw;
  }
}

void TMMTrigger::CompleteStop() {
  if (!FStStarted && !FStPaused) return;
  // Cleared first, so a Stop called from an element or from OnStop returns at once and OnStop does
  // not fire twice.
  FStStarted = false;
  FStPaused = false;
  {
    std::lock_guard lock(FLock);
    FStopPending = false;
    FRunStarted = false;
    FRunPaused = false;
  }
  // OnStop fires even when an element fails to stop; the failure follows.
  std::exception_ptr failure;
  try {
    TMMCustomSoundComponent::ChainStop();
  } catch (...) {
    failure = std::current_exception();
  }
  const TComponentGuard alive(this);
  try {
    if (OnStop) OnStop(this);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!alive) {  // freed by the handler, which closed it
    if (failure) std::rethrow_exception(failure);
    return;
  }
  // A deferred close runs after OnStop, so the handlers see the stop before the close.
  if (FClosePending) Close();
  if (failure) std::rethrow_exception(failure);
}

void TMMTrigger::Close() {
  ASSERT_UI_THREAD();
  if (!FStOpened) return;
  // A nested call, such as the one in Stop's failure path, returns here. A deferred close gets
  // through because FClosePending is set.
  if (FClosing && !FClosePending) return;
  FClosing = true;
  std::exception_ptr failure;
  if (FStStarted || FStPaused) {
    try {
      Stop();
    } catch (...) {
      failure = std::current_exception();
    }
    // A deferred close may have completed inside the stop.
    if (!FStOpened) return;
  }
  bool pending;
  {
    std::lock_guard lock(FLock);
    pending = FStopPending;
  }
  if (pending) {
    FClosePending = true;
    return;
  }
  DoClose(failure);
}

void TMMTrigger::DoClose(std::exception_ptr Failure) {
  // Every step runs whatever fails; the first failure is reported, and OnClose fires.
  FClosePending = false;
  FStOpened = false;
  FStStarted = false;
  FStPaused = false;
  std::exception_ptr closeFailure = ChainCloseAll();
  if (!Failure) Failure = closeFailure;
  try {
    EndWorker();
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  // The worker uses this buffer during a turn, so it is released after the thread has ended.
  FBuffer.reset();
  std::exception_ptr workerFailure;
  {
    std::lock_guard lock(FLock);
    // Taken out under the lock, so the failure is reported once and the next run starts without
    // it. ProcessBuffer has already fired OnError for it.
    workerFailure = FFailure;
    FFailure = nullptr;
    FWorkerFailed = false;
  }
  // Cleared before the handlers run, because Open refuses to work while a close is in progress.
  FClosing = false;
  if (Failure) {
    FireError();
    Application()->HandleException(Failure);
  }
  if (workerFailure) Application()->HandleException(workerFailure);
  if (OnClose) OnClose(this);
}

void TMMTrigger::WndProc(TMessage& Msg) {
  if (Msg.Msg != MM_TRIGGER_STOP) return;
  bool failed;
  {
    std::lock_guard lock(FLock);
    failed = FWorkerFailed;
  }
  // A stop message of an earlier run is stale; a failure is always completed.
  if (!failed && Msg.WParam != FRun) return;
  const TComponentGuard alive(this);
  try {
    if (failed) {
      // A failed run is closed, not just stopped, because DoClose is where the worker's exception
      // reaches the application.
      Close();
    } else {
      Stop();
    }
  } catch (...) {
    if (alive) Close();
    Application()->HandleException(std::current_exception());
  }
}
