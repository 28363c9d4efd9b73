/*
 * Copies each passing buffer under FLock and cuts it into frames, one lane at a time, that the
 * displays receive on the UI thread. Capture marks the linked lanes as having new data, and
 * Refresh moves each lane's read position on until the captured bytes run out. Start prepares the
 * display buffer and posts a start request, whose handler sets FRunning; Turn then refreshes the
 * running auto-trigger connectors through one shared window. Frames cut on a worker wait in
 * FPending for DeliverPending. FLock and FHandOverLock are not held together.
 */
#include "ripper/audio/connector.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/mm/mmtimer.h"
#include "platform/rtl/application.h"
#include "ripper/audio/mmres.h"
#include "ripper/audio/pcmsup.h"
#include "ripper/audio/waveformat.h"

namespace {

// Class-wide state; UI thread only.
struct Shared {
  // Not owned: a connector enters itself in its constructor and leaves in Shutdown.
  std::vector<TMMConnector*> list;
  std::unique_ptr<THiddenWindow> window;
  int autoTriggerCount = 0;
  int32_t highestSpeed = 1;
  bool enterIdle = false;
  // True from the posting of a turn until it runs, including the timer's wait, so that a second
  // chain of turns cannot start beside the first.
  bool turnPosted = false;
  int32_t turnsLeft = 0;  // message rounds before the next refresh
};

Shared& S() {
  static Shared s;
  return s;
}

int64_t SteadyMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Atomic because the timer callback and the data's thread read it while SetClock may replace it.
std::atomic<int64_t (*)()> gClock{&SteadyMicros};

int64_t Now() { return gClock.load()(); }

// Lane of each slot: level, meter, oscilloscope, light, spectrum, spectrogram 1 and 2.
constexpr int kLaneOf[dsSlotCount] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 5, 6};

// Starts the chain of turns unless one is under way. The flag takes the result of the post, so a
// failed post can be tried again.
void PostTurn() {
  if (S().turnPosted || !S().window) return;
  S().turnPosted = PostMessage(S().window->Handle(), MM_CONNECTOR_TURN);
}

// Scans the whole list, since the maximum can fall when a connector leaves or slows down. An empty
// list gives 1.
void RecomputeHighestSpeed() {
  int32_t highest = 1;
  for (TMMConnector* c : S().list) highest = std::max(highest, c->GetSpeed());
  S().highestSpeed = highest;
}

}  // namespace

void TMMConnector::SetClock(int64_t (*Clock)()) { gClock = Clock ? Clock : &SteadyMicros; }

TMMConnector::TMMConnector(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  SetExposedLinks(true, true);
  // Paired with timeEndPeriod in Shutdown; the two calls must stay balanced.
  timeBeginPeriod(1);
  FWindow = std::make_unique<THiddenWindow>([this](TMessage& Msg) { WndProc(Msg); });
  FWnd = FWindow->Handle();
  if (S().list.empty()) {
    S().window = std::make_unique<THiddenWindow>([](TMessage& Msg) {
      if (Msg.Msg == MM_CONNECTOR_TURN) Turn();
    });
  }
  S().list.push_back(this);
  RecomputeHighestSpeed();
  FObserver = TMMDisplay::AddDisplayObserver([this](TMMDisplay* d) {
    // Goes through all slots without stopping at a match, because one display may be linked to
    // several spectrum slots.
    for (int i = 0; i < dsSlotCount; ++i)
      if (FDisplays[i] == d) SetDisplay(static_cast<TMMDisplaySlot>(i), nullptr);
  });
}

TMMConnector::~TMMConnector() { Shutdown(); }

void TMMConnector::Destroy() {
  Shutdown();
  TMMDSPComponent::Destroy();
}

