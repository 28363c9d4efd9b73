// The MP3 encoder control over LAME: a PCM WAV file (8 or 16 bits, mono or stereo, 8000
// to 48000 Hz) to a constant-bit-rate MPEG audio file at the sampling rate set (44100
// by default), on the control's worker. The total of frames is known before the first
// ActFrame; ActFrame comes at most once a thousandth of the job, and for the last frame.
#pragma once

#include <atomic>
#include <memory>

#include "platform/activex/controls.h"
#include "platform/activex/controlthread.h"
#include "platform/rtl/classes.h"

namespace activex {

class TMP3Encoder : public TComponent, public IMP3Encoder {
 public:
  explicit TMP3Encoder(TComponent* AOwner = nullptr);
  ~TMP3Encoder() override;

  void SetSamplingRate(int32_t Hz) override { FRate = Hz; }
  void SetBitRate(int32_t BitsPerSecond) override { FBitRate = BitsPerSecond; }
  void SetFiles(const std::string& WavPath, const std::string& Mp3Path) override;
  void StartEncoding() override;
  int32_t TotalFrames() override { return FTotal.load(); }
  void StopEncoding() override;

  int32_t SamplingRate() const { return FRate; }
  int32_t BitRate() const { return FBitRate; }

 private:
  // UI thread only:
  int32_t FRate = 44100;
  int32_t FBitRate = 128000;
  std::string FWav;
  std::string FMp3;
  std::atomic<int32_t> FTotal{0};  // written by the worker before its first event
  std::unique_ptr<TControlThread> FThread;
};

}  // namespace activex
