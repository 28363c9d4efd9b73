/*
 * Pushes patterned or MP3 data through a TMMConnector and checks that the sink behind it gets the
 * same bytes while fake displays get frames cut from them. In the direct tests the test body calls
 * BufferReady itself; in the worker tests a TMMTrigger pulls from a source and pushes on its own
 * thread, and PumpUntil gives the UI thread its turns. The chain must be linked, given a format
 * and opened before it is started, and SetRealTime must come before Open. The MP3 tests compare
 * the frames shown with the known level of a sine and with what mpg123 decodes.
 */
#include "ripper/audio/connector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mmacmsup.h"
#include "ripper/audio/mmres.h"
#include "ripper/audio/trigger.h"
#include "tests/ripper/audio/acm_support.h"
#include "tests/ripper/audio/chain_elements.h"
#include "tests/support/audiotools.h"
#include "tests/support/pump.h"

using namespace chaintest;

namespace {

// Four bytes per stereo sample and 176400 bytes a second: a display of 256 samples takes 1024-byte
// frames, and a 4096-byte buffer holds four of them.
const WAVEFORMATEX kStereo16 = MakePCMFormat(16, 2, 44100);

// A display that records what it is given, and on which thread.
class TFakeDisplay : public TMMDisplay {
 public:
  explicit TFakeDisplay(int32_t samples, std::vector<std::string>* order = nullptr,
                        std::string name = "display")
      : FOrder(order), FName(std::move(name)) {
    SetSamples(samples);
  }
  void RefreshPCMData(const void* Data) override {
    const auto* p = static_cast<const uint8_t*>(Data);
    // Copies the frame, because the tests compare it long after the call has returned.
    frames.emplace_back(p, p + FrameSize());
    // The flag is only ever set, so one check at the end of a test covers all calls up to then.
    if (!TDispatcher::IsUIThread()) offUI = true;
    if (FOrder) FOrder->push_back(FName);
  }
  void ResetData() override {
    ++resets;
    if (!TDispatcher::IsUIThread()) offUI = true;
  }
  void SetPCMWaveFormat(const WAVEFORMATEX& Format) override {
    TMMDisplay::SetPCMWaveFormat(Format);
    ++formats;
  }
  std::vector<std::vector<uint8_t>> frames;
  int resets = 0;
  // A count of zero shows that the connector never handed this display a format, which the tests
  // of unconvertible data rely on.
  int formats = 0;
  bool offUI = false;

 private:
  std::vector<std::string>* FOrder;
  std::string FName;
};

// Records the order of pushes against the displays' refreshes.
class TOrderSink : public TMMDSPComponent {
 public:
  explicit TOrderSink(std::vector<std::string>* order) : FOrder(order) {
    SetExposedLinks(true, true);
  }
  // Does not call the inherited method, so the push ends here. Only dwBytesRecorded bytes are
  // taken, so a short last record adds just its data and not the rest of its buffer.
  void BufferReady(PMMWaveHdr h) override {
    FOrder->push_back("output");
    data.insert(data.end(), h->lpData, h->lpData + h->dwBytesRecorded);
  }
  std::vector<uint8_t> data;

 private:
  std::vector<std::string>* FOrder;
};

// The bytes depend on their position in the stream, so buffers made at 0, 4096 and 8192 join up to
// Pattern(3 * 4096). Callers pass the temporary's get(), which is valid only until the end of that
// statement; frames shown by a later RequestUpdate therefore cannot come from this record.
TMMWaveHdrPtr Buffer(size_t offset, size_t size) {
  TMMWaveHdrPtr h = AllocWaveHdr(static_cast<int32_t>(size));
  for (size_t i = 0; i < size; ++i) h->lpData[i] = static_cast<char>(PatternByte(offset + i));
  h->dwBytesRecorded = static_cast<DWORD>(size);
  return h;
}

// The expected side of a frame comparison: frame k of a buffer that starts at stream offset b is
// PatternAt(b + k * 1024, 1024) for a 256-sample display.
std::vector<uint8_t> PatternAt(size_t offset, size_t size) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = PatternByte(offset + i);
  return v;
}

// A passive head element, so that the connector has an Input.
class THead : public TMMDSPComponent {
 public:
  THead() { SetExposedLinks(true, true); }
};

// Counted in microseconds, like the steps the synchronize test adds to it.
int64_t gFakeNow = 0;
int64_t FakeClock() { return gFakeNow; }

class ConnectorTest : public ::testing::Test {
 protected:
  // The clock belongs to the class and not to one connector, so a fake left behind would reach the
  // next test. TearDown also runs when an ASSERT has ended the test early.
  void TearDown() override { TMMConnector::SetClock(nullptr); }