void TMMConnector::Shutdown() {
  // Both Destroy and the destructor come here; the flag lets the cleanup run once.
  if (FShutDown) return;
  FShutDown = true;
  // An exception from Stop is reported instead of passed on: the rest of the cleanup must still
  // run, and leaving a destructor by exception would end the process.
  try {
    Stop();
  } catch (...) {
    Application()->HandleException(std::current_exception());
  }
  // Stop kills the timer only with an input and a started show. This covers the remaining cases,
  // as the tick holds a raw pointer to this object.
  KillPauseTimer();
  {
    // A connector whose input went away while started still holds its conversion.
    std::lock_guard lock(FLock);
    FShowing = false;
    FDisplayData = nullptr;
    ACMCloseConversion(FConversion);
  }
  TMMDisplay::RemoveDisplayObserver(FObserver);
  timeEndPeriod(1);
  // Only this connector's requests go with its window.
  FWindow.reset();
  auto& list = S().list;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The last connector takes the shared window with it. The flag is cleared because a turn still
  // under way will not arrive, and the next connector must be able to start a new chain.
  if (list.empty()) {
    S().window.reset();
    S().turnPosted = false;
  }
  RecomputeHighestSpeed();
}

// ---------------------------------------------------------------------------------------
// Properties

void TMMConnector::SetRealTime(bool Value) {
  if (Value == FRealTime) return;
  if (FOpened) throw EMMConnectorError(LoadResString(SChangePropertyWhileOpen));
  FRealTime = Value;
}

void TMMConnector::SetSpeed(int32_t Value) {
  if (Value == FSpeed) return;
  // The upper limit keeps the interval in Turn, 5001 minus the highest Speed, at 1 or more.
  FSpeed = std::clamp(Value, 1, 5000);
  RecomputeHighestSpeed();
}

int TMMConnector::AutoTriggerCount() {
  ASSERT_UI_THREAD();
  return S().autoTriggerCount;
}

bool TMMConnector::GetEnterIdle() const { return S().enterIdle; }
void TMMConnector::SetEnterIdle(bool Value) { S().enterIdle = Value; }

void TMMConnector::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  if (!Value) {
    LeaveRunning();
    ResetDisplays();
  } else if (FStartedShow && FRealTime) {
    BeginRunning();
  }
}

void TMMConnector::SetAutoTrigger(bool Value) {
  if (Value == FAutoTrigger) return;
  FAutoTrigger = Value;
  if (!Value) {
    LeaveRunning();
  } else if (FStartedShow && FEnabled && FRealTime) {
    BeginRunning();
  }
}

void TMMConnector::SetDisplay(TMMDisplaySlot Slot, TMMDisplay* Value) {
  ASSERT_UI_THREAD();
  if (FDisplays[Slot] == Value) return;
  // In the two-slot groups one display cannot take both slots; the spectra may.
  const bool spectrum = Slot >= dsSpectrum1 && Slot <= dsSpectrum4;
  // Slots of a pair differ in their lowest bit: dsMeter1 is 2, and 2 ^ 1 is 3, dsMeter2. A refused
  // display leaves the slot's present link as it was.
  if (Value && !spectrum && FDisplays[Slot ^ 1] == Value) return;
  FDisplays[Slot] = Value;
  {
    std::lock_guard lock(FLock);
    // The lane shows nothing more until the next capture or pause tick marks it again.
    FNewData[kLaneOf[Slot]] = false;
  }
  if (Value) {
    SetupDisplayFormats();
  } else {
    UpdateFrameSizes();
  }
}

