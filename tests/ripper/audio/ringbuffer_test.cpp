#include "ripper/audio/ringbuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mmres.h"
#include "ripper/audio/trigger.h"
#include "tests/ripper/audio/chain_elements.h"
#include "tests/support/pump.h"

using namespace chaintest;

namespace {

const WAVEFORMATEX kStereo16 = MakePCMFormat(16, 2, 44100);
const WAVEFORMATEX kMono8 = MakePCMFormat(8, 1, 22050);
constexpr int kBuf = 35280;

// A record holding buffer Index of the pattern stream (Size bytes).
TMMWaveHdrPtr Numbered(size_t Index, size_t Size) {
  TMMWaveHdrPtr h = AllocWaveHdr(static_cast<int32_t>(Size));
  for (size_t i = 0; i < Size; ++i) h->lpData[i] = static_cast<char>(PatternByte(Index * Size + i));
  h->dwBytesRecorded = static_cast<DWORD>(Size);
  return h;
}

class RingBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application()->OnShowException = [this](const std::string& m) { shown.push_back(m); };
  }
  void TearDown() override { Application()->OnShowException = nullptr; }

  // ring -> sink, opened and started, in Mode.
  void OpenWrite(TMMRingBuffer& ring, TTestSink& sink, int slots, TMMQueueMode mode = qmWrite) {
    ring.SetQueueMode(mode);
    ring.SetNumBuffers(slots);
    ring.SetBufferSize(kBuf);
    Link({&ring, &sink});
    ring.SetWaveFormat(&kStereo16);
    ring.Open();
    ring.Start();
  }

  std::vector<std::string> shown;
};

TEST_F(RingBufferTest, WriteModeFlushesAtHalfFullAndStopWritesTheRestOnTheCaller) {
  TMMRingBuffer ring;
  TTestSink sink;
  std::atomic<int> flushes{0}, flushEnds{0};
  ring.OnFlushQueue = [&](TObject*) { ++flushes; };
  ring.OnFlushQueueEnd = [&](TObject*) { ++flushEnds; };
  OpenWrite(ring, sink, 25);
  for (size_t i = 0; i < 11; ++i) ring.BufferReady(Numbered(i, kBuf).get());
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(sink.Pushes(), 0);  // 11 of 25: below half
  EXPECT_EQ(ring.Count(), 11);
  ring.BufferReady(Numbered(11, kBuf).get());  // the 12th wakes the worker
  ASSERT_TRUE(PumpUntil([&] { return flushEnds == 1; }));
  EXPECT_EQ(sink.Done(), 12);
  EXPECT_EQ(flushes, 1);
  for (auto id : sink.Threads()) EXPECT_NE(id, TDispatcher::UIThreadID());

  for (size_t i = 12; i < 19; ++i) ring.BufferReady(Numbered(i, kBuf).get());
  EXPECT_EQ(ring.Count(), 7);
  ring.Stop();  // the 7 queued buffers go out before Stop returns, on this thread
  EXPECT_EQ(sink.Done(), 19);
  const auto threads = sink.Threads();
  for (size_t i = 12; i < threads.size(); ++i) EXPECT_EQ(threads[i], TDispatcher::UIThreadID());
  EXPECT_EQ(sink.Data(), Pattern(19 * kBuf));
  for (DWORD s : sink.Sizes()) EXPECT_EQ(s, static_cast<DWORD>(kBuf));
  EXPECT_EQ(ring.Count(), 0);
  ring.Close();
}

TEST_F(RingBufferTest, AProducerWaitingIfFullLosesNothingTowardsASlowSink) {
  TMMRingBuffer ring;
  TTestSink sink;
  sink.delayMicros = 300;
  std::atomic<int> overflows{0};
  ring.OnOverlow = [&](TObject*) { ++overflows; };
  ring.SetWaitIfFull(true);
  OpenWrite(ring, sink, 25);
  std::thread producer([&] {
    for (size_t i = 0; i < 60; ++i) ring.BufferReady(Numbered(i, kBuf).get());
  });
  // The UI thread keeps serving while the producer runs.
  while (!PumpUntil([] { return false; }, 1) && sink.Done() < 40) {
  }
  producer.join();
  ring.Stop();
  EXPECT_EQ(overflows, 0);
  EXPECT_EQ(sink.Data(), Pattern(60 * kBuf));
  ring.Close();
}