  // head -> connector -> sink, opened and started.
  void Run(TMMConnector& c, TMMDSPComponent& sink, int32_t bufferSize = 4096,
           const WAVEFORMATEX& format = kStereo16) {
    Link({&head, &c, &sink});
    // The format is taken by reference and its address passed on. For an MP3 format the extra
    // bytes counted by cbSize follow the WAVEFORMATEX in memory; a copy into a plain WAVEFORMATEX
    // would cut them off.
    head.SetWaveFormat(&format);
    c.SetBufferSize(bufferSize);
    c.Open();
    c.Start();
  }
  // A fixture member, so it outlives the connectors that the test bodies declare and link to it.
  THead head;
};

// Each 4096-byte buffer has room for four level frames and two meter frames, yet one push shows
// just the first of each. The shared order log proves that both displays are drawn before the sink
// sees the buffer.
TEST_F(ConnectorTest, OnTheDataThreadEachBufferShowsOneFramePerGroupBeforeItGoesOn) {
  std::vector<std::string> order;
  TFakeDisplay level(256, &order, "level");  // 1024 bytes of 16-bit stereo
  TFakeDisplay meter(512, &order, "meter");  // 2048 bytes
  TMMConnector c;
  // Without real time the displays are refreshed inside BufferReady itself, so this test needs no
  // message pump.
  c.SetRealTime(false);
  c.SetLevel1(&level);
  c.SetMeter1(&meter);
  TOrderSink sink(&order);
  Run(c, sink);
  for (size_t i = 0; i < 3; ++i) c.BufferReady(Buffer(i * 4096, 4096).get());
  EXPECT_EQ(order, (std::vector<std::string>{"level", "meter", "output", "level", "meter", "output",
                                             "level", "meter", "output"}));
  ASSERT_EQ(level.frames.size(), 3u);
  ASSERT_EQ(meter.frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(level.frames[i], PatternAt(i * 4096, 1024));
    EXPECT_EQ(meter.frames[i], PatternAt(i * 4096, 2048));
  }
  EXPECT_EQ(sink.data, Pattern(3 * 4096));
  c.Stop();
  EXPECT_EQ(level.resets, 1);
  EXPECT_EQ(meter.resets, 1);
}

// How many of the 40 buffers get shown depends on how the threads interleave. The test therefore
// asks for at least one frame and checks what each frame holds, not how many there are.
TEST_F(ConnectorTest, AConnectorFedOnAWorkerTouchesItsDisplaysOnlyOnTheUIThread) {
  TFakeDisplay level(256);
  TTestSource src(40 * 4096);
  TMMTrigger trigger;
  TMMConnector c;
  TTestSink sink;
  c.SetRealTime(false);
  c.SetLevel1(&level);
  trigger.SetBufferSize(4096);
  int stops = 0;
  trigger.OnStop = [&](TObject*) { ++stops; };
  Link({&src, &trigger, &c, &sink});
  src.SetWaveFormat(&kStereo16);
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return stops == 1; }));
  // Runs what is still queued for the UI thread before the frames are examined.
  TDispatcher::ProcessMessages();
  trigger.Close();
  EXPECT_EQ(sink.Data(), Pattern(40 * 4096));
  EXPECT_FALSE(level.offUI);
  ASSERT_FALSE(level.frames.empty());
  // Every frame shown is the start of one of the buffers.
  for (const auto& f : level.frames) {
    bool found = false;
    for (size_t i = 0; i < 40 && !found; ++i) found = f == PatternAt(i * 4096, 1024);
    EXPECT_TRUE(found);
  }
  EXPECT_GE(level.resets, 1);
}

// Covers both sides of a run: one push before Open and one after Stop, when the connector is still
// open. The sink must hold both buffers, 8192 bytes, and the display none.
TEST_F(ConnectorTest, APushIntoAConnectorThatIsNotStartedOnlyPassesTheData) {
  TFakeDisplay level(256);
  TMMConnector c;
  c.SetRealTime(false);
  c.SetLevel1(&level);
  TTestSink sink;
  Link({&head, &c, &sink});
  head.SetWaveFormat(&kStereo16);
  c.BufferReady(Buffer(0, 4096).get());  // never started
  c.Open();
  c.Start();
  c.Stop();
  c.BufferReady(Buffer(4096, 4096).get());  // after Stop
  EXPECT_TRUE(level.frames.empty());
  EXPECT_EQ(sink.Data(), Pattern(2 * 4096));
}

