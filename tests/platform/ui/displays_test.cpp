/*
 * Feeds known PCM samples to the level bars and the needle meter and checks the numbers and the
 * pixels they show. One test sends tones down a chain from a head component through a connector to
 * both displays; the others hand samples straight to a display. The expected values follow from
 * the amplitude of the sine, so the sample format and block size must be set before the data
 * arrives.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ui/mmlevel.h"
#include "platform/ui/mmmeter.h"
#include "ripper/audio/connector.h"
#include "ripper/audio/waveformat.h"
#include "tests/support/pump.h"

namespace {

const WAVEFORMATEX kStereo16 = MakePCMFormat(16, 2, 44100);
const WAVEFORMATEX kMono8 = MakePCMFormat(8, 1, 22050);

// A stereo 16-bit tone: Amplitude (fraction of full scale) on the left, Right on the right.
std::vector<char> Tone(int Samples, double Hz, double Left, double Right) {
  // Four bytes hold one frame: two channels of two bytes each.
  std::vector<char> out(static_cast<size_t>(Samples) * 4);
  for (int i = 0; i < Samples; ++i) {
    const double s = std::sin(2 * M_PI * Hz * i / 44100.0);
    const auto l = static_cast<int16_t>(std::lround(s * Left * 32767));
    const auto r = static_cast<int16_t>(std::lround(s * Right * 32767));
    // Samples are stored low byte first, left before right: 32767, or 0x7FFF, becomes FF 7F.
    out[4 * i] = static_cast<char>(l & 0xFF);
    out[4 * i + 1] = static_cast<char>((l >> 8) & 0xFF);
    out[4 * i + 2] = static_cast<char>(r & 0xFF);
    out[4 * i + 3] = static_cast<char>((r >> 8) & 0xFF);
  }
  return out;
}

class THead : public TMMDSPComponent {
 public:
  THead() { SetExposedLinks(true, true); }
};

TEST(DisplaysTest, LevelsOfKnownTonesThroughAConnector) {
  struct Case {
    const char* name;
    double left, right;
    double peakLeft, peakRight;  // fractions of full scale
    double meterDB;              // RMS of the louder channel
  };
  // The RMS of a sine is its peak divided by the square root of two, so full scale reads
  // 20*log10(0.7071) = -3.01 dB. Half the amplitude takes off another 6.02 dB, and a tenth takes
  // off 20.
  const std::vector<Case> cases = {
      {"full-scale sine", 1.0, 1.0, 1.0, 1.0, -3.01},
      {"half on the left, silence on the right", 0.5, 0.0, 0.5, 0.0, -9.03},
      {"a tenth on the right", 0.0, 0.1, 0.0, 0.1, -23.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THead head;
    TMMConnector conn;
    TMMLevel level;
    TMMMeter meter;
    level.SetSamples(1024);
    meter.SetSamples(1024);
    conn.SetRealTime(false);
    conn.SetLevel1(&level);
    conn.SetMeter1(&meter);
    head.SetOutput(&conn);
    head.SetWaveFormat(&kStereo16);
    // 4410 frames of 4 bytes are 17640 bytes, a tenth of a second, the same size as the tone sent
    // below.
    conn.SetBufferSize(4410 * 4);
    conn.Open();
    conn.Start();
    // 1 kHz: 1024 samples hold whole periods closely enough for the peak.
    std::vector<char> tone = Tone(4410, 1000.0, c.left, c.right);
    TMMWaveHdrPtr h = AllocWaveHdr(static_cast<int32_t>(tone.size()));
    std::copy(tone.begin(), tone.end(), h->lpData);
    h->dwBytesRecorded = static_cast<DWORD>(tone.size());
    conn.BufferReady(h.get());
    // The displays are read as soon as BufferReady returns, with no event loop in between, so they
    // must have taken the data by then.
    EXPECT_NEAR(level.Level(0), c.peakLeft, 0.002);
    EXPECT_NEAR(level.Level(1), c.peakRight, 0.002);
    EXPECT_NEAR(meter.Value(), c.meterDB, 0.1);
    if (c.peakLeft >= 0.999) {
      EXPECT_NEAR(level.LevelDB(0), 0.0, 0.02);
    }
    conn.Stop();
    EXPECT_EQ(level.Level(0), 0.0);  // reset on stop
    EXPECT_EQ(meter.Value(), TMMMeter::MinDB);
  }
}

TEST(DisplaysTest, EightBitSilenceIsZeroAndFullSwingIsFullScale) {
  TMMLevel level;
  level.SetSamples(4);
  level.SetPCMWaveFormat(kMono8);
  // Eight-bit PCM is unsigned with its midpoint at 128, so silence is 128 rather than 0.
  const uint8_t silence[4] = {128, 128, 128, 128};
  level.RefreshPCMData(silence);
  EXPECT_EQ(level.Level(0), 0.0);
  EXPECT_EQ(level.LevelDB(0), TMMLevel::MinDB);
  // 0 lies 128 steps below the midpoint and 255 lies 127 above it, so these two samples span the
  // whole range.
  const uint8_t swing[4] = {0, 255, 128, 128};
  level.RefreshPCMData(swing);
  EXPECT_NEAR(level.Level(0), 1.0, 1e-9);
  EXPECT_EQ(level.Level(0), level.Level(1));  // mono: both channels
  EXPECT_EQ(level.FrameSize(), 4);
}

TEST(DisplaysTest, TheBarsAndTheNeedlePaintWhatTheyShow) {
  TMMLevel level;
  level.resize(200, 20);
  level.SetSamples(1024);
  level.SetPCMWaveFormat(kStereo16);
  std::vector<char> loud = Tone(1024, 1000.0, 1.0, 0.0);
  level.RefreshPCMData(loud.data());
  QImage img(level.size(), QImage::Format_RGB32);
  level.render(&img);
  // Full scale on the left bar reaches the right edge; the silent right bar stays black.
  EXPECT_NE(img.pixelColor(195, 5), QColor(Qt::black));
  // The widget is 20 pixels high with one bar above the other: row 5 falls in the left channel's
  // bar, row 15 in the right's.
  EXPECT_EQ(img.pixelColor(100, 15), QColor(Qt::black));

  TMMMeter meter;
  meter.SetSamples(1024);
  meter.SetPCMWaveFormat(kStereo16);
  EXPECT_DOUBLE_EQ(meter.NeedleAngle(), -45.0);
  meter.RefreshPCMData(loud.data());
  // The needle sweeps 90 degrees over 40 dB, starting at -45. At -3.01 dB that is -45 + 90 * 36.99
  // / 40, about 38.2 degrees.
  EXPECT_NEAR(meter.NeedleAngle(), -45.0 + 90.0 * (40 - 3.01) / 40, 0.3);
  QImage m(120, 80, QImage::Format_RGB32);
  meter.resize(120, 80);
  meter.render(&m);
  EXPECT_FALSE(m.isNull());
}

}  // namespace
