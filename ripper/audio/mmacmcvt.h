// TMMACMConverter: a passive chain element that changes the wave format of the audio
// flowing through it by an ACM conversion. Its source format is what its input hands on;
// its destination is set with SetWaveFormat. When the two differ and the ACM can convert,
// every buffer is converted on both ways: pushed buffers (BufferReady, from the input) and
// pulled ones (BufferLoad, for the output). When they do not differ, buffers pass through.
//
// Setters and Open/Close/Start/Stop/Reset run on the UI thread while no buffer moves; the
// buffer operations run on the thread of the driving element. Stop flushes the codecs of a
// pushed run and pushes what they held before the element stops. After a failed block the
// element drops buffers until Reset or Close: audio never passes on unconverted under the
// destination's format.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rtl/sysutils.h"
#include "ripper/audio/dspobj.h"
#include "ripper/audio/mmacmsup.h"
#include "ripper/audio/waveformat.h"

enum TMMConvertQuality { cqHigh, cqLow };

class EMMConverterError : public Exception {
 public:
  using Exception::Exception;
};

extern const char* const SUnableToConvert;  // "Unable to convert to destination format"

class TMMACMConverter : public TMMDSPComponent {
 public:
  explicit TMMACMConverter(TComponent* AOwner = nullptr);
  ~TMMACMConverter() override;

  // The requested destination. Ignored for none and while loading or destroying.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // The source, handed on by the input.
  void SetFormatFromInput(const WAVEFORMATEX* Format) override;
  // The working destination becomes a copy of the requested one.
  virtual void InitDestFormat();

  TMMConvertQuality Quality() const { return FQuality; }
  void SetQuality(TMMConvertQuality Value) { FQuality = Value; }

  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  void BufferReady(PMMWaveHdr lpWaveHdr) override;
  void BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  const WAVEFORMATEX* SourceFormat() const { return FSource.get(); }
  const WAVEFORMATEX* DestFormat() const { return FRequested.get(); }
  bool Differ() const { return FDiffer; }
  bool CanConvert() const { return FCanConvert; }
  PACMConversion Conversion() const { return FConversion; }

  // For the owner's bookkeeping; the element never reads it.
  intptr_t Tag = 0;

 protected:
  void Loaded() override;
  void Destroy() override;

 private:
  void UpdateConversion();
  bool RealTime() const { return FQuality == cqLow; }
  [[noreturn]] void Fail();
  void PushOutput();
  void Drain();
  void Flush();

  // UI thread, while the chain is closed or idle.
  PWaveFormatEx FSource, FRequested, FWorking;
  TMMConvertQuality FQuality = cqLow;
  PACMConversion FConversion = nullptr;

  // Read by the thread that moves the data.
  std::atomic<bool> FConvOpened{false};
  std::atomic<bool> FConvStarted{false};
  std::atomic<bool> FDiffer{false};
  std::atomic<bool> FCanConvert{false};
  std::atomic<bool> FFailed{false};

  // The thread that moves the data.
  int32_t FBlock = 0;
  bool FMoreData = false;
  bool FInputExhausted = false;
  bool FFlushDone = false;  // a flush after the input's end gave nothing more
  bool FPushed = false;     // this run was pushed into, so Stop flushes it onward
  TMMWaveHdr FRecord{};
};
