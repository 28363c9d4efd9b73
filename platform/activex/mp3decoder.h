// The MP3 decoder control over libmpg123: an MPEG audio file to a 16-bit PCM WAV file at
// the stream's own rate and channels, on the control's worker. The source is scanned
// first, so the total of frames is exact and known before the first ActFrame. A source
// that holds no MPEG audio, or a target that cannot be written, ends in Failure.
#pragma once

#include <atomic>
#include <memory>

#include "platform/activex/controls.h"
#include "platform/activex/controlthread.h"
#include "platform/rtl/classes.h"

namespace activex {

class TMP3Decoder : public TComponent, public IMP3Decoder {
 public:
  explicit TMP3Decoder(TComponent* AOwner = nullptr);
  ~TMP3Decoder() override;

  void SetFiles(const std::string& Mp3Path, const std::string& WavPath) override;
  void StartDecoding() override;
  int32_t TotalFrames() override { return FTotal.load(); }
  void StopDecoding() override;

 private:
  // UI thread only:
  std::string FMp3;
  std::string FWav;
  std::atomic<int32_t> FTotal{0};  // written by the worker before its first event
  std::unique_ptr<TControlThread> FThread;
};

}  // namespace activex
