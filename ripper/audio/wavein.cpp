#include "ripper/audio/wavein.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mmres.h"

namespace {

TMMMessageBoxProc& MessageBoxProc() {
  static TMMMessageBoxProc proc;
  return proc;
}

constexpr int kNoticeWaits = 100;  // of 10 ms each
constexpr uint32_t kThreadWaitMs = 5000;
constexpr int32_t kMaxBuffers = 500;

// Waits about Ms on the current thread; on the UI thread it serves blocking calls.
void ServeWait(uint32_t Ms) {
  WaitUntil([] { return false; }, Ms);
}

}  // namespace

void SetMMMessageBoxProc(TMMMessageBoxProc Proc) { MessageBoxProc() = std::move(Proc); }

void MMMessageBox(const std::string& Text, const std::string& Caption) {
  if (MessageBoxProc()) {
    MessageBoxProc()(Text, Caption);
  } else {
    std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
  }
}

// ---------------------------------------------------------------------------------------
// TMMWaveInThread

TMMWaveInThread::TMMWaveInThread(TMMCustomWaveIn* Owner) : TMMDSPThread(Owner), FOwner(Owner) {}

void TMMWaveInThread::Post(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  std::lock_guard lock(FMutex);
  FQueue.push_back(TMessage{Msg, WParam, LParam, 0});
  FCv.notify_one();
}

void TMMWaveInThread::SignalStop() {
  std::lock_guard lock(FMutex);
  FStop = true;
  FCv.notify_one();
}

void TMMWaveInThread::Execute() {
  SetPriority(tpHigher);
  StartedEnded.SetEvent();
  while (true) {
    TMessage msg;
    {
      std::unique_lock lock(FMutex);
      FCv.wait(lock, [&] { return FStop || !FQueue.empty(); });
      if (FStop) break;
      msg = FQueue.front();
      FQueue.pop_front();
    }
    if (msg.Msg != MM_WIM_DATA || msg.WParam != reinterpret_cast<uintptr_t>(FOwner->Handle()))
      continue;
    try {
      FOwner->HandleBufferDone(reinterpret_cast<PWAVEHDR>(msg.LParam));
    } catch (...) {
      // The loop goes on counting the buffers that come back, so that the close on the
      // UI thread finds the queue empty; the chain is closed there.
      if (!FOwner->FThreadFailed.exchange(true)) {
        Application()->HandleException(std::current_exception());
        TMMCustomWaveIn* owner = FOwner;
        TDispatcher::Post(owner->WindowHandle(), [owner] { owner->Close(); });
      }
    }
  }
  StartedEnded.SetEvent();
}

// ---------------------------------------------------------------------------------------
// TMMCustomWaveIn

TMMCustomWaveIn::TMMCustomWaveIn(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {
  SetExposedLinks(false, true);
  FBufferSize = 2048;
  if (!InState(csDesigning)) {
    FWindow = std::make_unique<THiddenWindow>([this](TMessage& m) { WndProc(m); });
    FWindowHandle = FWindow->Handle();
  }
  FProductName = LoadResString(SNoRecordingDevice);
}

TMMCustomWaveIn::~TMMCustomWaveIn() {
  // Deleted without Free: the device must not call back into a dead element.
  if (IsOpen()) Close();
}

void TMMCustomWaveIn::InitDevices() {
  BindWaveInAPI(FAPI);
  FNumDevs = FAPI.GetNumDevs ? static_cast<int32_t>(FAPI.GetNumDevs()) : 0;
  // Reads the capabilities of the starting device.
  const int32_t id = FDeviceID;
  FDeviceID = INT32_MIN;
  SetDeviceID(id);
  BuildPCMFormat();
}

void TMMCustomWaveIn::Destroy() {
  if (IsOpen()) Close();
  if (IsOpen()) {
    // The close waits behind a running handler; the element must not outlive it here.
    for (uint32_t waited = 0; waited < kThreadWaitMs && FInHandler > 0; waited += 10) ServeWait(10);
    FStopRequested = false;
    FClosePending = false;
    FClosing = false;
    Close();
  }
  FWindowHandle = 0;
  FWindow.reset();
  TMMCustomSoundComponent::Destroy();
}

// ---- errors ---------------------------------------------------------------------------

void TMMCustomWaveIn::FireError() {
  if (OnError) OnError(this);
}

void TMMCustomWaveIn::Error(const std::string& Text) {
  FireError();
  throw EMMWaveInError(Text);
}

std::string TMMCustomWaveIn::DeviceErrorText(const char* Prefix, MMRESULT Code) {
  char text[256] = {};
  if (!FAPI.GetErrorText || FAPI.GetErrorText(Code, text, 255) != MMSYSERR_NOERROR)
    return Prefix + LoadResString(SErrorOutOfRange);
  text[255] = 0;
  return Prefix + std::string(text);
}

void TMMCustomWaveIn::CheckClosed() {
  if (IsOpen()) Error(LoadResString(SChangePropertyWhileOpen));
}

// An exception of a public operation: OnError (once: Error fired it already), then
// close the device and pass it on.
void TMMCustomWaveIn::FailAndClose(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const EMMWaveInError&) {
  } catch (...) {
    FireError();
  }
  // Close with the state shown as open: the device, the stretch and the thread.
  FState = wsOpen;
  FClosing = false;
  FClosePending = false;
  FStopRequested = false;
  Close();
  FState = wsClosed;
}

