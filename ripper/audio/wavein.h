// The sound-card input: a driving element at the head of a chain that records PCM
// through the wave-input functions and pushes each filled buffer to its Output.
//
// The public Open, Start, Pause, Restart, Stop and Close run the device and carry the
// chain steps to the passive elements behind it; they are called on the UI thread. The
// device hands filled buffers back on its own thread; CallBackMode routes them: cmWindow
// to the element's hidden window (the push and OnBufferReady run on the UI thread),
// cmThread to the element's TMMWaveInThread (they run on that thread). cmCallback is
// refused here. OnOpen, OnStart, OnPause, OnRestart, OnStop and OnClose always fire on
// the UI thread. A stop asked for while a buffer is being handled (from OnBufferReady,
// or by reaching MaxRecordTime) completes after that handler, through the hidden window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/wavein.h"
#include "platform/rtl/dispatcher.h"
#include "platform/rtl/syncobjs.h"
#include "platform/rtl/sysutils.h"
#include "ripper/audio/dspobj.h"
#include "ripper/audio/mmcbmode.h"
#include "ripper/audio/wave.h"  // TMMMode
#include "ripper/audio/waveformat.h"

enum TMMBits { b8Bit, b16Bit };

class EMMWaveInError : public Exception {
 public:
  using Exception::Exception;
};

// Shows an information box with an OK button; the user-interface layer installs it.
// Without one the text goes to stderr.
using TMMMessageBoxProc = std::function<void(const std::string& Text, const std::string& Caption)>;
void SetMMMessageBoxProc(TMMMessageBoxProc Proc);
void MMMessageBox(const std::string& Text, const std::string& Caption);

// The device functions the element calls; all device calls go through this table.
struct TWaveInAPI {
  UINT (*GetNumDevs)() = nullptr;
  MMRESULT (*GetDevCaps)(uintptr_t, WAVEINCAPSA*, UINT) = nullptr;
  MMRESULT (*GetErrorText)(MMRESULT, char*, UINT) = nullptr;
  MMRESULT (*Open)(HWAVEIN*, UINT, const WAVEFORMATEX*, uintptr_t, uintptr_t, DWORD) = nullptr;
  MMRESULT (*Close)(HWAVEIN) = nullptr;
  MMRESULT (*PrepareHeader)(HWAVEIN, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*UnprepareHeader)(HWAVEIN, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*AddBuffer)(HWAVEIN, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*Start)(HWAVEIN) = nullptr;
  MMRESULT (*Stop)(HWAVEIN) = nullptr;
  MMRESULT (*Reset)(HWAVEIN) = nullptr;
  MMRESULT (*GetPosition)(HWAVEIN, MMTIME*, UINT) = nullptr;
  MMRESULT (*GetID)(HWAVEIN, UINT*) = nullptr;
};

class TMMCustomWaveIn;

// Serves a cmThread input: takes the returned buffers from its queue and hands them to
// the element.
class TMMWaveInThread : public TMMDSPThread {
 public:
  explicit TMMWaveInThread(TMMCustomWaveIn* Owner);

  // Queues a message (MM_WIM_DATA: WParam the device, LParam the buffer). Any thread.
  void Post(uint32_t Msg, uintptr_t WParam, intptr_t LParam);
  // Ends the loop; messages still queued are dropped.
  void SignalStop();

  TEvent StartedEnded;  // set when the loop runs, and again when it ends

 protected:
  void Execute() override;

 private:
  TMMCustomWaveIn* FOwner;
  std::mutex FMutex;
  std::condition_variable FCv;
  std::deque<TMessage> FQueue;  // guarded by FMutex
  bool FStop = false;           // guarded by FMutex
};

class TMMCustomWaveIn : public TMMCustomSoundComponent {
 public:
  explicit TMMCustomWaveIn(TComponent* AOwner = nullptr);
  ~TMMCustomWaveIn() override;

  // Public device operations (UI thread).
  void Open() override;
  void Close() override;
  void Start() override;
  void Pause() override;
  void Restart() override;
  void Stop() override;

  // Whether the device can record Format.
  bool CanRecordFormat(int32_t Device, const WAVEFORMATEX* Format);