// Reads the displays into locals on the UI thread, then publishes the values together under FLock,
// so that a refresh on a worker need not touch a display. Must run again whenever a link or format
// changes.
void TMMConnector::UpdateFrameSizes() {
  std::array<int32_t, kLanes> sizes{};
  std::array<bool, kLanes> linked{};
  for (int i = 0; i < dsSlotCount; ++i) {
    if (!FDisplays[i]) continue;
    const int lane = kLaneOf[i];
    linked[lane] = true;
    // The displays of a lane share one frame, so it has to be long enough for the largest: frame
    // sizes of 1024 and 2048 give 2048.
    sizes[lane] = std::max(sizes[lane], FDisplays[i]->FrameSize());
  }
  // Both oscilloscope slots share one lane and one read position; the first linked display decides
  // how it moves.
  TMMDisplay* scope = FDisplays[dsOscope1] ? FDisplays[dsOscope1] : FDisplays[dsOscope2];
  std::lock_guard lock(FLock);
  FFrameSize = sizes;
  FLinked = linked;
  FOscopeAccelerate = scope && scope->Scroll() && scope->Accelerate();
  FOscopeFFT = scope ? scope->FFTLength() : 0;
  // A spectrogram with its accelerate option moves on by a quarter frame.
  FAccelerate.fill(false);
  for (int lane : {5, 6}) {
    TMMDisplay* d = FDisplays[lane == 5 ? dsSpectrogram1 : dsSpectrogram2];
    FAccelerate[lane] = d && d->Accelerate();
  }
}

// The PCM format the ACM suggests for decoding Format; false when it has none.
static bool SuggestDisplayFormat(const WAVEFORMATEX* Format, WAVEFORMATEX& Display) {
  ACMSuggestPCMFormat(Format, Display);
  Display.cbSize = 0;
  return Display.wFormatTag == WAVE_FORMAT_PCM && Display.nChannels > 0 &&
         Display.nSamplesPerSec > 0 && Display.nBlockAlign > 0 && Display.nAvgBytesPerSec > 0;
}

void TMMConnector::SetupDisplayFormats() {
  const WAVEFORMATEX* f = GetWaveFormat();
  if (!f) {
    UpdateFrameSizes();
    return;
  }
  WAVEFORMATEX display{};
  // While started, the format Start chose describes the bytes in use, so a display linked now gets
  // that one and no new suggestion is asked for.
  if (FStartedShow) {
    std::lock_guard lock(FLock);
    display = FDisplayFormat;
  } else {
    FConverting = false;
    FIsPCM = f->wFormatTag == WAVE_FORMAT_PCM;
    if (FIsPCM) {
      display = *f;
      display.cbSize = 0;
    } else if (FAutoConvert && SuggestDisplayFormat(f, display)) {
      // This just asks whether a conversion is possible; Start opens the real one and sets the
      // flag again by its outcome.
      FConverting = ACMCanConvert(f, &display, true);
    }
    if (!FIsPCM && !FConverting) {
      // Neither PCM nor convertible: the data passes without being shown.
      UpdateFrameSizes();
      return;
    }
  }
  {
    std::lock_guard lock(FLock);
    // 8-bit PCM is unsigned with its middle at 128; wider samples are signed and rest at 0.
    FSilence = display.wBitsPerSample == 8 ? 128 : 0;
  }
  for (TMMDisplay* d : FDisplays)
    if (d) d->SetPCMWaveFormat(display);
  // Comes after the formats are set, so that frame sizes depending on them are current.
  UpdateFrameSizes();
}

void TMMConnector::SetWaveFormat(const WAVEFORMATEX* Format) {
  TMMDSPComponent::SetWaveFormat(Format);
  SetupDisplayFormats();
}

// ---------------------------------------------------------------------------------------
// Start, pause, stop