// ---- properties -----------------------------------------------------------------------

void TMMCustomWaveIn::SetDeviceID(int32_t Value) {
  if (Value == FDeviceID) return;
  CheckClosed();
  FProductName = LoadResString(SNoRecordingDevice);
  if (FNumDevs > 0 && Value >= -1 && Value < FNumDevs) {
    FDeviceID = Value;
    FCaps = WAVEINCAPSA{};
    if (FAPI.GetDevCaps && FAPI.GetDevCaps(static_cast<uintptr_t>(static_cast<UINT>(Value)), &FCaps,
                                           sizeof FCaps) == MMSYSERR_NOERROR) {
      FCaps.szPname[MAXPNAMELEN - 1] = 0;
      FProductName = FCaps.szPname;
    }
  } else {
    FDeviceID = -2;
  }
}

void TMMCustomWaveIn::SetCallBackMode(TMMCBMode Value) {
  if (Value == FCallBackMode) return;
  CheckClosed();
  if (Value == cmCallback) {
    // Interrupt-time callbacks have no place here; the mode stays.
    MMMessageBox(
        "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under "
        "Windows 95",
        "TMMWaveIn");
    return;
  }
  FCallBackMode = Value;
}

void TMMCustomWaveIn::SetNumBuffers(int32_t Value) {
  if (Value == FNumBuffers) return;
  CheckClosed();
  if (Value > 1) FNumBuffers = std::min(Value, kMaxBuffers);
}

int32_t TMMCustomWaveIn::GetBufferSize() const { return TMMCustomSoundComponent::GetBufferSize(); }

void TMMCustomWaveIn::SetBufferSize(int32_t Value) {
  Value = std::max<int32_t>(Value, 32);
  if (Value == FBufferSize) return;
  CheckClosed();
  TMMCustomSoundComponent::SetBufferSize(Value);
}

void TMMCustomWaveIn::SetMode(TMMMode Value) {
  if (Value == FMode) return;
  CheckClosed();
  if (Value != mMono && Value != mStereo) return;
  FMode = Value;
  BuildPCMFormat();
}

void TMMCustomWaveIn::SetBitLength(TMMBits Value) {
  if (Value == FBitLength) return;
  CheckClosed();
  FBitLength = Value;
  BuildPCMFormat();
}

void TMMCustomWaveIn::SetSampleRate(int32_t Value) {
  Value = std::clamp<int32_t>(Value, 8000, 100000);
  if (Value == FSampleRate) return;
  CheckClosed();
  FSampleRate = Value;
  BuildPCMFormat();
}