TEST_F(ConnectorTest, DataThatIsNotPCMPassesUnshown) {
  WAVEFORMATEX mp3 = kStereo16;
  mp3.wFormatTag = 0x55;
  TFakeDisplay level(256);
  TMMConnector c;
  c.SetRealTime(false);
  // With conversion off the format tag alone decides: the data stays hidden although the other
  // fields still describe 16-bit stereo.
  c.SetAutoConvert(false);
  c.SetLevel1(&level);
  TTestSink sink;
  Run(c, sink, 4096, mp3);
  c.BufferReady(Buffer(0, 4096).get());
  EXPECT_TRUE(level.frames.empty());
  EXPECT_EQ(sink.Data(), Pattern(4096));
}

// The first buffer holds two 2048-byte frames, which two updates use up. The 1000 bytes that
// follow do not fill a frame, so the third update must draw nothing rather than 1000 new bytes
// followed by 1048 old ones.
TEST_F(ConnectorTest, AShortBufferShowsNoStaleSamplesOfTheOneBefore) {
  TFakeDisplay meter(512);  // 2048 bytes
  TMMConnector c;
  c.SetRealTime(false);
  // Refreshes now come only from RequestUpdate, and with synchronizing off as well the clock
  // cannot hold back the second frame.
  c.SetAutoTrigger(false);
  c.SetSynchronize(false);
  c.SetMeter1(&meter);
  TTestSink sink;
  Run(c, sink);
  c.BufferReady(Buffer(0, 4096).get());
  c.RequestUpdate();
  c.RequestUpdate();
  EXPECT_EQ(meter.frames.size(), 2u);       // both frames of the first buffer
  c.BufferReady(Buffer(4096, 1000).get());  // shorter than one frame
  c.RequestUpdate();
  EXPECT_EQ(meter.frames.size(), 2u);
}

TEST_F(ConnectorTest, WithSynchronizeTheDisplaysNeverRunAheadOfTheSound) {
  // Installed before the connector starts, so that all its times come from the same clock.
  TMMConnector::SetClock(&FakeClock);
  gFakeNow = 1000000;
  TFakeDisplay level(256);  // 1024 bytes = 5804 us at 176400 bytes a second
  TMMConnector c;
  c.SetRealTime(false);
  c.SetAutoTrigger(false);
  c.SetLevel1(&level);
  int triggers = 0;
  c.OnTrigger = [&](TObject*) { ++triggers; };
  TTestSink sink;
  Run(c, sink);
  c.BufferReady(Buffer(0, 4096).get());
  c.RequestUpdate();
  EXPECT_EQ(level.frames.size(), 1u);  // frame 0 is due at once
  c.RequestUpdate();
  EXPECT_EQ(level.frames.size(), 1u);  // frame 1 is 5805 us ahead
  // 1024 / 176400 s is 5804.99 us, so a step of 5805 is the smallest whole one that reaches frame
  // 1.
  gFakeNow += 5805;
  c.RequestUpdate();
  ASSERT_EQ(level.frames.size(), 2u);
  EXPECT_EQ(level.frames[1], PatternAt(1024, 1024));
  // The event fires for each of the three updates, including the second one, which drew nothing.
  EXPECT_EQ(triggers, 3);
}

TEST_F(ConnectorTest, InRealTimeTheUIThreadRefreshesInItsTurns) {
  TFakeDisplay level(256);
  TMMConnector c;
  c.SetLevel1(&level);
  TTestSink sink;
  Run(c, sink);
  // In real time Start only queues a request. IsRunning turns true once the UI thread has handled
  // it, which is why the test pumps before it pushes.
  EXPECT_FALSE(c.IsRunning());  // running after the start request is delivered
  ASSERT_TRUE(PumpUntil([&] { return c.IsRunning(); }));
  c.BufferReady(Buffer(0, 4096).get());
  ASSERT_TRUE(PumpUntil([&] { return !level.frames.empty(); }));
  EXPECT_EQ(level.frames[0], PatternAt(0, 1024));
  EXPECT_FALSE(level.offUI);

  // A second connector that goes away leaves the first one refreshing.
  {
    TFakeDisplay other(256);
    // Made with new because Free deletes it. It goes while its display, head and sink still exist,
    // and while the first connector is still running.
    auto* c2 = new TMMConnector;
    THead head2;
    TTestSink sink2;
    c2->SetLevel1(&other);
    Link({&head2, c2, &sink2});
    head2.SetWaveFormat(&kStereo16);
    c2->Open();
    c2->Start();
    ASSERT_TRUE(PumpUntil([&] { return c2->IsRunning(); }));
    c2->Free();
  }
  // Taken after the second connector is gone, so growth beyond it proves that the first one is
  // still being refreshed.
  const size_t before = level.frames.size();
  c.BufferReady(Buffer(4096, 4096).get());
  ASSERT_TRUE(PumpUntil([&] { return level.frames.size() > before; }));
  EXPECT_EQ(level.frames.back(), PatternAt(4096, 1024));
  c.Stop();
  EXPECT_FALSE(c.IsRunning());
}