void TMMConnector::Start() {
  TMMDSPComponent::Start();
  const WAVEFORMATEX* f = GetWaveFormat();
  // A second Start during a show leaves the display buffer and its conversion alone.
  if (!GetInput() || !f || FStartedShow) return;
  const int32_t size = std::max<int32_t>(GetBufferSize(), 0);
  {
    std::lock_guard lock(FLock);
    // A null pointer here is what tells the check further down that neither branch found anything
    // to show.
    FDisplayData = nullptr;
    FDisplaySize = 0;
    if (f->wFormatTag == WAVE_FORMAT_PCM) {
      FIsPCM = true;
      FConverting = false;
      FDisplayFormat = *f;
      FDisplayFormat.cbSize = 0;
      FDisplaySize = size;
      FDisplayBuffer.assign(static_cast<size_t>(size), 0);
      FDisplayData = FDisplayBuffer.data();
    } else {
      FIsPCM = false;
      FConverting = false;
      if (FAutoConvert && size > 0 && SuggestDisplayFormat(f, FDisplayFormat)) {
        // Each captured buffer is copied into the display buffer and decoded from there.
        FDisplayBuffer.assign(static_cast<size_t>(size), 0);
        // The conversion is given the address of the display buffer as its source, so the buffer
        // must not be resized or freed while the conversion is open.
        FConversion =
            ACMOpenConversion(f, &FDisplayFormat, reinterpret_cast<uint8_t*>(FDisplayBuffer.data()),
                              true, static_cast<DWORD>(size));
        if (FConversion && FConversion->Output && FConversion->OutputSize > 0) {
          FConverting = true;
          FDisplayData = reinterpret_cast<char*>(FConversion->Output);
          FDisplaySize = static_cast<int32_t>(std::min<DWORD>(FConversion->OutputSize, 0x7fffffff));
        } else {
          ACMCloseConversion(FConversion);
        }
      }
      if (!FConverting) {
        FDisplayBuffer.clear();
        FDisplayBuffer.shrink_to_fit();
        FDisplayFormat = WAVEFORMATEX{};
      }
    }
    FCaptured = 0;
    FNewData.fill(false);
    FReadPos.fill(0);
    // Without display data the connector passes the data without showing it.
    if (!FDisplayData) return;
    // From here on Capture accepts buffers; everything it uses has been set under the same lock.
    FShowing = true;
  }
  FPendingUpdates = 0;
  RecomputeHighestSpeed();
  // Set before SetupDisplayFormats, which then hands out the format chosen above instead of
  // working one out again.
  FStartedShow = true;
  SetupDisplayFormats();
  if (FEnabled && FRealTime) BeginRunning();
}

void TMMConnector::BeginRunning() {
  // The start request runs the connector on the UI thread after Start has returned.
  PostMessage(FWnd, MM_CONNECTOR_START);
}

// FCounted ties each decrement to one earlier increment, so repeated calls, or a connector that
// ran without AutoTrigger, leave the count right.
void TMMConnector::LeaveRunning() {
  if (!FRunning) return;
  FRunning = false;
  if (FCounted) {
    FCounted = false;
    --S().autoTriggerCount;
  }
}

void TMMConnector::WndProc(TMessage& Msg) {
  switch (Msg.Msg) {
    case MM_CONNECTOR_START:
      // The request was posted earlier; the connector may have been stopped or disabled since, so
      // the conditions are tested again.
      if (!GetInput() || !FStartedShow || !FEnabled || !FRealTime) return;
      FPendingUpdates = 0;
      FRunning = true;
      // Counted once, however many start requests arrive.
      if (FAutoTrigger && !FCounted) {
        FCounted = true;
        ++S().autoTriggerCount;
      }
      if (S().autoTriggerCount > 0) PostTurn();
      break;
    case MM_CONNECTOR_UPDATE:
      // Cleared before the refresh, so that a request made during it can queue another.
      FPendingUpdates = 0;
      if (GetInput() && FEnabled) Refresh();
      break;
    default:
      break;
  }
}

