// Inside the ACM library: what an installed driver offers, and the codec object that
// does the work of one stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/acm/msacm.h"

namespace acm {

// One stream's converter. Process gets whole source blocks and appends every byte of
// output it can make; with End it also flushes what the codec holds. Restart drops all
// state (the next byte starts a new stream).
class TCodec {
 public:
  virtual ~TCodec() = default;
  virtual bool Process(const uint8_t* In, size_t Count, bool End, std::vector<uint8_t>& Out) = 0;
  virtual void Restart() = 0;
};

struct TFormatTag {
  WORD tag;
  DWORD formatSize;  // largest format of the tag
  const char* name;
};

class TDriver {
 public:
  virtual ~TDriver() = default;
  virtual void Details(ACMDRIVERDETAILSA& d) const = 0;
  virtual std::vector<TFormatTag> Tags() const = 0;
  // The driver's list for a tag, in index order; each entry a whole format.
  virtual const std::vector<std::vector<uint8_t>>& Formats(WORD Tag) const = 0;
  // The text of a format the driver understands, or false.
  virtual bool Describe(const WAVEFORMATEX* Format, std::string& Text) const = 0;
  // Fills Dst (cbDst bytes) from Src and the fields of Dst that Flags name.
  virtual MMRESULT Suggest(const WAVEFORMATEX* Src, WAVEFORMATEX* Dst, DWORD cbDst,
                           DWORD Flags) const = 0;
  // 0 when the driver converts Src to Dst, else ACMERR_NOTPOSSIBLE.
  virtual MMRESULT Query(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const = 0;
  virtual std::unique_ptr<TCodec> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst,
                                       bool HighQuality) const = 0;
  // An upper bound of the output for Bytes of source.
  virtual DWORD OutputBound(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst,
                            DWORD Bytes) const = 0;
};

std::unique_ptr<TDriver> MakePCMConverter();
std::unique_ptr<TDriver> MakeLayer3Codec();
std::unique_ptr<TDriver> MakeLayer2Codec();

// Shared helpers of the drivers.
bool ValidPCM(const WAVEFORMATEX* f);
std::string RateText(DWORD Rate);  // 44100 -> "44,100"
void CopyText(char* Dest, size_t Size, const std::string& Text);
size_t FormatBytes(const WAVEFORMATEX* f);  // 18 for PCM, else 18 + cbSize
// "44.100 kHz, 16 Bit, Stereo" for PCM of one or two channels, else false.
bool DescribePCM(const WAVEFORMATEX* f, std::string& Text);

// MPEG audio: the legal bit rates (kbit/s) of a layer at a sample rate.
bool LegalMpegRate(DWORD Rate);
bool LegalMpegBitrate(int Layer, DWORD Rate, int Channels, int Kbps);

// The decoder for tags 85 and 80 (libmpg123), to 16-bit PCM of Dst's rate and channels.
std::unique_ptr<TCodec> MakeMpegDecoder(const WAVEFORMATEX* Dst);

}  // namespace acm
