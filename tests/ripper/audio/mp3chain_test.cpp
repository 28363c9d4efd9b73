// The encoder in a running chain: PCM source -> trigger -> MP3 encoder, with the trigger's
// worker pushing every buffer and the stop completed on the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mp3encoder.h"

#include "platform/mm/mmio.h"
#include "ripper/audio/trigger.h"
#include "tests/support/mp3check.h"
#include "tests/support/pump.h"

namespace {

// Serves its samples to pulls, from the start at each run.
class TPCMSource : public TMMDSPComponent {
 public:
  explicit TPCMSource(std::vector<uint8_t> Data) : FData(std::move(Data)) { SetExposedLinks(true, true); }
  void Start() override {
    FPos = 0;
    TMMDSPComponent::Start();
  }
  void BufferLoad(PMMWaveHdr h, bool& More) override {
    const size_t n = std::min<size_t>(h->dwBufferLength, FData.size() - FPos);
    std::memcpy(h->lpData, FData.data() + FPos, n);
    FPos += n;
    h->dwBytesRecorded = static_cast<DWORD>(n);
    More = FPos < FData.size();
  }

 private:
  std::vector<uint8_t> FData;
  size_t FPos = 0;
};

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The data chunk of a PCM WAVE file.
std::vector<uint8_t> WaveData(const std::vector<uint8_t>& f) {
  for (size_t pos = 12; pos + 8 <= f.size();) {
    const uint32_t len = LE32(&f[pos + 4]);
    if (std::memcmp(&f[pos], "data", 4) == 0)
      return std::vector<uint8_t>(f.begin() + pos + 8, f.begin() + std::min(f.size(), pos + 8 + len));
    pos += 8 + len + (len & 1);
  }
  return {};
}

class MP3ChainTest : public testing::Test {
 protected:
  void SetUp() override {
    Application()->OnShowException = [this](const std::string& m) {
      std::lock_guard<std::mutex> g(FLock);
      shown.push_back(m);
    };
    trigger.SetBufferSize(35280);
    trigger.OnStop = [this](TObject*) {
      ++stops;
      trigger.Close();  // as the main window does
    };
    trigger.OnClose = [this](TObject*) { ++closes; };
    trigger.OnError = [this](TObject*) { ++triggerErrors; };
  }
  void TearDown() override {
    Application()->OnShowException = nullptr;
    SetDiskFreeSpaceFunc({});
  }

  // A sox tone as tone.wav; gives its samples.
  std::vector<uint8_t> Tone(int Channels, double Seconds) {
    std::vector<std::string> argv = {"/usr/bin/sox", "-D", "-n", "-r", "44100", "-c",
                                     std::to_string(Channels), "-b", "16", dir.File("tone.wav"),
                                     "synth", std::to_string(Seconds), "sine", "1000"};
    if (Channels == 2) argv.insert(argv.end(), {"sine", "1500"});
    argv.insert(argv.end(), {"gain", "-6"});
    EXPECT_EQ(RunProgram(argv).ExitCode, 0);
    return WaveData(ReadBytes(dir.File("tone.wav")));
  }

  // Runs source -> trigger -> encoder to its end.
  void Run(TPCMSource& Source, TMMMP3Encoder& Encoder, int Channels) {
    const WAVEFORMATEX f = MakePCMFormat(16, Channels, 44100);
    Source.SetOutput(&trigger);
    trigger.SetOutput(&Encoder);
    Source.SetWaveFormat(&f);
    trigger.Start();
    ASSERT_TRUE(PumpUntil([&] { return closes > 0; }, 60000));
  }

  std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> g(FLock);
    return shown;
  }

  TScratchDir dir;
  TMMTrigger trigger;
  int stops = 0, closes = 0;
  std::atomic<int> triggerErrors{0};

 private:
  std::mutex FLock;
  std::vector<std::string> shown;
};

TEST_F(MP3ChainTest, ATonePassesTheChainAsLameWouldEncodeIt) {
  for (int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    stops = closes = 0;
    TPCMSource source(Tone(channels, 4.0));
    TMMMP3Encoder encoder;
    encoder.Bitrate = TMMBitrates::br192;
    encoder.CRC = encoder.Copyright = true;
    encoder.SetFileName(dir.File("chain.mp3"));
    std::vector<std::thread::id> threads;
    encoder.OnBufferReady = [&](TObject*, PMMWaveHdr) { threads.push_back(std::this_thread::get_id()); };
    Run(source, encoder, channels);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(encoder.EncoderOpened());
    EXPECT_FALSE(encoder.WriteFailed());
    ASSERT_FALSE(threads.empty());
    for (auto id : threads) EXPECT_NE(id, TDispatcher::UIThreadID());

    ASSERT_EQ(RunProgram({"/usr/bin/lame", "--quiet", "-t", "--cbr", "-b", "192", "-m",
                          channels == 2 ? "s" : "m", "-o", "-p", "-c", dir.File("tone.wav"),
                          dir.File("lame.mp3")})
                  .ExitCode,
              0);
    const std::vector<uint8_t> ours = ReadBytes(dir.File("chain.mp3"));
    EXPECT_EQ(ours.size(), ReadBytes(dir.File("lame.mp3")).size());
    EXPECT_TRUE(ours == ReadBytes(dir.File("lame.mp3")));
  }
}

TEST_F(MP3ChainTest, AFullDiskEndsTheRunWithTheEncodersError) {
  int queries = 0;
  SetDiskFreeSpaceFunc([&queries](const std::string&, uint64_t& free) {
    free = ++queries <= 10 ? uint64_t(1) << 40 : 0;
    return true;
  });
  TPCMSource source(Tone(2, 6.0));
  TMMMP3Encoder encoder;
  encoder.SetFileName(dir.File("full.mp3"));
  std::atomic<int> encoderErrors{0};
  encoder.OnError = [&](TObject*, const std::string&) { ++encoderErrors; };
  Run(source, encoder, 2);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(encoderErrors, 1);
  EXPECT_GE(triggerErrors, 1);
  EXPECT_TRUE(encoder.WriteFailed());
  const std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Unable to write file"), std::string::npos) << shown[0];
  // What was written stays, and decodes.
  const std::vector<uint8_t> kept = ReadBytes(dir.File("full.mp3"));
  EXPECT_GT(kept.size(), 0u);
  EXPECT_GE(WalkFrames(kept).size(), 5u);
  EXPECT_FALSE(DecodeWithMpg123(dir.File("full.mp3")).empty());
}

}  // namespace