TEST_F(RingBufferTest, AFullQueueWithoutWaitingDropsThePushAndSaysSo) {
  TMMRingBuffer ring;
  TTestSink sink;
  int overflows = 0;
  ring.OnOverlow = [&](TObject*) { ++overflows; };
  OpenWrite(ring, sink, 25);
  sink.Hold();
  for (size_t i = 0; i < 12; ++i) ring.BufferReady(Numbered(i, kBuf).get());
  ASSERT_TRUE(sink.WaitInPush());  // the worker took slot 0 and is stuck in the sink
  for (size_t i = 12; i < 26; ++i) ring.BufferReady(Numbered(i, kBuf).get());
  EXPECT_EQ(overflows, 0);
  EXPECT_TRUE(ring.Full());
  ring.BufferReady(Numbered(26, kBuf).get());
  EXPECT_EQ(overflows, 1);
  sink.Release();
  ASSERT_TRUE(PumpUntil([&] { return sink.Done() >= 12; }));
  ring.Stop();
  EXPECT_EQ(sink.Data(), Pattern(26 * kBuf));  // the 27th is lost, nothing else

  // Disabled: pushes are dropped.
  ring.Start();
  ring.SetEnabled(false);
  ring.BufferReady(Numbered(0, kBuf).get());
  EXPECT_EQ(ring.Count(), 0);
  ring.Close();
}

TEST_F(RingBufferTest, DuplexTreatsAFullQueueAsOverflowAndPrimesWithSilence) {
  TMMRingBuffer ring;
  TTestSink sink;
  int overflows = 0;
  ring.OnOverlow = [&](TObject*) { ++overflows; };
  ring.SetWaitIfFull(true);  // no waiting in this mode
  OpenWrite(ring, sink, 4, qmDuplex);
  auto pull = AllocWaveHdr(kBuf);
  bool more = false;
  ring.BufferLoad(pull.get(), more);  // not primed: silence
  EXPECT_EQ(pull->dwBytesRecorded, static_cast<DWORD>(kBuf));
  EXPECT_TRUE(more);
  for (size_t i = 0; i < 5; ++i) ring.BufferReady(Numbered(i, kBuf).get());
  EXPECT_EQ(overflows, 1);
  EXPECT_EQ(ring.Count(), 4);
  pull->dwBufferLength = kBuf;
  ring.BufferLoad(pull.get(), more);  // still silence, but 4 > 2 primes the queue
  pull->dwBufferLength = kBuf;
  ring.BufferLoad(pull.get(), more);  // served from the queue
  EXPECT_EQ(std::vector<uint8_t>(pull->lpData, pull->lpData + pull->dwBytesRecorded),
            Pattern(kBuf));
  EXPECT_EQ(sink.Pushes(), 0);
  ring.Close();
}

TEST_F(RingBufferTest, APushLargerThanASlotIsSplitNotCut) {
  TMMRingBuffer ring;
  TTestSink sink;
  OpenWrite(ring, sink, 25);
  const size_t n = kBuf * 3 + kBuf / 2;
  TMMWaveHdrPtr big = AllocWaveHdr(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) big->lpData[i] = static_cast<char>(PatternByte(i));
  big->dwBytesRecorded = static_cast<DWORD>(n);
  ring.BufferReady(big.get());
  EXPECT_EQ(ring.Count(), 4);
  EXPECT_EQ(ring.Bytes(), static_cast<int64_t>(n));
  ring.Stop();
  EXPECT_EQ(sink.Data(), Pattern(n));
  ring.Close();
}