// Run, SetAutoTrigger(true) and SetEnabled(true) can each queue a start request. AutoTriggerCount
// is shared by all connectors, so one counted twice would still be counted after its Stop.
TEST_F(ConnectorTest, RepeatedStartRequestsCountAConnectorOnce) {
  TFakeDisplay level(256);
  TMMConnector c;
  c.SetLevel1(&level);
  TTestSink sink;
  Run(c, sink);
  // Toggling queues further start requests before the first is delivered.
  c.SetAutoTrigger(false);
  c.SetAutoTrigger(true);
  c.SetEnabled(false);
  c.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return c.IsRunning(); }));
  // A condition that is never true turns PumpUntil into a plain timed pump, which gives leftover
  // requests the time to arrive.
  PumpUntil([] { return false; }, 20);
  EXPECT_EQ(TMMConnector::AutoTriggerCount(), 1);
  c.Stop();
  EXPECT_EQ(TMMConnector::AutoTriggerCount(), 0);
  PumpUntil([] { return false; }, 20);
  EXPECT_EQ(TMMConnector::AutoTriggerCount(), 0);  // no late request revives it
  EXPECT_FALSE(c.IsRunning());
}

// A buffer of 1764 bytes is 10 ms and holds six whole 256-byte frames. Frames of it not yet shown
// when Pause is called must not appear later: whatever is drawn from then on has to be all zeros.
TEST_F(ConnectorTest, PausingARealTimeConnectorFeedsSilenceUntilRestart) {
  TFakeDisplay level(64);
  TMMConnector c;
  c.SetLevel1(&level);
  c.SetSynchronize(false);
  TTestSink sink;
  Run(c, sink, 1764);  // 10 ms of sound
  ASSERT_TRUE(PumpUntil([&] { return c.IsRunning(); }));
  c.BufferReady(Buffer(0, 1764).get());
  ASSERT_TRUE(PumpUntil([&] { return !level.frames.empty(); }));
  c.Pause();
  const size_t before = level.frames.size();
  ASSERT_TRUE(PumpUntil([&] { return level.frames.size() >= before + 3; }));
  for (size_t i = before; i < level.frames.size(); ++i)
    EXPECT_EQ(level.frames[i], std::vector<uint8_t>(256, 0));
  c.BufferReady(Buffer(0, 1764).get());  // captures nothing while paused
  c.Restart();
  EXPECT_FALSE(c.IsPaused());
  // The first wait lets ticks already on their way run out. Over the second, four times the length
  // of a buffer, the count must not move, although a buffer was pushed during the pause.
  PumpUntil([] { return false; }, 30);
  const size_t after = level.frames.size();
  PumpUntil([] { return false; }, 40);
  EXPECT_EQ(level.frames.size(), after);  // no silence ticks once restarted
  c.Stop();
}

// Connectors fed on the trigger's worker, in both drive modes, stopped, closed or freed at
// random moments: the data passes whole and the displays are only touched on the UI thread.
TEST_F(ConnectorTest, RandomEndsOfAWorkerFedConnectorAreClean) {
  // The fixed seed repeats the same choices on each execution, but not the same thread timing. An
  // extra rng() call shifts all the draws after it and so changes the later runs.
  std::mt19937 rng(4242);
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    TFakeDisplay level(64), meter(128);
    // Between 1 and 30720 bytes: with 1024-byte buffers the last one is often short, and a small
    // source may run out before the random end below.
    TTestSource src(static_cast<size_t>(rng() % (30 * 1024)) + 1);
    TMMTrigger trigger;
    auto* c = new TMMConnector;
    TTestSink sink;
    c->SetRealTime(rng() % 2 == 0);
    c->SetSynchronize(rng() % 2 == 0);
    c->SetLevel1(&level);
    c->SetMeter1(&meter);
    trigger.SetBufferSize(1024);
    int closes = 0;
    // Closing from OnStop makes a run that stops by itself or through Stop end in OnClose too, so
    // the wait for closes == 1 serves all three cases of the switch.
    trigger.OnStop = [&](TObject*) { trigger.Close(); };
    trigger.OnClose = [&](TObject*) { ++closes; };
    Link({&src, &trigger, c, &sink});
    src.SetWaveFormat(&kStereo16);
    trigger.Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 3000);
    while (std::chrono::steady_clock::now() < until) TDispatcher::ProcessMessages();
    switch (rng() % 3) {
      case 0:
        trigger.Stop();
        break;
      case 1:
        trigger.Close();
        break;
      // Neither stops nor closes, so the source runs to its end.
      default:
        break;
    }
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    if (rng() % 2) {
      c->Free();  // with frames possibly still on their way
      // Marks the connector as freed, so that the end of the loop body does not free it again.
      c = nullptr;
    }
    PumpUntil([] { return false; }, 2);
    EXPECT_FALSE(level.offUI);
    EXPECT_FALSE(meter.offUI);
    const auto data = sink.Data();
    // An early end may cut the stream at any length, so what arrived is compared with a pattern of
    // the same length: nothing lost, repeated or reordered up to that point.
    EXPECT_EQ(data, Pattern(data.size()));
    if (c) c->Free();
    if (HasFailure()) break;
  }
}

