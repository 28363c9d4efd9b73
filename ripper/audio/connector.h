// TMMConnector: a passive element that lets the data pass unchanged and shows it on up to
// fourteen displays (level bars, meters, oscilloscopes, lights, spectra, spectrograms).
//
// Each buffer that passes is copied (capture) into a display buffer, and the displays get
// frames of it: at once on the data's thread (RealTime false), in turns on the UI thread
// (RealTime true with AutoTrigger), or when the owner calls RequestUpdate. Displays are
// touched on the UI thread only: a refresh on a worker copies its frames and hands them
// over through the dispatcher, latest frame first. Data is captured only while the
// connector is started and has its display buffer.
//
// Data that is not PCM is shown, with AutoConvert, through an ACM conversion to the PCM
// format the ACM suggests for it: each captured buffer is decoded and the displays read
// the decoded output. What the ACM cannot decode passes on unshown.
//
// Each connector has a window of its own for its start and update requests (45557,
// 45558), so that nothing removes or misdelivers another connector's requests; the
// shared window carries the auto-trigger turns (45559).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/mmdisplay.h"
#include "ripper/audio/dspobj.h"
#include "ripper/audio/mmacmsup.h"

class EMMConnectorError : public Exception {
 public:
  using Exception::Exception;
};

enum TMMTriggerMode { tmNone, tmUpFlank, tmDownFlank };

constexpr uint32_t MM_CONNECTOR_START = 45557;
constexpr uint32_t MM_CONNECTOR_UPDATE = 45558;
constexpr uint32_t MM_CONNECTOR_TURN = 45559;

// The fourteen display links.
enum TMMDisplaySlot {
  dsLevel1,
  dsLevel2,
  dsMeter1,
  dsMeter2,
  dsOscope1,
  dsOscope2,
  dsLight1,
  dsLight2,
  dsSpectrum1,
  dsSpectrum2,
  dsSpectrum3,
  dsSpectrum4,
  dsSpectrogram1,
  dsSpectrogram2,
  dsSlotCount
};

class TMMConnector : public TMMDSPComponent {
 public:
  explicit TMMConnector(TComponent* AOwner = nullptr);
  ~TMMConnector() override;

  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void Start() override;
  void Pause() override;
  void Restart() override;
  void Stop() override;
  void Reset() override;
  void BufferReady(PMMWaveHdr lpWaveHdr) override;
  void BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  // The owner asks for a refresh (with AutoTrigger false).
  virtual void RequestUpdate();

  // Display links (UI thread).
  TMMDisplay* GetDisplay(TMMDisplaySlot Slot) const { return FDisplays[Slot]; }
  void SetDisplay(TMMDisplaySlot Slot, TMMDisplay* Value);
  TMMDisplay* GetLevel1() const { return FDisplays[dsLevel1]; }
  void SetLevel1(TMMDisplay* Value) { SetDisplay(dsLevel1, Value); }
  TMMDisplay* GetLevel2() const { return FDisplays[dsLevel2]; }
  void SetLevel2(TMMDisplay* Value) { SetDisplay(dsLevel2, Value); }
  TMMDisplay* GetMeter1() const { return FDisplays[dsMeter1]; }
  void SetMeter1(TMMDisplay* Value) { SetDisplay(dsMeter1, Value); }
  TMMDisplay* GetMeter2() const { return FDisplays[dsMeter2]; }
  void SetMeter2(TMMDisplay* Value) { SetDisplay(dsMeter2, Value); }

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool GetAutoTrigger() const { return FAutoTrigger; }
  void SetAutoTrigger(bool Value);
  bool GetAutoConvert() const { return FAutoConvert; }
  void SetAutoConvert(bool Value) { FAutoConvert = Value; }
  bool GetSynchronize() const { return FSynchronize; }
  void SetSynchronize(bool Value) { FSynchronize = Value; }
  bool GetRealTime() const { return FRealTime; }
  void SetRealTime(bool Value);
  bool GetRefreshOnStop() const { return FRefreshOnStop; }
  void SetRefreshOnStop(bool Value) { FRefreshOnStop = Value; }
  int32_t GetSpeed() const { return FSpeed; }
  void SetSpeed(int32_t Value);
  TMMTriggerMode GetTriggerMode() const { return FTriggerMode; }
  void SetTriggerMode(TMMTriggerMode Value) { FTriggerMode = Value; }
  int32_t GetTriggerLevel() const { return FTriggerLevel; }
  void SetTriggerLevel(int32_t Value) { FTriggerLevel = Value; }
  // One value shared by all connectors.
  bool GetEnterIdle() const;
  void SetEnterIdle(bool Value);