void TMMConnector::Turn() {
  S().turnPosted = false;
  if (S().autoTriggerCount <= 0 || S().list.empty() || QCoreApplication::closingDown()) return;
  // One refresh every (5001 - highest Speed) turns of about a millisecond each.
  if (--S().turnsLeft <= 0) {
    // A highest Speed of 4990 gives 11, a refresh on every eleventh turn; 5000 gives 1, a refresh
    // on every turn. The fastest connector sets the pace for all.
    S().turnsLeft = 5001 - S().highestSpeed;
    // Refresh calls OnTrigger, whose handler may create or destroy connectors. The loop therefore
    // walks a copy and looks each pointer up in the live list before using it.
    std::vector<TMMConnector*> list = S().list;
    for (TMMConnector* c : list) {
      if (std::find(S().list.begin(), S().list.end(), c) == S().list.end()) continue;
      if (c->FAutoTrigger && c->FEnabled && c->FRunning) c->Refresh();
    }
  }
  // Tested again because a handler may have stopped the last running connector or removed the
  // window.
  if (S().autoTriggerCount <= 0 || !S().window) return;
  // The next turn after a millisecond, without holding the UI thread meanwhile.
  S().turnPosted = true;
  // Kept by value so the timer can tell whether the shared window was replaced during the wait;
  // the old chain then ends without posting.
  const HWND wnd = S().window->Handle();
  QTimer::singleShot(1, QCoreApplication::instance(), [wnd] {
    if (!S().window || S().window->Handle() != wnd) return;
    if (!PostMessage(wnd, MM_CONNECTOR_TURN)) S().turnPosted = false;
  });
}

// Stands in for Capture during a pause: each tick makes the linked lanes read the silent buffer
// from its beginning, as if another buffer had arrived.
void TMMConnector::PauseTick(uint32_t, uint32_t, uintptr_t User, uintptr_t, uintptr_t) {
  auto* c = reinterpret_cast<TMMConnector*>(User);
  std::lock_guard lock(c->FLock);
  if (!c->FShowing) return;
  c->FArrival = Now();
  for (int lane = 0; lane < kLanes; ++lane) {
    if (!c->FLinked[lane]) continue;
    c->FNewData[lane] = true;
    c->FReadPos[lane] = 0;
  }
}

// Call it without FLock held: it takes the lock itself, and std::mutex does not nest. The flags
// are cleared after the kill, as a last tick may have set them.
void TMMConnector::KillPauseTimer() {
  if (!FPauseTimer) return;
  timeKillEvent(FPauseTimer);  // no tick runs after this
  FPauseTimer = 0;
  std::lock_guard lock(FLock);
  FNewData.fill(false);
}

