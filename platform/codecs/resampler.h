// Interleaved 16-bit PCM from one sample rate to another, channels kept, through
// libswresample with float arithmetic inside. After Flush the output holds
// ceil(input frames x output rate / input rate) frames, as FFmpeg's own conversion does.
// One resampler is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SwrContext;

namespace mpegread {

class TResampler {
 public:
  TResampler() = default;
  ~TResampler();
  TResampler(const TResampler&) = delete;
  TResampler& operator=(const TResampler&) = delete;

  // Starts a new conversion; false when libswresample refuses the rates.
  bool Open(long InRate, long OutRate, int Channels);
  bool IsOpen() const { return FCtx != nullptr; }
  long InRate() const { return FInRate; }
  int Channels() const { return FChannels; }

  // Appends the output for Frames input frames to Out (whole output frames).
  bool Convert(const int16_t* In, size_t Frames, std::vector<uint8_t>& Out);
  // Appends what the filter still holds and closes the conversion.
  bool Flush(std::vector<uint8_t>& Out);
  void Close();

 private:
  bool Run(const uint8_t** In, int Frames, std::vector<uint8_t>& Out);

  SwrContext* FCtx = nullptr;
  long FInRate = 0, FOutRate = 0;
  int FChannels = 0;
};

}  // namespace mpegread
