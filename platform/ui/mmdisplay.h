// The display side of the connector: level bars, meters and the other displays it feeds
// with frames of PCM data.
//
// A display is used on the UI thread only: a connector that captures on a worker hands
// its frames over through the dispatcher. FrameSize is the number of bytes one frame
// holds (the samples shown times the block size of the format last set).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/mm/mmsystem.h"

class TMMDisplay {
 public:
  TMMDisplay();
  virtual ~TMMDisplay();
  TMMDisplay(const TMMDisplay&) = delete;
  TMMDisplay& operator=(const TMMDisplay&) = delete;

  virtual void SetPCMWaveFormat(const WAVEFORMATEX& Format);
  // Shows one frame of FrameSize() bytes of the format last set.
  virtual void RefreshPCMData(const void* Data) = 0;
  // Clears what the display shows.
  virtual void ResetData() = 0;

  virtual int32_t FrameSize() const;
  // The samples one frame holds.
  int32_t Samples() const { return FSamples; }
  void SetSamples(int32_t Value) { FSamples = Value > 0 ? Value : 1; }

  // Options of oscilloscopes and spectrograms; other displays answer no.
  virtual bool Scroll() const { return false; }
  virtual bool Accelerate() const { return false; }
  virtual int32_t FFTLength() const { return 0; }

  const WAVEFORMATEX& PCMWaveFormat() const { return FFormat; }

  // Called (UI thread) for every display that is destroyed, so that whoever links it can
  // drop the link. Returns a number for RemoveDisplayObserver.
  static int AddDisplayObserver(std::function<void(TMMDisplay*)> Observer);
  static void RemoveDisplayObserver(int Id);

 protected:
  WAVEFORMATEX FFormat{};
  int32_t FSamples = 512;
};

// The peak of each channel in a frame of PCM data, as a fraction of full scale (0..1).
// Mono data gives the same value for both. Formats other than 8- or 16-bit PCM give 0.
void PCMPeakLevels(const WAVEFORMATEX& Format, const void* Data, int32_t Bytes, double& Left,
                   double& Right);
// The root mean square of each channel, as a fraction of full scale.
void PCMRMSLevels(const WAVEFORMATEX& Format, const void* Data, int32_t Bytes, double& Left,
                  double& Right);