void TMMConnector::Pause() {
  if (GetInput() && FStartedShow && !FPaused) {
    // Capture returns early on this flag, so buffers arriving from now on do not replace the
    // silence written below.
    FPaused = true;
    {
      std::lock_guard lock(FLock);
      if (FDisplayData) std::memset(FDisplayData, FSilence, static_cast<size_t>(FDisplaySize));
      // The whole buffer counts as captured, so full frames of silence can be read from it.
      FCaptured = FDisplaySize;
      FNewData.fill(false);
    }
    if (FRealTime) {
      // One tick for each buffer's playing time: 17640 bytes at 176400 bytes per second make 100
      // ms. At least 1, since a short buffer can round down to 0.
      const int32_t period = std::max<int32_t>(WaveBytesToMs(GetWaveFormat(), GetBufferSize()), 1);
      FPauseTimer = timeSetEvent(static_cast<UINT>(period), 0, &TMMConnector::PauseTick,
                                 reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
      if (!FPauseTimer) {
        // Without a timer the pause is withdrawn, so that Capture goes on working; the base class
        // is not paused either.
        FPaused = false;
        throw EOutOfResources("Not enough timers available");
      }
    }
  }
  TMMDSPComponent::Pause();
}

void TMMConnector::Restart() {
  if (FPaused) {
    FPaused = false;
    KillPauseTimer();
  }
  TMMDSPComponent::Restart();
}

void TMMConnector::Stop() {
  if (GetInput() && FStartedShow) {
    // Cleared first, so that start requests still in the queue are ignored when they arrive.
    FStartedShow = false;
    LeaveRunning();
    FPaused = false;
    KillPauseTimer();
    {
      std::lock_guard lock(FLock);
      FShowing = false;
      FDisplayData = nullptr;
      // Closed before the display buffer is freed, because the conversion reads from it.
      ACMCloseConversion(FConversion);
      FDisplayFormat = WAVEFORMATEX{};
      FDisplayBuffer.clear();
      FDisplayBuffer.shrink_to_fit();
      FDisplaySize = 0;
      FCaptured = 0;
      FNewData.fill(false);
    }
    {
      std::lock_guard lock(FHandOverLock);
      // A delivery already posted then finds no frames. FPosted stays as it is, for that delivery
      // to clear.
      FHasPending.fill(false);
    }
    if (FRefreshOnStop) ResetDisplays();
  }
  TMMDSPComponent::Stop();
}

void TMMConnector::Reset() {
  {
    std::lock_guard lock(FLock);
    // The lanes keep their flags and positions, so frames not yet read come out as silence.
    if (FShowing && FDisplayData)
      std::memset(FDisplayData, FSilence, static_cast<size_t>(FDisplaySize));
  }
  TMMDSPComponent::Reset();
}

void TMMConnector::ResetDisplays() {
  if (!TDispatcher::IsUIThread()) {
    TDispatcher::Post(FWnd, [this] { ResetDisplays(); });
    return;
  }
  for (TMMDisplay* d : FDisplays)
    if (d) d->ResetData();
}

// ---------------------------------------------------------------------------------------
// Capture and refresh

void TMMConnector::BufferReady(PMMWaveHdr lpWaveHdr) {
  // Copied before the buffer is passed on, while it still holds the data that arrived.
  Capture(lpWaveHdr);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMConnector::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // The base call comes first here, since the buffer has to be loaded before it can be copied.
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  Capture(lpWaveHdr);
}

void TMMConnector::Capture(PMMWaveHdr lpWaveHdr) {
  if (!lpWaveHdr || !GetInput() || !FEnabled || FPaused) return;
  {
    std::lock_guard lock(FLock);
    // Only a started connector has a display buffer to copy into.
    if (!FShowing) return;
    FArrival = Now();
    const int64_t room = static_cast<int64_t>(FDisplayBuffer.size());
    // Limited to the display buffer: 5000 recorded bytes with room for 4096 copy 4096.
    const int32_t n =
        static_cast<int32_t>(std::clamp<int64_t>(lpWaveHdr->dwBytesRecorded, 0, room));
    if (n > 0) std::memcpy(FDisplayBuffer.data(), lpWaveHdr->lpData, static_cast<size_t>(n));
    FCaptured = n;
    if (FConverting) {
      // The displays read the decoded output; a buffer that gives none shows nothing.
      const int32_t out = ACMConvertBlock(FConversion, static_cast<DWORD>(n));
      FCaptured = std::clamp<int32_t>(out, 0, FDisplaySize);
      if (out <= 0) return;
    }
    for (int lane = 0; lane < kLanes; ++lane) {
      if (!FLinked[lane]) continue;
      FNewData[lane] = true;
      FReadPos[lane] = 0;
    }
  }
  // Outside the scope above because Refresh takes FLock itself.
  if (!FRealTime && FAutoTrigger) Refresh();
}

void TMMConnector::Refresh() {
  if (!FEnabled) return;
  // With RealTime the start request must have been handled; without it a started show is enough.
  if (!FRunning && !(!FRealTime && FStartedShow)) return;
  // Frames are copied out under the lock and drawn after it is released, so that drawing does not
  // hold up Capture.
  std::array<std::vector<char>, kLanes> frames;
  std::array<bool, kLanes> show{};
  bool any = false;
  {
    std::lock_guard lock(FLock);
    if (!FShowing || !FDisplayData) return;
    const int64_t elapsed = Now() - FArrival;
    const int32_t block = FDisplayFormat.nBlockAlign > 0 ? FDisplayFormat.nBlockAlign : 1;
    for (int lane = 0; lane < kLanes; ++lane) {
      if (!FNewData[lane]) continue;
      const int32_t size = FFrameSize[lane];
      if (size <= 0) continue;
      int32_t pos = FReadPos[lane];
      int32_t skip = 0;
      if (lane == 2 && FTriggerMode != tmNone && !FPaused && pos < FCaptured) {
        skip = FindTriggerPoint(&FDisplayFormat, FDisplayData + pos, FCaptured - pos, FTriggerLevel,
                                FTriggerMode, 0);
      }
      if (FSynchronize && FDisplayFormat.nAvgBytesPerSec > 0) {
        // The displays never run ahead of the sound.
        const int64_t shown = 1000000LL * pos / FDisplayFormat.nAvgBytesPerSec;
        if (shown > elapsed) continue;
      }
      if (skip > 0) pos += skip;
      int32_t advance = size;
      // A quarter of the FFT length, in bytes: 1024 samples with a block of 4 move on by 1024
      // bytes.
      if (lane == 2 && FOscopeAccelerate) advance = (FOscopeFFT / 4) * block;
      if (FAccelerate[lane]) advance = std::max(size / 4, 1);
      // At least one byte, so a lane cannot stay on the same frame for ever.
      FReadPos[lane] = pos + std::max(advance, 1);
      // The frame must lie inside what was captured, not just inside the buffer.
      if (pos + size <= FCaptured) {
        frames[lane].assign(FDisplayData + pos, FDisplayData + pos + size);
        show[lane] = true;
        any = true;
      } else {
        FNewData[lane] = false;
      }
    }
  }
  if (any) {
    if (TDispatcher::IsUIThread()) {
      for (int i = 0; i < dsSlotCount; ++i) {
        const int lane = kLaneOf[i];
        // The display's frame size is read afresh: it may have grown since UpdateFrameSizes, and a
        // shorter frame would be read past its end.
        if (show[lane] && FDisplays[i] &&
            static_cast<int32_t>(frames[lane].size()) >= FDisplays[i]->FrameSize())
          FDisplays[i]->RefreshPCMData(frames[lane].data());
      }
    } else {
      bool post = false;
      {
        std::lock_guard lock(FHandOverLock);
        for (int lane = 0; lane < kLanes; ++lane) {
          if (!show[lane]) continue;
          // Replaces a frame not yet delivered, so a slow UI thread skips frames instead of piling
          // them up.
          FPending[lane] = std::move(frames[lane]);
          FHasPending[lane] = true;
        }
        if (!FPosted) {
          FPosted = true;
          post = true;
        }
      }
      if (post) TDispatcher::Post(FWnd, [this] { DeliverPending(); });
    }
  }
  // Fires with both locks released, so a handler may call back into the connector, and also when
  // no lane had a frame to show.
  if (OnTrigger) OnTrigger(this);
}

void TMMConnector::DeliverPending() {
  std::array<std::vector<char>, kLanes> frames;
  std::array<bool, kLanes> has{};
  {
    std::lock_guard lock(FHandOverLock);
    // Cleared under the same lock that takes the frames: a worker storing a frame later sees false
    // and posts a new delivery.
    FPosted = false;
    for (int lane = 0; lane < kLanes; ++lane) {
      has[lane] = FHasPending[lane];
      if (has[lane]) frames[lane] = std::move(FPending[lane]);
      FHasPending[lane] = false;
    }
  }
  // The links are looked up now: a display unlinked meanwhile gets nothing.
  for (int i = 0; i < dsSlotCount; ++i) {
    const int lane = kLaneOf[i];
    if (has[lane] && FDisplays[i] &&
        static_cast<int32_t>(frames[lane].size()) >= FDisplays[i]->FrameSize())
      FDisplays[i]->RefreshPCMData(frames[lane].data());
  }
}

void TMMConnector::RequestUpdate() {
  if (!FEnabled || FAutoTrigger) return;
  if (!FRunning && !(!FRealTime && FStartedShow)) return;
  if (TDispatcher::IsUIThread()) {
    Refresh();
    return;
  }
  int expected = 0;
  if (!FPendingUpdates.compare_exchange_strong(expected, 1)) return;  // one queued at most
  PostMessage(FWnd, MM_CONNECTOR_UPDATE);
}