// Speed is held within 1 to 5000: 0 becomes 1 and 9999 becomes 5000.
TEST_F(ConnectorTest, PropertyAndLinkRules) {
  TMMConnector c;
  EXPECT_EQ(c.GetSpeed(), 5000);
  c.SetSpeed(0);
  EXPECT_EQ(c.GetSpeed(), 1);
  c.SetSpeed(9999);
  EXPECT_EQ(c.GetSpeed(), 5000);

  TFakeDisplay a(256), b(256);
  c.SetLevel1(&a);
  c.SetLevel2(&a);  // one display cannot take both slots of a group
  EXPECT_EQ(c.GetLevel2(), nullptr);
  c.SetLevel2(&b);
  EXPECT_EQ(c.GetLevel2(), &b);
  c.SetDisplay(dsSpectrum1, &a);
  c.SetDisplay(dsSpectrum2, &a);  // the spectra may
  EXPECT_EQ(c.GetDisplay(dsSpectrum2), &a);

  TMMConnector other;
  // EnterIdle is one setting for all connectors: a change made through one object is read back
  // through the other.
  other.SetEnterIdle(true);
  EXPECT_TRUE(c.GetEnterIdle());
  other.SetEnterIdle(false);
  EXPECT_FALSE(c.GetEnterIdle());

  head.SetOutput(&c);
  head.SetWaveFormat(&kStereo16);
  // At least one and not exactly one, because the same display sits in three slots: Level1,
  // Spectrum1 and Spectrum2.
  EXPECT_GE(a.formats, 1);  // the displays learn the format
  c.Open();
  try {
    c.SetRealTime(false);
    // Reached only if the setter did not throw. The check after the handler shows that the refused
    // change left the old value in place.
    FAIL();
  } catch (const EMMConnectorError& e) {
    EXPECT_EQ(e.Message(), LoadResString(SChangePropertyWhileOpen));
  }
  EXPECT_TRUE(c.GetRealTime());
  c.Close();

  // A display that goes away is unlinked.
  {
    TFakeDisplay gone(256);
    c.SetMeter1(&gone);
    EXPECT_EQ(c.GetMeter1(), &gone);
  }
  EXPECT_EQ(c.GetMeter1(), nullptr);
  // Empties the three slots that hold a. The other display stays in Level2 and is unlinked by its
  // own destruction, which comes before the connector's because it was declared later.
  c.SetDisplay(dsSpectrum1, nullptr);
  c.SetDisplay(dsSpectrum2, nullptr);
  c.SetLevel1(nullptr);
}

// ---------------------------------------------------------------------------------------
// Data that is not PCM, shown through its conversion to PCM

// Two seconds of a full-scale 440 Hz stereo sine, encoded by lame at 128 kBit/s.
const std::vector<uint8_t>& ToneMP3() {
  // Encoded on the first call and kept for the whole process, so the MP3 tests share one stream
  // and may hold references to it. Two seconds at 128 kBit/s come to about 32000 bytes.
  static const std::vector<uint8_t> mp3 = [] {
    audiotools::TTempDir tmp;
    testsupport::RunProgram(
        "/usr/bin/sox", {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", tmp.File("tone.wav"),
                         "synth", "2", "sine", "440", "gain", "-n"});
    testsupport::RunProgram("/usr/bin/lame", {"--quiet", "-t", "--cbr", "-b", "128",
                                              tmp.File("tone.wav"), tmp.File("tone.mp3")});
    return audiotools::ReadBytes(tmp.File("tone.mp3"));
  }();
  return mp3;
}