TEST_F(RingBufferTest, TriggerThroughARingBufferCopiesEveryByte) {
  for (TMMQueueMode mode : {qmWrite, qmNone}) {
    SCOPED_TRACE(mode);
    const size_t n = 61 * 4096 + 1234;
    TTestSource src(n);
    TMMTrigger trigger;
    TMMRingBuffer ring;
    TTestSink sink;
    trigger.SetBufferSize(4096);
    ring.SetQueueMode(mode);
    ring.SetNumBuffers(25);
    ring.SetWaitIfFull(true);
    int stops = 0, closes = 0;
    trigger.OnStop = [&](TObject*) { ++stops; };
    trigger.OnClose = [&](TObject*) { ++closes; };
    Link({&src, &trigger, &ring, &sink});
    src.SetWaveFormat(&kStereo16);
    trigger.Start();
    ASSERT_TRUE(PumpUntil([&] { return stops == 1; }));
    // Stopped: everything the trigger pushed has passed the ring buffer.
    EXPECT_EQ(sink.Data(), Pattern(n));
    trigger.Close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(ring.Opened());
  }
}

// Stops and closes at random moments with the ring buffer's worker flushing: what reached
// the sink is an unbroken prefix of the source, and each run ends exactly once.
TEST_F(RingBufferTest, RandomStopsThroughARingBufferKeepTheDataWhole) {
  std::mt19937 rng(777);
  for (int run = 0; run < 300; ++run) {
    SCOPED_TRACE(run);
    TTestSource src(static_cast<size_t>(rng() % (40 * 1024)) + 1);
    TMMTrigger trigger;
    TMMRingBuffer ring;
    TTestSink sink;
    sink.delayMicros = static_cast<int>(rng() % 40);
    trigger.SetBufferSize(1024);
    ring.SetQueueMode(qmWrite);
    ring.SetNumBuffers(6);
    ring.SetWaitIfFull(true);
    int stops = 0, closes = 0;
    trigger.OnStop = [&](TObject*) {
      ++stops;
      trigger.Close();
    };
    trigger.OnClose = [&](TObject*) { ++closes; };
    std::atomic<size_t> pushed{0};
    trigger.OnBufferReady = [&](TObject*, PMMWaveHdr h) { pushed += h->dwBytesRecorded; };
    Link({&src, &trigger, &ring, &sink});
    src.SetWaveFormat(&kStereo16);
    trigger.Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 2000);
    while (std::chrono::steady_clock::now() < until) TDispatcher::ProcessMessages();
    if (rng() % 2) {
      trigger.Stop();
    } else {
      trigger.Close();
    }
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(stops, 1);
    const auto data = sink.Data();
    EXPECT_EQ(data, Pattern(data.size()));
    EXPECT_EQ(data.size(), pushed.load());  // the stop wrote out what was queued
    EXPECT_FALSE(ring.Opened());
    if (HasFailure()) break;
  }
}

TEST_F(RingBufferTest, AFailingSinkIsRaisedToThePusherAndReported) {
  TTestSource src(200 * 4096);
  TMMTrigger trigger;
  TMMRingBuffer ring;
  TTestSink sink;
  sink.failAtPush = 2;
  trigger.SetBufferSize(4096);
  ring.SetQueueMode(qmWrite);
  ring.SetNumBuffers(8);
  ring.SetWaitIfFull(true);
  int stops = 0, closes = 0, errors = 0;
  trigger.OnStop = [&](TObject*) { ++stops; };
  trigger.OnClose = [&](TObject*) { ++closes; };
  trigger.OnError = [&](TObject*) { ++errors; };
  Link({&src, &trigger, &ring, &sink});
  src.SetWaveFormat(&kStereo16);
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
  EXPECT_EQ(stops, 1);
  EXPECT_GE(errors, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "sink write failed");
  EXPECT_FALSE(ring.Opened());
  EXPECT_EQ(sink.Data(), Pattern(sink.Data().size()));
}

