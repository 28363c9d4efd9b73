// TMMWaveFile: a WAV file in the chain, as its sink or its source.
//
// The role is fixed when the element opens: with an Input it is a sink that creates its
// wave's file with the input's format and appends every buffer that passes through it
// (push or pull), finishing the file when it closes; without one it is a source that
// reads the wave's file from the wave's position for whoever pulls from it. A passive
// element: a driving element opens, starts, stops and closes it and moves the buffers,
// on the UI thread or on a chain thread. OnOpen and OnClose always reach the UI thread;
// OnChange, OnChanged and OnLooping run where they arise.
//
// A sink that cannot write a buffer (a failed write, or less free space on the file's
// file system than the mmio buffer, the buffer and 10 KiB) closes itself: the file is
// finished with what it holds and OnClose tells the owner. A file that cannot be finished
// when the chain closes the element is raised as the wave's error once the element is
// closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/mm/mmio.h"
#include "ripper/audio/dspobj.h"
#include "ripper/audio/observer.h"
#include "ripper/audio/wave.h"

class TMMCustomWaveFile : public TMMDSPComponent {
 public:
  // Free space a sink keeps beyond the mmio buffer and the buffer it writes.
  static constexpr uint64_t ReserveBytes = 10240;

  explicit TMMCustomWaveFile(TComponent* AOwner = nullptr);
  ~TMMCustomWaveFile() override;

  TMMWave* Wave() const { return FWave.get(); }
  // Copies Value's settings and file into the element's own wave.
  void SetWave(TMMWave* Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }

  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  void BufferReady(PMMWaveHdr lpWaveHdr) override;
  void BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  // The element's own states beside the base's.
  bool WaveOpened() const { return FWaveOpened; }
  bool WaveStarted() const { return FWaveStarted; }
  int SilenceValue() const { return FSilence; }
  // Why a sink closed itself since it was last opened (too little space, a failed
  // write); empty when it did not.
  std::string WriteFailure() const;
  // The system's error code of that failure (ENOSPC for too little space); 0 without one.
  int WriteFailureError() const;

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TNotifyEvent OnChange;
  TNotifyEvent OnChanged;
  TNotifyEvent OnLooping;

 protected:
  void Destroy() override;
  virtual void WaveChanged();
  virtual void DoOpen();
  virtual void DoClose();

 private:
  // Appends a buffer as a sink; closes the element when that cannot be done.
  void WriteBuffer(PMMWaveHdr lpWaveHdr);
  bool EnoughSpace(uint64_t Bytes) const;

  // Declared before the wave: the wave goes first and detaches it.
  std::unique_ptr<TMMObserver> FObserver;
  std::unique_ptr<TMMWave> FWave;
  int32_t FStartPos = 0;
  uint16_t FSilence = 128;
  std::atomic<bool> FEnabled{true};
  // Read by the thread that moves buffers while the UI thread steps the chain.
  std::atomic<bool> FWaveOpened{false};
  std::atomic<bool> FWaveStarted{false};
  std::atomic<bool> FSink{false};
  mutable TFreeSpaceGauge FFreeSpace;  // the chain thread's
  mutable std::string FSpaceFile;      // the file whose folder FSpaceDir is
  mutable std::string FSpaceDir;
  mutable std::mutex FFailureLock;
  std::string FWriteFailure;  // guarded by FFailureLock
  int FWriteError = 0;        // guarded by FFailureLock
};

class TMMWaveFile : public TMMCustomWaveFile {
 public:
  explicit TMMWaveFile(TComponent* AOwner = nullptr) : TMMCustomWaveFile(AOwner) {
    SetExposedLinks(true, true);
  }
};