// The same stream decoded by mpg123, as raw 16-bit stereo.
const std::vector<uint8_t>& ToneDecoded() {
  // Two seconds of 16-bit stereo are about 352800 bytes, taken from the standard output of mpg123.
  static const std::vector<uint8_t> pcm = [] {
    audiotools::TTempDir tmp;
    audiotools::WriteBytes(tmp.File("tone.mp3"), ToneMP3());
    const std::string s =
        testsupport::RunProgram("/usr/bin/mpg123", {"-q", "-s", tmp.File("tone.mp3")}).Out;
    return std::vector<uint8_t>(s.begin(), s.end());
  }();
  return pcm;
}

MPEGLAYER3WAVEFORMAT MP3Format(DWORD rate = 44100, WORD channels = 2) {
  MPEGLAYER3WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = channels;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.nAvgBytesPerSec = 16000;
  f.wfx.nBlockAlign = 1;
  f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  f.wID = MPEGLAYER3_ID_MPEG;
  f.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
  // 144 * 128000 / 44100 is 417.96, cut to 417. The bit rate is fixed here and in nAvgBytesPerSec
  // (128000 / 8 = 16000), so a change to one needs the other.
  f.nBlockSize = static_cast<WORD>(144 * 128000 / rate);
  f.nFramesPerBlock = 1;
  f.nCodecDelay = 1393;
  return f;
}

// Bytes From..From+Size of Data in records of Size bytes (the last one shorter).
TMMWaveHdrPtr Slice(const std::vector<uint8_t>& Data, size_t From, size_t Size) {
  // From must not lie beyond the end of Data, or the unsigned subtraction wraps and the copy reads
  // outside it.
  const size_t n = std::min(Size, Data.size() - From);
  TMMWaveHdrPtr h = AllocWaveHdr(static_cast<int32_t>(Size));
  std::memcpy(h->lpData, Data.data() + From, n);
  h->dwBytesRecorded = static_cast<DWORD>(n);
  return h;
}

// Looks for Needle as one unbroken run of bytes, at any offset, even one that is not a multiple of
// the sample size.
bool Contains(const std::vector<uint8_t>& Hay, const std::vector<uint8_t>& Needle) {
  return std::search(Hay.begin(), Hay.end(), Needle.begin(), Needle.end()) != Hay.end();
}

// A full-scale sine peaks at 1.0 and has an RMS of 0.707. The margins leave room for lossy coding
// and for short frames: 256 samples cover only about two and a half periods of 440 Hz, so the RMS
// is not exact.
void ExpectFullScaleTone(const WAVEFORMATEX& Format, const std::vector<uint8_t>& Frame) {
  double left = 0, right = 0;
  PCMPeakLevels(Format, Frame.data(), static_cast<int32_t>(Frame.size()), left, right);
  EXPECT_NEAR(left, 1.0, 0.08);
  EXPECT_NEAR(right, 1.0, 0.08);
  PCMRMSLevels(Format, Frame.data(), static_cast<int32_t>(Frame.size()), left, right);
  EXPECT_NEAR(left, M_SQRT1_2, 0.06);
  EXPECT_NEAR(right, M_SQRT1_2, 0.06);
}