void TMMCustomWaveIn::SetTimeFormat(TMMTimeFormats Value) {
  if (Value == FTimeFormat) return;
  FTimeFormat = Value;
  if (FMaxRecordTime < 0) return;
  const WAVEFORMATEX* f = GetWaveFormat();
  const int32_t bytes = FMaxRecordBytes;
  switch (Value) {
    case tfMillisecond:
      FMaxRecordTime = WaveBytesToMs(f, bytes);
      break;
    case tfSample:
      FMaxRecordTime = WaveBytesToSamples(f, bytes);
      break;
    case tfByte:
      FMaxRecordTime = bytes;
      break;
  }
  UpdateMaxRecordBytes();
}

void TMMCustomWaveIn::SetMaxRecordTime(int32_t Value) {
  FMaxRecordTime = Value;
  UpdateMaxRecordBytes();
}

void TMMCustomWaveIn::UpdateMaxRecordBytes() {
  const WAVEFORMATEX* f = GetWaveFormat();
  if (FMaxRecordTime < 0 || !f) {
    FMaxRecordBytes = INT32_MAX;
    return;
  }
  int32_t limit;
  switch (FTimeFormat) {
    case tfMillisecond:
      limit = WaveMsToBytes(f, FMaxRecordTime);
      break;
    case tfSample:
      limit = WaveSamplesToBytes(f, FMaxRecordTime);
      break;
    default:
      limit = FMaxRecordTime;
      break;
  }
  if (limit < 0) limit = INT32_MAX;
  if (f->nBlockAlign > 0) limit -= limit % f->nBlockAlign;
  FMaxRecordBytes = limit;
}

void TMMCustomWaveIn::BuildPCMFormat() {
  WAVEFORMATEX f = MakePCMFormat((FBitLength + 1) * 8, FMode + 1, FSampleRate);
  SetWaveFormat(&f);
}

void TMMCustomWaveIn::SetWaveFormat(const WAVEFORMATEX* Format) {
  if (IsOpen()) Close();
  if (Format && IsPCMFormatValid(Format)) {
    // The fields follow the format, and the format the fields: a rate below the
    // input's floor is raised in both.
    FSampleRate = std::clamp<int32_t>(static_cast<int32_t>(Format->nSamplesPerSec), 8000, 100000);
    FBitLength = Format->wBitsPerSample == 16 ? b16Bit : b8Bit;
    FMode = Format->nChannels == 2 ? mStereo : mMono;
    const WAVEFORMATEX f = MakePCMFormat((FBitLength + 1) * 8, FMode + 1, FSampleRate);
    TMMCustomSoundComponent::SetWaveFormat(&f);
  } else {
    TMMCustomSoundComponent::SetWaveFormat(Format);
  }
  UpdateMaxRecordBytes();
}

// ---- the device -----------------------------------------------------------------------