  // Properties; the setters that shape the device refuse changes while it is open.
  int32_t GetDeviceID() const { return FDeviceID; }
  void SetDeviceID(int32_t Value);
  const std::string& GetProductName() const { return FProductName; }
  void SetProductName(const std::string&) {}
  int32_t GetNumDevs() const { return FNumDevs; }
  TMMCBMode GetCallBackMode() const { return FCallBackMode; }
  void SetCallBackMode(TMMCBMode Value);
  int32_t GetNumBuffers() const { return FNumBuffers; }
  void SetNumBuffers(int32_t Value);
  int32_t GetBufferSize() const override;
  void SetBufferSize(int32_t Value) override;
  TMMMode GetMode() const { return FMode; }
  void SetMode(TMMMode Value);
  TMMBits GetBitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  int32_t GetSampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  TMMTimeFormats GetTimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMMTimeFormats Value);
  int32_t GetMaxRecordTime() const { return FMaxRecordTime; }
  void SetMaxRecordTime(int32_t Value);
  int32_t GetMaxRecordBytes() const { return FMaxRecordBytes; }

  void SetWaveFormat(const WAVEFORMATEX* Format) override;

  // The state set: 1 closed, 2 open, 4 started and 8 paused added to 2.
  uint8_t State() const { return FState; }
  // Bytes pushed in this run.
  int64_t BytesRecorded() const { return FBytesRecorded; }
  HWAVEIN Handle() const { return FHWaveIn; }
  HWND WindowHandle() const { return FWindowHandle; }

  // The element's push: counts the bytes and stops at the byte limit.
  void BufferReady(PMMWaveHdr lpWaveHdr) override;

  // Fires OnError, then raises EMMWaveInError with Text.
  [[noreturn]] virtual void Error(const std::string& Text);

  TNotifyEvent OnError;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;

  static constexpr uint8_t wsClosed = 1;
  static constexpr uint8_t wsOpen = 2;
  static constexpr uint8_t wsStarted = 4;
  static constexpr uint8_t wsPaused = 8;
  static constexpr uint32_t MM_WAVEIN_STOP = 32769;

 protected:
  void Destroy() override;

  // Fills the device function table.
  virtual void BindWaveInAPI(TWaveInAPI& API) = 0;
  // Binds the table and reads the devices; the concrete class calls it from its
  // constructor.
  void InitDevices();

  // Where a returning buffer and a stop meet; a test can widen the gaps there. Called as
  // a buffer is taken up, before any lock, and in a stop just before its chain step.
  enum TRacePoint { rpBufferTaken, rpBeforeStepStop };
  virtual void RacePoint(TRacePoint) {}

 private:
  friend class TMMWaveInThread;

  static void WaveInCallback(HWAVEIN hwi, UINT uMsg, uintptr_t dwInstance, uintptr_t dwParam1,
                             uintptr_t dwParam2);
  void WndProc(TMessage& Msg);
  void HandleBufferDone(PWAVEHDR Hdr);
  bool HandleNextDone();
  void DrainWindowQueue();
  void PostStop();

  // The chain steps: carry the step over the stretch and fire the event.
  void StepOpen();
  void StepStart();
  void StepPause();
  void StepRestart();
  // Completes the stop, or defers it to a running handler's end; false (nothing done)
  // when buffers are still queued and Drained is false.
  bool StepStop(bool Drained);
  void StepClose();

  void OpenDevice();
  void AddBuffer(PWAVEHDR Hdr);
  void AllocateHeaders();
  void UnprepareHeaders(std::string& Failure);
  void StartThread();
  void StopThread(std::string& Failure);
  void BuildPCMFormat();
  void UpdateMaxRecordBytes();
  void CheckClosed();
  bool IsOpen() const { return (FState & wsOpen) != 0; }
  std::string DeviceErrorText(const char* Prefix, MMRESULT Code);
  void FireError();
  void FailAndClose(const std::exception_ptr& E);
  void WaitQueueDrained();

  TWaveInAPI FAPI;

  // UI thread only
  std::unique_ptr<THiddenWindow> FWindow;
  int32_t FDeviceID = 0;
  std::vector<TMMWaveHdrPtr> FBuffers;
  TMMCBMode FCallBackMode = cmWindow;
  int32_t FNumDevs = 0;
  WAVEINCAPSA FCaps{};
  std::string FProductName;
  int32_t FNumBuffers = 10;
  TMMTimeFormats FTimeFormat = tfByte;
  TMMMode FMode = mMono;
  TMMBits FBitLength = b8Bit;
  int32_t FSampleRate = 11025;
  int32_t FMaxRecordTime = -1;
  TMMWaveInThread* FThread = nullptr;

  // read by the device and worker threads
  std::atomic<HWND> FWindowHandle{0};
  std::atomic<HWAVEIN> FHWaveIn{nullptr};
  std::atomic<uint8_t> FState{wsClosed};
  std::atomic<int32_t> FMaxRecordBytes{INT32_MAX};
  std::atomic<int64_t> FBytesRecorded{0};  // written by the thread that pushes
  std::atomic<bool> FThreadFailed{false};
  std::atomic<bool> FClosing{false};
  std::atomic<bool> FClosePending{false};

  // the run state; compound changes under FLock
  TCriticalSection FLock;
  std::atomic<int32_t> FInHandler{0};
  std::atomic<std::thread::id> FHandlerThread{};
  std::atomic<int32_t> FQueued{0};
  std::atomic<bool> FStopRequested{false};
  std::atomic<bool> FStopPosted{false};  // the UI thread has been asked to complete it
  std::atomic<uint32_t> FRun{0};         // counts the runs; a posted stop names its run
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FResetting{false};

  // cmWindow: buffers handed back by the device, waiting for the UI thread
  std::mutex FDoneMutex;
  std::deque<PWAVEHDR> FDone;  // guarded by FDoneMutex
};

// The input over the system's wave-input functions.
class TMMWaveIn : public TMMCustomWaveIn {
 public:
  explicit TMMWaveIn(TComponent* AOwner = nullptr);

 protected:
  void BindWaveInAPI(TWaveInAPI& API) override;
};