TEST_F(ConnectorTest, MP3DataIsShownDecodedAndPassesUnchanged) {
  const std::vector<uint8_t>& mp3 = ToneMP3();
  ASSERT_GT(mp3.size(), 30000u);
  const MPEGLAYER3WAVEFORMAT format = MP3Format();
  std::vector<std::string> order;
  TFakeDisplay level(256, &order, "level");  // 1024 bytes of 16-bit stereo
  TFakeDisplay meter(512, &order, "meter");
  TMMConnector c;
  c.SetRealTime(false);
  c.SetLevel1(&level);
  c.SetMeter1(&meter);
  TOrderSink sink(&order);
  Run(c, sink, 4096, format.wfx);
  EXPECT_FALSE(c.IsPCM());
  EXPECT_TRUE(c.IsConverting());

  // The displays get the PCM format the ACM suggests for the stream.
  WAVEFORMATEX suggested;
  ACMSuggestPCMFormat(&format.wfx, suggested);
  const WAVEFORMATEX expected = MakePCMFormat(16, 2, 44100);
  EXPECT_EQ(std::memcmp(&suggested, &expected, sizeof expected), 0);
  for (const TFakeDisplay* d : {&level, &meter}) {
    EXPECT_GE(d->formats, 1);
    EXPECT_EQ(std::memcmp(&d->PCMWaveFormat(), &expected, sizeof expected), 0);
    EXPECT_EQ(d->FrameSize(), d->Samples() * 4);
  }

  size_t buffers = 0;
  for (size_t at = 0; at < mp3.size(); at += 4096, ++buffers)
    c.BufferReady(Slice(mp3, at, 4096).get());
  EXPECT_EQ(sink.data, mp3);

  // One frame per group for each buffer that decodes to a frame, shown before it goes on;
  // the first holds the encoder's lead-in and the last its padding, the others the tone.
  ASSERT_GE(level.frames.size(), buffers - 2);
  ASSERT_EQ(meter.frames.size(), level.frames.size());
  EXPECT_EQ(order.front(), "level");
  EXPECT_EQ(order[1], "meter");
  EXPECT_EQ(order[2], "output");
  const std::vector<uint8_t>& reference = ToneDecoded();
  ASSERT_GT(reference.size(), 44100u * 4);
  // Skips the first and the last frame. Writing i + 1 < size() instead of i < size() - 1 avoids an
  // unsigned wrap if there are no frames.
  for (size_t i = 1; i + 1 < level.frames.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectFullScaleTone(expected, level.frames[i]);
    EXPECT_TRUE(Contains(reference, meter.frames[i]));  // what mpg123 decodes too
  }
  c.Stop();
  EXPECT_EQ(level.resets, 1);
  c.BufferReady(Slice(mp3, 0, 4096).get());  // the conversion is gone: nothing is shown
  EXPECT_EQ(sink.data.size(), mp3.size() + 4096);
  EXPECT_EQ(meter.frames.size(), level.frames.size());
}

// Serves the bytes of Data to pulls, pausing DelayMs after each.
class TBytesSource : public TMMDSPComponent {
 public:
  // Keeps a reference and not a copy, so Data must outlive the source.
  TBytesSource(const std::vector<uint8_t>& Data, int DelayMs) : FData(Data), FDelay(DelayMs) {
    SetExposedLinks(true, true);
  }
  void Start() override {
    // Rewinds, so that a second Start serves the stream from its beginning again.
    FPos = 0;
    TMMDSPComponent::Start();
  }
  void BufferLoad(PMMWaveHdr h, bool& More) override {
    const size_t n = std::min<size_t>(h->dwBufferLength, FData.size() - FPos);
    std::memcpy(h->lpData, FData.data() + FPos, n);
    FPos += n;
    h->dwBytesRecorded = static_cast<DWORD>(n);
    // Turns false in the same call that delivers the last bytes, so no extra empty pull is needed
    // to find the end. A pull after that gives zero bytes.
    More = FPos < FData.size();
    if (FDelay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(FDelay));
  }

 private:
  const std::vector<uint8_t>& FData;
  int FDelay;
  size_t FPos = 0;
};

// A worker pushes the stream and the UI thread shows it in its turns, paced by the clock.
TEST_F(ConnectorTest, MP3DataFedOnAWorkerIsShownOnTheUIThread) {
  const std::vector<uint8_t>& mp3 = ToneMP3();
  const MPEGLAYER3WAVEFORMAT format = MP3Format();
  TBytesSource src(mp3, 2);
  TMMTrigger trigger;
  TFakeDisplay level(256);
  TMMConnector c;
  TTestSink sink;
  c.SetLevel1(&level);
  // Frames of about 417 bytes do not divide 4000 evenly, so some of them are split between two
  // pushes and the conversion has to carry the remainder over.
  trigger.SetBufferSize(4000);
  int stops = 0;
  trigger.OnStop = [&](TObject*) { ++stops; };
  Link({&src, &trigger, &c, &sink});
  src.SetWaveFormat(&format.wfx);
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return stops == 1; }, 20000));
  TDispatcher::ProcessMessages();
  trigger.Close();
  EXPECT_EQ(sink.Data(), mp3);
  EXPECT_FALSE(level.offUI);
  ASSERT_GE(level.frames.size(), 3u);
  const WAVEFORMATEX expected = MakePCMFormat(16, 2, 44100);
  size_t loud = 0;
  for (const auto& f : level.frames) {
    double left = 0, right = 0;
    PCMPeakLevels(expected, f.data(), static_cast<int32_t>(f.size()), left, right);
    EXPECT_LE(std::max(left, right), 1.0);
    // Uses the lower peak limit of ExpectFullScaleTone, 1.0 - 0.08. Only half the frames must
    // reach it, since lead-in, padding or silence may be shown as well.
    if (left > 0.92 && right > 0.92) ++loud;
  }
  EXPECT_GE(loud, level.frames.size() / 2);
  EXPECT_GE(level.resets, 1);
}