bool TMMCustomWaveIn::CanRecordFormat(int32_t Device, const WAVEFORMATEX* Format) {
  if (Device < -1 || Device >= FNumDevs || !Format || !FAPI.Open) return false;
  const UINT id = static_cast<UINT>(Device);
  if (FAPI.Open(nullptr, id, Format, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR) return false;
  if (Format->wFormatTag != WAVE_FORMAT_PCM) return true;
  WAVEINCAPSA caps{};
  if (!FAPI.GetDevCaps || FAPI.GetDevCaps(id, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
  const DWORD rate = Format->nSamplesPerSec;
  const WORD bits = Format->wBitsPerSample, channels = Format->nChannels;
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return true;
  int band;
  if (rate >= 8000 && rate <= 11025) {
    band = 0;
  } else if (rate >= 11026 && rate <= 22050) {
    band = 1;
  } else if (rate >= 22051 && rate <= 48000) {
    band = 2;
  } else {
    return true;
  }
  const DWORD bit = DWORD{1} << (band * 4 + (channels == 2 ? 1 : 0) + (bits == 16 ? 2 : 0));
  return (caps.dwFormats & bit) != 0;
}

void TMMCustomWaveIn::WaveInCallback(HWAVEIN hwi, UINT uMsg, uintptr_t dwInstance,
                                     uintptr_t dwParam1, uintptr_t) {
  auto* self = reinterpret_cast<TMMCustomWaveIn*>(dwInstance);
  switch (uMsg) {
    case WIM_OPEN:
      self->FState = wsOpen;
      break;
    case WIM_CLOSE:
      self->FState = wsClosed;
      break;
    case WIM_DATA:
      if (self->FCallBackMode == cmThread) {
        if (self->FThread)
          self->FThread->Post(MM_WIM_DATA, reinterpret_cast<uintptr_t>(hwi),
                              static_cast<intptr_t>(dwParam1));
      } else {
        {
          std::lock_guard lock(self->FDoneMutex);
          self->FDone.push_back(reinterpret_cast<PWAVEHDR>(dwParam1));
        }
        PostMessage(self->FWindowHandle, MM_WIM_DATA, reinterpret_cast<uintptr_t>(hwi),
                    static_cast<intptr_t>(dwParam1));
      }
      break;
    default:
      break;
  }
}

void TMMCustomWaveIn::WndProc(TMessage& Msg) {
  const HWAVEIN device = FHWaveIn;
  if (!device || Msg.WParam != reinterpret_cast<uintptr_t>(device)) return;
  try {
    switch (Msg.Msg) {
      case MM_WIM_OPEN:
        FState = wsOpen;
        break;
      case MM_WIM_CLOSE:
        FState = wsClosed;
        break;
      case MM_WIM_DATA:
        // One buffer a message: a device that refills at once cannot keep the UI
        // thread in here.
        HandleNextDone();
        break;
      case MM_WAVEIN_STOP:
        // Only the run that asked: a stop left over from an earlier run, which ended by
        // another way, must not end the next one.
        if (Msg.LParam == static_cast<intptr_t>(FRun.load())) {
          // Taken: a handler that runs now and defers this stop again posts anew.
          FStopPosted = false;
          Stop();
        }
        break;
      default:
        break;
    }
  } catch (...) {
    Close();
    Application()->HandleException(std::current_exception());
  }
}

// Hands the oldest buffer the device gave back to the handler; false when none waits
// (UI thread). Each buffer has a message of its own, posted after it was queued here.
bool TMMCustomWaveIn::HandleNextDone() {
  PWAVEHDR h;
  {
    std::lock_guard lock(FDoneMutex);
    if (FDone.empty()) return false;
    h = FDone.front();
    FDone.pop_front();
  }
  HandleBufferDone(h);
  return true;
}

// Hands every buffer that waits to the handler, in order (UI thread, while stopping:
// no buffer goes back to the device then).
void TMMCustomWaveIn::DrainWindowQueue() {
  while (HandleNextDone()) {
  }
}

void TMMCustomWaveIn::HandleBufferDone(PWAVEHDR Hdr) {
  if (!(FState & wsStarted)) return;
  RacePoint(rpBufferTaken);
  PMMWaveHdr hdr = static_cast<PMMWaveHdr>(Hdr);
  bool stopping;
  {
    // Started and in the handler in one step: a stop that completed meanwhile (it found
    // no handler running) has had its OnStop, and no buffer follows that.
    std::lock_guard lock(FLock);
    if (!(FState & wsStarted)) return;
    stopping = FStopping || FResetting || FThreadFailed;
    if (FInHandler++ == 0) FHandlerThread = std::this_thread::get_id();
    if (!stopping) --FQueued;
  }
  auto leave = [this] {
    bool post = false;
    {
      std::lock_guard lock(FLock);
      if (--FInHandler == 0) FHandlerThread = std::thread::id();
      if (FInHandler == 0 && FStopRequested && !FStopPosted) {
        FStopping = true;
        FStopPosted = true;
        post = true;
      }
    }
    if (post) PostStop();
  };
  if (stopping) {
    // What the device recorded before the stop goes on, also when its buffer comes back
    // after the reset began; the buffers the reset returns hold nothing. This is a
    // handler too: a stop asked for from inside it waits for its end, so that the buffer
    // reaches the file before the stretch stops.
    std::exception_ptr failure;
    try {
      if (!FThreadFailed && hdr->dwBytesRecorded > 0) BufferReady(hdr);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(FLock);
      if (FQueued > 0) --FQueued;
      if (FQueued == 0) FResetting = false;
    }
    leave();
    if (failure) std::rethrow_exception(failure);
    return;
  }
  try {
    BufferReady(hdr);
    if (!FStopRequested) AddBuffer(hdr);
  } catch (...) {
    FireError();
    leave();
    throw;
  }
  leave();
}

// Asks the UI thread to complete the stop of this run.
void TMMCustomWaveIn::PostStop() {
  PostMessage(FWindowHandle, MM_WAVEIN_STOP, reinterpret_cast<uintptr_t>(Handle()),
              static_cast<intptr_t>(FRun.load()));
}

void TMMCustomWaveIn::AddBuffer(PWAVEHDR Hdr) {
  std::lock_guard lock(FLock);
  // A buffer that comes back during a stop stays with the element.
  if (FStopping || FResetting || FStopRequested) return;
  Hdr->dwFlags = (Hdr->dwFlags | WHDR_PREPARED) & ~WHDR_DONE;
  const MMRESULT r = FAPI.AddBuffer(FHWaveIn, Hdr, sizeof(WAVEHDR));
  if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInAddBuffer:\n\r", r));
  ++FQueued;
}

void TMMCustomWaveIn::BufferReady(PMMWaveHdr lpWaveHdr) {
  const int64_t limit = FMaxRecordBytes;
  int64_t total = FBytesRecorded;
  // Nothing passes once the limit is reached: exactly the limit is pushed.
  if (total >= limit) return;
  bool stop = false;
  total += lpWaveHdr->dwBytesRecorded;
  if (total >= limit) {
    lpWaveHdr->dwBytesRecorded -= static_cast<DWORD>(total - limit);
    total = limit;
    stop = true;
  }
  FBytesRecorded = total;
  TMMCustomSoundComponent::BufferReady(lpWaveHdr);
  if (stop && !FStopping) Stop();
}

void TMMCustomWaveIn::AllocateHeaders() {
  FBuffers.clear();
  try {
    for (int32_t i = 0; i < FNumBuffers; ++i) FBuffers.push_back(AllocWaveHdr(GetBufferSize()));
  } catch (const std::bad_alloc&) {
    FBuffers.clear();
    Error(LoadResString(SNoHeaderMemory));
  }
  for (auto& b : FBuffers) {
    const MMRESULT r = FAPI.PrepareHeader(FHWaveIn, b.get(), sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInPrepareHeader:\n\r", r));
  }
}

void TMMCustomWaveIn::UnprepareHeaders(std::string& Failure) {
  std::vector<TMMWaveHdrPtr> kept;
  for (auto& b : FBuffers) {
    if (!(b->dwFlags & WHDR_PREPARED)) {
      kept.push_back(std::move(b));
      continue;
    }
    if (b->dwFlags & WHDR_INQUEUE) {
      // Still the device's: it may write into it, so it is never freed.
      (void)b.release();
      if (Failure.empty()) Failure = LoadResString(SFreeHeaderMemory);
      continue;
    }
    const MMRESULT r = FAPI.UnprepareHeader(FHWaveIn, b.get(), sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) {
      (void)b.release();
      if (Failure.empty()) Failure = LoadResString(SFreeHeaderMemory);
      continue;
    }
    kept.push_back(std::move(b));
  }
  FBuffers = std::move(kept);
}

void TMMCustomWaveIn::StartThread() {
  std::lock_guard lock(FLock);
  FThreadFailed = false;
  try {
    FThread = new TMMWaveInThread(this);
  } catch (...) {
    FThread = nullptr;
    Error("WaveIn:\n\r" + LoadResString(SCouldNotCreateThread));
  }
  FThread->Start();
  bool started = false;
  for (uint32_t waited = 0; waited < kThreadWaitMs && !started; waited += 10) {
    started = FThread->StartedEnded.WaitFor(10) == wrSignaled;
  }
  if (!started) Error("WaveIn:\n\r" + LoadResString(SCouldNotCreateThread));
}

void TMMCustomWaveIn::StopThread(std::string& Failure) {
  if (!FThread) return;
  FThread->SignalStop();
  bool ended = false;
  for (uint32_t waited = 0; waited < kThreadWaitMs && !ended; waited += 10) {
    ended = FThread->Finished();
    if (!ended) ServeWait(10);
  }
  if (ended) {
    FThread->WaitFor();
    delete FThread;
  } else if (Failure.empty()) {
    // A thread that does not end is left running; it keeps its buffers.
    Failure = "WaveIn:\n\r" + LoadResString(SCouldNotCreateThread);
    for (auto& b : FBuffers) (void)b.release();
    FBuffers.clear();
  }
  FThread = nullptr;
}

void TMMCustomWaveIn::WaitQueueDrained() {
  for (int i = 0; i < kNoticeWaits && FQueued > 0; ++i) {
    if (FCallBackMode == cmWindow && TDispatcher::IsUIThread()) {
      DrainWindowQueue();
      if (FQueued == 0) break;
    }
    ServeWait(10);
  }
  if (FCallBackMode == cmWindow && TDispatcher::IsUIThread()) DrainWindowQueue();
}

// ---- public operations ----------------------------------------------------------------

void TMMCustomWaveIn::Open() {
  ASSERT_UI_THREAD();
  if (FNumDevs <= 0) Error(LoadResString(SNoRecordingDevice));
  if (FDeviceID == -2) Error(LoadResString(SInvalidDeviceID));
  if (!GetWaveFormat()) Error(LoadResString(SInvalidWaveFormat));
  if (IsOpen()) Close();
  if (IsOpen() || FClosing) return;
  FClosing = false;
  FResetting = false;
  FStopping = false;
  try {
    OpenDevice();
  } catch (...) {
    FailAndClose(std::current_exception());
    throw;
  }
}

void TMMCustomWaveIn::OpenDevice() {
  const WAVEFORMATEX* format = GetWaveFormat();
  // A device that cannot be used at all (missing, not readable) says so; only a device
  // that is there and refuses the format cannot record it.
  const MMRESULT query =
      FAPI.Open ? FAPI.Open(nullptr, static_cast<UINT>(FDeviceID), format, 0, 0, WAVE_FORMAT_QUERY)
                : MMSYSERR_NODRIVER;
  if (query != MMSYSERR_NOERROR && query != WAVERR_BADFORMAT)
    Error(DeviceErrorText("WaveInOpen:\n\r", query));
  if (!CanRecordFormat(FDeviceID, format))
    Error("WaveInOpen:\n\r" + LoadResString(SCantRecordFormat));
  if (!FWindow) {
    FWindow = std::make_unique<THiddenWindow>([this](TMessage& m) { WndProc(m); });
    FWindowHandle = FWindow->Handle();
  }
  FHWaveIn = nullptr;
  FClosePending = false;
  {
    std::lock_guard lock(FDoneMutex);
    FDone.clear();
  }
  if (FCallBackMode == cmThread) StartThread();
  HWAVEIN handle = nullptr;
  const MMRESULT r = FAPI.Open(&handle, static_cast<UINT>(FDeviceID), format,
                               reinterpret_cast<uintptr_t>(&TMMCustomWaveIn::WaveInCallback),
                               reinterpret_cast<uintptr_t>(this), CALLBACK_FUNCTION);
  if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInOpen:\n\r", r));
  FHWaveIn = handle;
  const uint8_t state = FState;
  FState = wsClosed;
  try {
    TMMCustomSoundComponent::ChainOpen();
  } catch (...) {
    FState = state;
    throw;
  }
  FState = state;
  for (int i = 0; i < kNoticeWaits && !IsOpen(); ++i) ServeWait(10);
  if (!IsOpen()) Error("WaveInOpen:\n\r" + LoadResString(SUnableToOpenDevice));
  AllocateHeaders();
  StepOpen();
}

void TMMCustomWaveIn::StepOpen() {
  if (OnOpen) OnOpen(this);
}

void TMMCustomWaveIn::Start() {
  ASSERT_UI_THREAD();
  if (!IsOpen()) Open();
  if (!IsOpen() || (FState & wsStarted)) return;
  try {
    {
      std::lock_guard lock(FLock);
      FBytesRecorded = 0;
      FInHandler = 0;
      FQueued = 0;
      ++FRun;
      FStopRequested = false;
      FStopPosted = false;
      FStopping = false;
      FResetting = false;
    }
    UpdateMaxRecordBytes();
    for (int32_t i = 0; i < FNumBuffers && i < static_cast<int32_t>(FBuffers.size()); ++i)
      AddBuffer(FBuffers[i].get());
    StepStart();
  } catch (...) {
    FailAndClose(std::current_exception());
    throw;
  }
}

void TMMCustomWaveIn::StepStart() {
  FState = FState | wsStarted;
  // The stretch starts before the device, so that no buffer meets an element that is
  // not started yet.
  TMMCustomSoundComponent::ChainStart();
  if (!(FState & wsPaused)) {
    const MMRESULT r = FAPI.Start(FHWaveIn);
    if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInStart:\n\r", r));
  }
  if (OnStart) OnStart(this);
}

void TMMCustomWaveIn::Pause() {
  ASSERT_UI_THREAD();
  if (!IsOpen()) Open();
  if (!IsOpen() || (FState & wsPaused)) return;
  try {
    if (FState & wsStarted) {
      const MMRESULT r = FAPI.Stop(FHWaveIn);
      if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInPause:\n\r", r));
    }
    StepPause();
  } catch (...) {
    FailAndClose(std::current_exception());
    throw;
  }
}

void TMMCustomWaveIn::StepPause() {
  FState = FState | wsPaused;
  TMMCustomSoundComponent::ChainPause();
  if (OnPause) OnPause(this);
}

void TMMCustomWaveIn::Restart() {
  ASSERT_UI_THREAD();
  if (!(FState & wsStarted) || !(FState & wsPaused)) return;
  try {
    const MMRESULT r = FAPI.Start(FHWaveIn);
    if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInRestart:\n\r", r));
    StepRestart();
  } catch (...) {
    FailAndClose(std::current_exception());
    throw;
  }
}

void TMMCustomWaveIn::StepRestart() {
  FState = FState & ~wsPaused;
  TMMCustomSoundComponent::ChainRestart();
  if (OnRestart) OnRestart(this);
}

void TMMCustomWaveIn::Stop() {
  if (!(FState & (wsStarted | wsPaused))) return;
  if (!TDispatcher::IsUIThread() && FInHandler == 0) {
    // Asked for on another thread outside a handler: completed on the UI thread, where
    // OnStop and a close belong.
    bool post;
    {
      std::lock_guard lock(FLock);
      FStopRequested = true;
      post = !FStopPosted;
      FStopPosted = true;
    }
    if (post) PostStop();
    return;
  }
  try {
    bool inHandler;
    {
      std::lock_guard lock(FLock);
      FStopping = true;
      MMRESULT r = FAPI.Stop(FHWaveIn);
      if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInStop:\n\r", r));
      FResetting = true;
      r = FAPI.Reset(FHWaveIn);
      if (r != MMSYSERR_NOERROR) Error(DeviceErrorText("WaveInReset:\n\r", r));
      inHandler = FInHandler > 0;
    }
    // A stop from another thread than the handler's (the UI thread while the input's
    // thread pushes) waits a while for that handler, serving its synchronised calls,
    // instead of leaving the stop for later. A stop from inside the handler, or from a
    // call the handler waits for, is deferred to the handler's end.
    if (inHandler && !FStopRequested && FHandlerThread.load() != std::this_thread::get_id()) {
      for (int i = 0; i < kNoticeWaits && FInHandler > 0; ++i) ServeWait(10);
      inHandler = FInHandler > 0;
    }
    if (!inHandler) WaitQueueDrained();
    RacePoint(rpBeforeStepStop);
    // The handler seen running may have ended since, with buffers still to come back:
    // those are handled before the stop completes.
    if (!StepStop(!inHandler)) {
      WaitQueueDrained();
      StepStop(true);
    }
  } catch (...) {
    FailAndClose(std::current_exception());
    throw;
  }
}

bool TMMCustomWaveIn::StepStop(bool Drained) {
  if (!(FState & (wsStarted | wsPaused))) return true;
  {
    std::lock_guard lock(FLock);
    if (FInHandler > 0) {
      FStopRequested = true;
      return true;
    }
    if (!Drained && FQueued > 0) return false;
    FState = FState & ~(wsStarted | wsPaused);
    FQueued = 0;
    FStopRequested = false;
    FStopPosted = false;
  }
  TMMCustomSoundComponent::ChainStop();
  if (!InState(csDestroying) && OnStop) OnStop(this);
  if (FClosePending) Close();
  return true;
}

void TMMCustomWaveIn::Close() {
  if (!IsOpen()) return;
  if (!TDispatcher::IsUIThread()) {
    // A close waits for the input's thread and the device: it is done on the UI thread.
    // A running input stops first; its stop completes the close.
    FClosePending = true;
    if (FState & (wsStarted | wsPaused)) {
      Stop();
    } else {
      TDispatcher::Post(FWindowHandle, [this] { Close(); });
    }
    return;
  }
  if (FClosing && !FClosePending) return;
  FClosing = true;
  std::string failure;
  if (FState & (wsStarted | wsPaused)) {
    try {
      Stop();
    } catch (...) {
      failure = ExceptionMessage(std::current_exception());
    }
    if (!IsOpen()) return;  // the failed stop closed it
  }
  if (FStopRequested) {
    FClosePending = true;
    return;
  }
  FClosePending = false;
  const HWAVEIN device = FHWaveIn;
  if (device) {
    MMRESULT r = FAPI.Stop(device);
    if (r != MMSYSERR_NOERROR && failure.empty()) failure = DeviceErrorText("WaveInStop:\n\r", r);
    r = FAPI.Reset(device);
    if (r != MMSYSERR_NOERROR && failure.empty()) failure = DeviceErrorText("WaveInReset:\n\r", r);
    UnprepareHeaders(failure);
    r = FAPI.Close(device);
    if (r != MMSYSERR_NOERROR) {
      if (failure.empty()) failure = DeviceErrorText("WaveIn:\n\r", r);
      // The device may still own buffers: keep them alive.
      for (auto& b : FBuffers) (void)b.release();
      FBuffers.clear();
      FState = wsClosed;
    }
    for (int i = 0; i < kNoticeWaits && IsOpen(); ++i) ServeWait(10);
    if (IsOpen()) {
      if (failure.empty()) failure = "WaveIn:\n\r" + LoadResString(SUnableToOpenDevice);
      FState = wsClosed;
    }
  } else {
    FState = wsClosed;
  }
  try {
    TMMCustomSoundComponent::ChainClose();
  } catch (...) {
    if (failure.empty()) failure = ExceptionMessage(std::current_exception());
  }
  if (FCallBackMode == cmThread) StopThread(failure);
  StepClose();
  if (!failure.empty()) FireError();
}

void TMMCustomWaveIn::StepClose() {
  FHWaveIn = nullptr;
  {
    std::lock_guard lock(FDoneMutex);
    FDone.clear();
  }
  FBuffers.clear();
  FClosing = false;
  if (!InState(csDestroying) && OnClose) OnClose(this);
}

// ---------------------------------------------------------------------------------------
// TMMWaveIn

TMMWaveIn::TMMWaveIn(TComponent* AOwner) : TMMCustomWaveIn(AOwner) { InitDevices(); }

void TMMWaveIn::BindWaveInAPI(TWaveInAPI& API) {
  API.GetNumDevs = waveInGetNumDevs;
  API.GetDevCaps = waveInGetDevCapsA;
  API.GetErrorText = waveInGetErrorTextA;
  API.Open = waveInOpen;
  API.Close = waveInClose;
  API.PrepareHeader = waveInPrepareHeader;
  API.UnprepareHeader = waveInUnprepareHeader;
  API.AddBuffer = waveInAddBuffer;
  API.Start = waveInStart;
  API.Stop = waveInStop;
  API.Reset = waveInReset;
  API.GetPosition = waveInGetPosition;
  API.GetID = waveInGetID;
}