TEST_F(RingBufferTest, AWorkerFailureIsRaisedByTheNextPushAndByStop) {
  TMMRingBuffer ring;
  TTestSink sink;
  sink.failAtPush = 1;
  OpenWrite(ring, sink, 4);
  ring.BufferReady(Numbered(0, kBuf).get());
  ring.BufferReady(Numbered(1, kBuf).get());  // half: the worker fails in the sink
  ASSERT_TRUE(PumpUntil([&] { return sink.Pushes() == 1; }));
  PumpUntil([] { return false; }, 20);
  try {
    ring.BufferReady(Numbered(2, kBuf).get());
    FAIL() << "the push after the failure was dropped without a word";
  } catch (const EMMBufferError& e) {
    EXPECT_EQ(e.Message(), "sink write failed");
  }
  EXPECT_NO_THROW(ring.Stop());  // already raised once
  ring.Close();
  EXPECT_FALSE(ring.Opened());

  // Reported by Stop when no push came after the failure.
  TMMRingBuffer ring2;
  TTestSink sink2;
  sink2.failAtPush = 1;
  OpenWrite(ring2, sink2, 4);
  ring2.BufferReady(Numbered(0, kBuf).get());
  ring2.BufferReady(Numbered(1, kBuf).get());
  ASSERT_TRUE(PumpUntil([&] { return sink2.Pushes() == 1; }));
  PumpUntil([] { return false; }, 20);
  EXPECT_THROW(ring2.Stop(), EMMBufferError);
  EXPECT_NO_THROW(ring2.Close());
}

// A sink that fires a synchronised event from the worker, as a wave file does when it
// closes itself; the UI thread meanwhile stops the ring buffer.
TEST_F(RingBufferTest, StopDoesNotDeadlockAgainstASynchronisedEventOfTheFlush) {
  class TSyncSink : public TTestSink {
   public:
    void BufferReady(PMMWaveHdr h) override {
      CallSynchronized([this] { ++syncs; });
      TTestSink::BufferReady(h);
    }
    int syncs = 0;  // UI thread
  };
  TMMRingBuffer ring;
  TSyncSink sink;
  OpenWrite(ring, sink, 4);
  ring.BufferReady(Numbered(0, kBuf).get());
  ring.BufferReady(Numbered(1, kBuf).get());  // the worker flushes and calls the UI
  ring.BufferReady(Numbered(2, kBuf).get());
  ring.Stop();  // without serving the synchronised call this would hang
  EXPECT_EQ(sink.Data(), Pattern(3 * kBuf));
  EXPECT_GE(sink.syncs, 1);
  ring.Close();
}

// ring (read mode) pulled by a plain driver on the UI thread.
class ReadModeTest : public RingBufferTest {
 protected:
  void Prepare(TTestSource& src, const WAVEFORMATEX& format, int bufSize = 4096) {
    ring.SetQueueMode(qmRead);
    ring.SetNumBuffers(6);
    ring.SetBufferSize(bufSize);
    Link({&src, &ring});
    src.SetWaveFormat(&format);
    src.Open();
    src.Start();
    ring.Open();
    ring.Start();
  }
  // One pull of up to Size bytes, after the fill pass has caught up (an underrun of a
  // primed queue would give silence).
  std::vector<uint8_t> Pull(size_t Size, bool& More) {
    PumpUntil([&] { return ring.Count() > 0; }, 100);
    auto h = AllocWaveHdr(static_cast<int32_t>(Size));
    More = false;
    ring.BufferLoad(h.get(), More);
    return std::vector<uint8_t>(h->lpData, h->lpData + h->dwBytesRecorded);
  }
  TMMRingBuffer ring;
};

TEST_F(ReadModeTest, PullsAreServedFromTheQueueUntilTheInputEnds) {
  const size_t n = 20 * 4096 + 100;
  TTestSource src(n);
  Prepare(src, kStereo16);
  std::vector<uint8_t> got;
  bool more = true;
  int pulls = 0;
  while (more && pulls < 1000) {
    auto piece = Pull(4096, more);
    got.insert(got.end(), piece.begin(), piece.end());
    ++pulls;
  }
  EXPECT_FALSE(more);
  ASSERT_EQ(got.size(), n);
  const auto expected = Pattern(n);
  size_t at = 0;
  while (at < n && got[at] == expected[at]) ++at;
  EXPECT_EQ(at, n) << "first difference";
  ring.Close();
}