// One row per reason for data to stay hidden: tag and rate go into the stream's format, the two
// flags change the connector and the environment.
struct TUnshownCase {
  const char* name;
  WORD tag;
  DWORD rate;
  bool autoConvert;
  bool hideACM;
};

// Whatever cannot be shown as PCM passes on unchanged and reaches no display.
TEST_F(ConnectorTest, DataThatCannotBeConvertedPassesUnshown) {
  const TUnshownCase cases[] = {
      {"AutoConvert off", WAVE_FORMAT_MPEGLAYER3, 44100, false, false},
      {"a tag no codec knows", 0x2001, 44100, true, false},
      {"a rate the codec refuses", WAVE_FORMAT_MPEGLAYER3, 11111, true, false},
      {"no ACM installed", WAVE_FORMAT_MPEGLAYER3, 44100, true, true},
  };
  const std::vector<uint8_t>& mp3 = ToneMP3();
  for (const TUnshownCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Declared first in the loop body, so it is destroyed after the connector and display of the
    // same case.
    acmtest::TInstalledACM restore;
    if (k.hideACM) acmtest::ReloadACM("", true);
    MPEGLAYER3WAVEFORMAT format = MP3Format(k.rate);
    format.wfx.wFormatTag = k.tag;
    TFakeDisplay level(256);
    THead src;
    TMMConnector c;
    TTestSink sink;
    c.SetRealTime(false);
    c.SetAutoConvert(k.autoConvert);
    c.SetLevel1(&level);
    Link({&src, &c, &sink});
    src.SetWaveFormat(&format.wfx);
    c.SetBufferSize(4096);
    c.Open();
    c.Start();
    EXPECT_FALSE(c.IsPCM());
    EXPECT_FALSE(c.IsConverting());
    for (size_t at = 0; at < 6 * 4096; at += 4096) c.BufferReady(Slice(mp3, at, 4096).get());
    // With no conversion in place the remaining calls must neither draw anything nor add to what
    // the sink received.
    c.RequestUpdate();
    c.Pause();
    c.Restart();
    c.Reset();
    c.Stop();
    c.Close();
    // Six pushes of 4096 bytes need a stream of at least 24576 bytes.
    EXPECT_EQ(sink.Data(), std::vector<uint8_t>(mp3.begin(), mp3.begin() + 6 * 4096));
    EXPECT_TRUE(level.frames.empty());
    EXPECT_EQ(level.formats, 0);
  }
}

// Decoding runs on the worker while the UI thread stops, closes or frees the chain.
TEST_F(ConnectorTest, RandomEndsOfAConvertingConnectorAreClean) {
  const std::vector<uint8_t>& mp3 = ToneMP3();
  const MPEGLAYER3WAVEFORMAT format = MP3Format();
  std::mt19937 rng(977);
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    TFakeDisplay level(64), meter(256);
    TBytesSource src(mp3, 0);
    TMMTrigger trigger;
    auto* c = new TMMConnector;
    TTestSink sink;
    c->SetRealTime(rng() % 2 == 0);
    c->SetSynchronize(rng() % 2 == 0);
    c->SetLevel1(&level);
    c->SetMeter1(&meter);
    // Sizes from 1000 to 4999 bytes split the MP3 frames at different places from run to run.
    trigger.SetBufferSize(static_cast<int32_t>(1000 + rng() % 4000));
    int closes = 0;
    trigger.OnStop = [&](TObject*) { trigger.Close(); };
    trigger.OnClose = [&](TObject*) { ++closes; };
    Link({&src, &trigger, c, &sink});
    src.SetWaveFormat(&format.wfx);
    trigger.Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 4000);
    while (std::chrono::steady_clock::now() < until) TDispatcher::ProcessMessages();
    switch (rng() % 3) {
      case 0:
        trigger.Stop();
        break;
      case 1:
        trigger.Close();
        break;
      default:
        break;
    }
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    if (rng() % 2) {
      c->Free();
      c = nullptr;
    }
    PumpUntil([] { return false; }, 2);
    EXPECT_FALSE(level.offUI);
    EXPECT_FALSE(meter.offUI);
    const auto data = sink.Data();
    // An ASSERT and not an EXPECT, because std::equal below takes no end for mp3 and would read
    // past it if the sink held more.
    ASSERT_LE(data.size(), mp3.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), mp3.begin()));
    if (c) c->Free();
    if (HasFailure()) break;
  }
}

}  // namespace
