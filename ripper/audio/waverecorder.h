// The wave recorder: a sound-card input and a wave file packed into one chain element.
//
// Inside, the input pushes into the wave file element, which writes each buffer into
// the recorder's Wave and passes it on to the recorder; the recorder hands it to its
// own Output. The published properties stand for the input's. The recorder is passive:
// the chain's steps do not reach its input, which is run through WaveIn(). Its events
// arrive where the input's do (the UI thread for cmWindow).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ripper/audio/dspobj.h"
#include "ripper/audio/wave.h"
#include "ripper/audio/wavefile.h"
#include "ripper/audio/wavein.h"

class TMMWaveRecorder : public TMMDSPComponent {
 public:
  explicit TMMWaveRecorder(TComponent* AOwner = nullptr);
  ~TMMWaveRecorder() override;

  // The internal elements.
  TMMWaveIn* WaveIn() const { return FWaveIn; }
  TMMWaveFile* WaveFile() const { return FWaveFile; }

  TMMWave* GetWave() const;
  void SetWave(TMMWave* Value);

  // The input's properties.
  int32_t GetBufferSize() const override;
  void SetBufferSize(int32_t Value) override;
  int32_t GetNumBuffers() const;
  void SetNumBuffers(int32_t Value);
  int32_t GetDeviceID() const;
  void SetDeviceID(int32_t Value);
  std::string GetProductName() const;
  TMMTimeFormats GetTimeFormat() const;
  // Also the wave's time format.
  void SetTimeFormat(TMMTimeFormats Value);
  TMMCBMode GetCallBackMode() const;
  void SetCallBackMode(TMMCBMode Value);
  int32_t GetMaxRecordTime() const;
  void SetMaxRecordTime(int32_t Value);
  TMMMode GetMode() const;
  void SetMode(TMMMode Value);
  TMMBits GetBitLength() const;
  void SetBitLength(TMMBits Value);
  int32_t GetSampleRate() const;
  void SetSampleRate(int32_t Value);

  // "PCM 44.100 kHz, 16 Bit, Stereo"; "Unknown" without a format. Read-only: writing
  // it only tells the user so.
  std::string GetInputFormat() const;
  void SetInputFormat(const std::string& Value);

  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // Passes on what the file element wrote. When the file element had to close (a full
  // disk), the recording ends through the input's error path: OnError, then the error
  // reported to the user, once.
  void BufferReady(PMMWaveHdr lpWaveHdr) override;

  // The stored "WaveFormatEx" bytes: the input's format, and back. Bytes that do not
  // hold a whole format are ignored.
  virtual void ReadWaveFormat(const std::vector<uint8_t>& Bytes);
  virtual std::vector<uint8_t> WriteWaveFormat() const;

  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnChange;
  TMMBufferEvent OnData;

 protected:
  void Destroy() override;

 private:
  void StopInput();
  void Detach();

  std::atomic<bool> FChanging{false};         // set on the UI thread, read where the data moves
  std::atomic<bool> FFailureReported{false};  // the thread that moves the data
  TMMWaveIn* FWaveIn = nullptr;               // owned through the component tree
  TMMWaveFile* FWaveFile = nullptr;           // owned through the component tree
};