TEST_F(ReadModeTest, APartialPullLeavesTheRestAtTheFrontOfTheSlot) {
  TTestSource src(8 * 4096);
  Prepare(src, kStereo16);
  bool more;
  auto a = Pull(1000, more);
  auto b = Pull(4096, more);  // the rest of the first slot
  auto c = Pull(4096, more);
  EXPECT_EQ(a.size(), 1000u);
  EXPECT_EQ(b.size(), 3096u);
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  EXPECT_EQ(all, Pattern(2 * 4096));
  ring.Close();
}

TEST_F(ReadModeTest, AnInputThatStopsWithoutEndingStillEndsTheStream) {
  // The input delivers three buffers, then nothing while it still says "more".
  TTestSource src(100 * 4096);
  src.maxPerLoad = 4096;
  src.starveAtLoad = 4;
  Prepare(src, kStereo16);
  std::vector<uint8_t> got;
  bool more = true;
  int pulls = 0;
  while (more && pulls < 100) {
    auto piece = Pull(4096, more);
    got.insert(got.end(), piece.begin(), piece.end());
    ++pulls;
  }
  EXPECT_FALSE(more);
  EXPECT_EQ(got, Pattern(3 * 4096));
  ring.Close();
}

TEST_F(ReadModeTest, AnInputThatNeverDeliversGivesEmptyPulls) {
  TTestSource src(0);
  ring.SetTimeOut(50);
  Prepare(src, kStereo16);
  bool more;
  EXPECT_TRUE(Pull(4096, more).empty());
  EXPECT_TRUE(Pull(4096, more).empty());
  ring.Close();
}

TEST_F(ReadModeTest, AfterTheEndADrainedQueueRepeatsTheLastSlotOrReportsTheEnd) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    bool loop;  // true: the last slot again; false: nothing
  };
  const std::vector<Case> cases = {
      {"last slot again", kMono8, true},
      {"8-bit", kMono8, false},
      {"16-bit", kStereo16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestSource src(100 * 64);
    src.maxPerLoad = 64;
    src.starveAtLoad = 2;  // one slot of data, then nothing while "more" is said
    TMMRingBuffer r;
    r.SetQueueMode(qmRead);
    r.SetNumBuffers(4);
    r.SetBufferSize(64);
    r.SetLoopIfEmpty(c.loop);
    int empties = 0;
    r.OnEmpty = [&](TObject*) { ++empties; };
    Link({&src, &r});
    src.SetWaveFormat(&c.format);
    r.Open();
    r.Start();
    auto h = AllocWaveHdr(64);
    bool more = true;
    r.BufferLoad(h.get(), more);
    EXPECT_EQ(std::vector<uint8_t>(h->lpData, h->lpData + h->dwBytesRecorded), Pattern(64));
    EXPECT_FALSE(more);  // the end mark is on the last slot written
    for (int pull = 0; pull < 3; ++pull) {
      h->dwBufferLength = 64;
      more = true;
      r.BufferLoad(h.get(), more);
      if (c.loop) {
        EXPECT_EQ(std::vector<uint8_t>(h->lpData, h->lpData + h->dwBytesRecorded), Pattern(64));
      } else {
        EXPECT_EQ(h->dwBytesRecorded, 0u);
      }
      EXPECT_FALSE(more);
    }
    EXPECT_EQ(empties, 3);
    r.Close();
  }
}

// Serves Size bytes of the pattern in loads of at most PerLoad, always announcing more;
// the load after the last data delivers nothing and reports the end.
class TEndsEmptySource : public TMMDSPComponent {
 public:
  TEndsEmptySource(size_t Size, size_t PerLoad) : FSize(Size), FPerLoad(PerLoad) {
    SetExposedLinks(true, true);
  }
  void BufferLoad(PMMWaveHdr h, bool& More) override {
    const int load = ++loads;
    if (onLoad) onLoad(load);
    const size_t n = std::min({static_cast<size_t>(h->dwBufferLength), FSize - FPos, FPerLoad});
    if (n == 0 && emptyLoads == 0 && beforeEmpty) beforeEmpty();
    for (size_t i = 0; i < n; ++i) h->lpData[i] = static_cast<char>(PatternByte(FPos + i));
    FPos += n;
    h->dwBytesRecorded = static_cast<DWORD>(n);
    More = n > 0;
    if (n == 0) ++emptyLoads;
  }
  std::function<void(int)> onLoad;    // on the worker, at the start of each load
  std::function<void()> beforeEmpty;  // before the first empty load returns
  std::atomic<int> loads{0};
  std::atomic<int> emptyLoads{0};