  bool IsRunning() const { return FRunning; }
  // What the displays are given: the data itself, or its conversion to PCM.
  bool IsPCM() const { return FIsPCM; }
  bool IsConverting() const { return FConverting; }
  bool IsPaused() const { return FPaused; }

  // Fired after each refresh, on the refreshing thread.
  TNotifyEvent OnTrigger;

  // How many connectors run with AutoTrigger (UI thread).
  static int AutoTriggerCount();

  // Test seam: the clock of the pacing, in microseconds.
  static void SetClock(int64_t (*Now)());

 protected:
  void Destroy() override;

 private:
  // Seven lanes: level, meter, oscilloscope, light, spectrum, and each spectrogram.
  static constexpr int kLanes = 7;

  void SetupDisplayFormats();
  void UpdateFrameSizes();
  void Capture(PMMWaveHdr lpWaveHdr);
  void Refresh();
  void DeliverPending();
  void BeginRunning();  // step 5 of Start: ask the UI thread to run this connector
  void LeaveRunning();
  void WndProc(TMessage& Msg);
  void ResetDisplays();
  void KillPauseTimer();
  void Shutdown();
  static void PauseTick(uint32_t, uint32_t, uintptr_t User, uintptr_t, uintptr_t);
  static void Turn();

  std::array<TMMDisplay*, dsSlotCount> FDisplays{};  // UI thread
  std::unique_ptr<THiddenWindow> FWindow;
  HWND FWnd = 0;
  int FObserver = 0;

  // Guarded by FLock.
  mutable std::mutex FLock;
  std::vector<char> FDisplayBuffer;  // exists while started and showing
  // Where the displays read: the display buffer, or the conversion's output.
  char* FDisplayData = nullptr;
  PACMConversion FConversion = nullptr;  // decodes the display buffer while converting
  int32_t FDisplaySize = 0;
  int32_t FCaptured = 0;
  WAVEFORMATEX FDisplayFormat{};
  bool FShowing = false;  // started with a display buffer
  std::array<int32_t, kLanes> FReadPos{};
  std::array<bool, kLanes> FNewData{};
  std::array<int32_t, kLanes> FFrameSize{};
  std::array<bool, kLanes> FLinked{};
  std::array<bool, kLanes> FAccelerate{};
  bool FOscopeAccelerate = false;
  int32_t FOscopeFFT = 0;
  int64_t FArrival = 0;
  uint8_t FSilence = 0;

  // Frames waiting for the UI thread; guarded by FHandOverLock.
  std::mutex FHandOverLock;
  std::array<std::vector<char>, kLanes> FPending;
  std::array<bool, kLanes> FHasPending{};
  bool FPosted = false;

  std::atomic<bool> FEnabled{true};
  std::atomic<bool> FAutoTrigger{true};
  bool FAutoConvert = true;
  std::atomic<bool> FSynchronize{true};
  std::atomic<bool> FRealTime{true};
  bool FRefreshOnStop = true;
  int32_t FSpeed = 5000;
  std::atomic<TMMTriggerMode> FTriggerMode{tmNone};
  std::atomic<int32_t> FTriggerLevel{0};
  std::atomic<bool> FIsPCM{false};
  std::atomic<bool> FConverting{false};
  std::atomic<bool> FStartedShow{false};  // the connector's own started flag
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FPaused{false};
  bool FCounted = false;  // counted among the auto-trigger connectors
  std::atomic<int> FPendingUpdates{0};
  uint32_t FPauseTimer = 0;
  bool FShutDown = false;
};