 private:
  size_t FSize;
  size_t FPerLoad;
  size_t FPos = 0;
};

bool Poll(const std::function<bool()>& Ready, int Ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Before the input has ended, a primed queue that runs dry still bridges the gap with
// silence and more to come.
TEST_F(RingBufferTest, ReadModeUnderrunBeforeTheEndGivesSilence) {
  TEndsEmptySource src(100 * 64, 64);
  std::atomic<bool> release{false};
  src.onLoad = [&](int load) {
    if (load == 5) Poll([&] { return release.load(); });  // the second fill pass hangs
  };
  TMMRingBuffer r;
  r.SetQueueMode(qmRead);
  r.SetNumBuffers(4);
  r.SetBufferSize(64);
  Link({&src, &r});
  src.SetWaveFormat(&kMono8);
  r.Open();
  r.Start();
  auto h = AllocWaveHdr(64);
  bool more = false;
  std::vector<uint8_t> got;
  for (int i = 0; i < 4; ++i) {
    h->dwBufferLength = 64;
    r.BufferLoad(h.get(), more);
    got.insert(got.end(), h->lpData, h->lpData + h->dwBytesRecorded);
    EXPECT_TRUE(more);
  }
  EXPECT_EQ(got, Pattern(4 * 64));
  ASSERT_TRUE(PumpUntil([&] { return src.loads == 5; }));
  h->dwBufferLength = 64;
  more = false;
  r.BufferLoad(h.get(), more);
  EXPECT_EQ(h->dwBytesRecorded, 64u);
  for (DWORD i = 0; i < h->dwBytesRecorded; ++i) EXPECT_EQ(static_cast<uint8_t>(h->lpData[i]), 128);
  EXPECT_TRUE(more);
  release = true;
  r.Close();
}

// The input's last load is empty and comes only after the queue has drained: the trigger
// pulling from the ring buffer still ends its run, with every byte and nothing more.
TEST_F(RingBufferTest, AnEmptyLastLoadAfterTheQueueDrainedEndsTheTriggersRun) {
  class TPacedSink : public TTestSink {
   public:
    void BufferReady(PMMWaveHdr h) override {
      TTestSink::BufferReady(h);
      if (afterPush) afterPush();
    }
    std::function<void()> afterPush;
  };
  const size_t n = 10 * 4096;
  TEndsEmptySource src(n, 4096);
  TMMRingBuffer ring;
  TMMTrigger trigger;
  TPacedSink sink;
  ring.SetQueueMode(qmRead);
  ring.SetNumBuffers(4);
  ring.SetBufferSize(4096);
  trigger.SetBufferSize(4096);
  std::atomic<bool> endSeen{false};
  // The empty load waits until the reader has taken the last slot.
  src.beforeEmpty = [&] { Poll([&] { return ring.Empty(); }); };
  ring.OnFillQueueEnd = [&](TObject*) {
    if (src.emptyLoads > 0) endSeen = true;
  };
  // The reader pulls again only once the queue holds data or the input's end has been
  // taken in, so that no underrun silence comes between.
  sink.afterPush = [&] { Poll([&] { return ring.Count() > 0 || endSeen; }); };
  int stops = 0, errors = 0;
  trigger.OnStop = [&](TObject*) { ++stops; };
  trigger.OnError = [&](TObject*) { ++errors; };
  Link({&src, &ring, &trigger, &sink});
  src.SetWaveFormat(&kStereo16);
  trigger.Start();
  // Endless silence would show as pushes beyond the source's ten buffers.
  EXPECT_TRUE(PumpUntil([&] { return stops > 0 || sink.Done() > 20; }));
  trigger.Close();
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(endSeen);
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(shown.empty());
  const auto data = sink.Data();
  EXPECT_EQ(data.size(), n);
  EXPECT_TRUE(data == Pattern(n));
}

// Pushes from another thread while the UI thread stops the ring buffer again and again:
// the final flush and the worker never write out at the same time, and what reaches the
// sink is whole buffers in the order pushed.
TEST_F(RingBufferTest, StopWhilePushesGoOnFlushesOnOneThreadAtATime) {
  constexpr size_t kSize = 1024;
  class TOverlapSink : public TTestSink {
   public:
    void BufferReady(PMMWaveHdr h) override {
      if (++inside > 1) ++overlaps;
      TTestSink::BufferReady(h);
      --inside;
    }
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
  };
  TMMRingBuffer ring;
  TOverlapSink sink;
  ring.SetQueueMode(qmWrite);
  ring.SetNumBuffers(4);
  ring.SetBufferSize(kSize);
  Link({&ring, &sink});
  ring.SetWaveFormat(&kStereo16);
  ring.Open();
  ring.Start();
  // A fixed number of pushes: a stop's flush that keeps finding new data still ends.
  std::atomic<bool> done{false};
  std::thread producer([&] {
    TMMWaveHdrPtr h = AllocWaveHdr(kSize);
    for (uint32_t seq = 1; seq <= 20000; ++seq) {
      std::memcpy(h->lpData, &seq, sizeof seq);
      std::memset(h->lpData + sizeof seq, static_cast<int>(seq & 0xFF), kSize - sizeof seq);
      h->dwBytesRecorded = kSize;
      ring.BufferReady(h.get());
      std::this_thread::yield();
    }
    done = true;
  });
  int stops = 0;
  while (!done) {
    ring.Stop();
    ring.Start();
    ++stops;
  }
  producer.join();
  EXPECT_GT(stops, 0);
  ring.Close();
  EXPECT_EQ(sink.overlaps, 0);
  const auto data = sink.Data();
  ASSERT_EQ(data.size() % kSize, 0u);
  uint32_t last = 0;
  for (size_t at = 0; at < data.size(); at += kSize) {
    uint32_t seq;
    std::memcpy(&seq, data.data() + at, sizeof seq);
    ASSERT_GT(seq, last) << "at " << at;
    last = seq;
    for (size_t i = sizeof seq; i < kSize; ++i)
      ASSERT_EQ(data[at + i], static_cast<uint8_t>(seq & 0xFF)) << "torn buffer at " << at;
  }
  EXPECT_GT(data.size(), 0u);
}

TEST_F(RingBufferTest, PropertyRules) {
  TMMRingBuffer ring;
  EXPECT_EQ(ring.GetNumBuffers(), 20);
  ring.SetNumBuffers(1);
  ring.SetNumBuffers(0);
  EXPECT_EQ(ring.GetNumBuffers(), 20);
  ring.SetBufferSize(16);
  EXPECT_EQ(ring.GetBufferSize(), 32);
  EXPECT_EQ(ring.GetQueueMode(), qmNone);
  EXPECT_TRUE(ring.GetEnabled());
  EXPECT_FALSE(ring.GetWaitIfFull());
  EXPECT_FALSE(ring.GetLoopIfEmpty());
  EXPECT_EQ(ring.GetTimeOut(), 10000);

  ring.SetQueueMode(qmWrite);
  ring.SetBufferSize(4096);
  ring.SetWaveFormat(&kStereo16);
  ring.Open();
  const std::string refused = LoadResString(SChangePropertyWhileOpen);
  for (auto change : std::vector<std::function<void()>>{[&] { ring.SetNumBuffers(10); },
                                                        [&] { ring.SetQueueMode(qmRead); },
                                                        [&] { ring.SetBufferSize(8192); }}) {
    try {
      change();
      ADD_FAILURE() << "accepted while open";
    } catch (const EMMBufferError& e) {
      EXPECT_EQ(e.Message(), refused);
    }
  }
  EXPECT_EQ(ring.GetNumBuffers(), 20);
  EXPECT_EQ(ring.GetQueueMode(), qmWrite);
  EXPECT_EQ(ring.GetBufferSize(), 4096);
  ring.Close();
  ring.SetNumBuffers(10);
  EXPECT_EQ(ring.GetNumBuffers(), 10);
}

}  // namespace
