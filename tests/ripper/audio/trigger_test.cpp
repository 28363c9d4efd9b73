/*
 * Drives a trigger between a test source and a test sink and checks the bytes copied, the order of
 * its events and the thread each one comes on. Start loads the first buffer on the UI thread, a
 * worker then pushes to the sink and loads the rest, and the end of a run returns to the UI thread
 * as a message, so tests must pump messages before they can see OnStop. Holding the sink inside a
 * push pins the worker at a known point, which makes stop, close, pause and free during a transfer
 * repeatable. The last tests repeat such endings at random moments and check that a call from a
 * worker thread aborts.
 */
#include "ripper/audio/trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mmres.h"
#include "tests/ripper/audio/chain_elements.h"
#include "tests/support/pump.h"

using namespace chaintest;

namespace {

const WAVEFORMATEX kStereo16 = MakePCMFormat(16, 2, 44100);
// 8820 frames of 4 bytes, which is 0.2 seconds of kStereo16.
constexpr int kBuf = 35280;

// Every event of a trigger with the thread it came on ("ui" or "worker").
class TEventLog {
 public:
  // The handlers keep a pointer to this log, so it must outlive the trigger. A test that later
  // assigns its own OnStop replaces the one set here and has to call Add("stop") itself to keep
  // the counts right.
  void Attach(TMMTrigger& t) {
    t.OnOpen = [this](TObject*) { Add("open"); };
    t.OnStart = [this](TObject*) { Add("start"); };
    t.OnStop = [this](TObject*) { Add("stop"); };
    t.OnClose = [this](TObject*) { Add("close"); };
    t.OnPause = [this](TObject*) { Add("pause"); };
    t.OnRestart = [this](TObject*) { Add("restart"); };
    t.OnError = [this](TObject*) { Add("error"); };
    t.OnBufferFilled = [this](TObject*, PMMWaveHdr) { Add("filled"); };
  }
  void Add(const std::string& what) {
    // Events arrive from the UI thread and the worker at once, so the list is touched only under
    // the lock.
    std::lock_guard lock(FMutex);
    FEvents.push_back(what + (TDispatcher::IsUIThread() ? "@ui" : "@worker"));
  }
  // Returns a copy, so a caller can walk it while the worker goes on adding events.
  std::vector<std::string> Events() const {
    std::lock_guard lock(FMutex);
    return FEvents;
  }
  int Count(const std::string& what) const {
    std::lock_guard lock(FMutex);
    int n = 0;
    // The match is anchored at the start and includes the "@", so counting "start" does not also
    // pick up "restart@ui".
    for (const auto& e : FEvents)
      if (e.rfind(what + "@", 0) == 0) ++n;
    return n;
  }
  // The events of the UI thread, in order; the buffer fills only when asked for.
  std::vector<std::string> OnUI(bool WithFills = false) const {
    std::vector<std::string> out;
    for (const auto& e : Events()) {
      // The length test comes first because size() - 3 would wrap around for a shorter string.
      if (e.size() <= 3 || e.compare(e.size() - 3, 3, "@ui") != 0) continue;
      if (!WithFills && e == "filled@ui") continue;
      out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex FMutex;
  std::vector<std::string> FEvents;
};

class TriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Collects the messages of exceptions that reach the application's handler, so a test can
    // check that a failure was reported once and with which text.
    Application()->OnShowException = [this](const std::string& m) { shown.push_back(m); };
    trigger.SetBufferSize(kBuf);
    log.Attach(trigger);
  }
  // The handler captures this fixture and would dangle in the next test if it stayed set.
  void TearDown() override { Application()->OnShowException = nullptr; }

  // source -> trigger -> sink with a PCM format.
  void Wire(TTestSource& src, TTestSink& sink) {
    Link({&src, &trigger, &sink});
    // Set after linking, because the source hands its format down the chain; the trigger refuses
    // to open without one.
    src.SetWaveFormat(&kStereo16);
  }

  // Waits for OnClose by serving messages; a plain sleep would never let the end of the run be
  // handled on this thread.
  bool PumpUntilClosed(int ms = 10000) {
    return PumpUntil([&] { return log.Count("close") > 0; }, ms);
  }

  std::vector<std::string> shown;
  // Declared before the trigger so that it is destroyed after it, as the trigger's handlers write
  // into it.
  TEventLog log;
  TMMTrigger trigger;
};

TEST_F(TriggerTest, CopiesEveryByteInOrderAndEndsWithOneStopFromTheMessage) {
  // Three and a half buffers, so four loads: the first inside Start on the UI thread and three on
  // the worker, the last one half full.
  const size_t n = kBuf * 3 + kBuf / 2;
  TTestSource src(n);
  TTestSink sink;
  Wire(src, sink);
  std::vector<std::thread::id> readyThreads;
  trigger.OnBufferReady = [&](TObject*, PMMWaveHdr) {
    // Needs no lock: the vector is read only after the close, when the worker's run is over.
    readyThreads.push_back(std::this_thread::get_id());
  };
  trigger.OnStop = [&](TObject* s) {
    // This handler replaced the one from Attach, so the event is logged by hand.
    log.Add("stop");
    trigger.Close();  // as the main window does
    (void)s;
  };

  trigger.Start();
  // The worker may fill the second buffer before OnStart: only the UI side is ordered.
  EXPECT_EQ(log.OnUI(true), (std::vector<std::string>{"open@ui", "filled@ui", "start@ui"}));
  ASSERT_TRUE(PumpUntilClosed());

  EXPECT_EQ(sink.Data(), Pattern(n));
  EXPECT_EQ(sink.Sizes(), (std::vector<DWORD>{kBuf, kBuf, kBuf, kBuf / 2}));
  // Pushes must never come on the UI thread, even for the first buffer, which was loaded there.
  for (auto id : sink.Threads()) EXPECT_NE(id, TDispatcher::UIThreadID());
  for (auto id : readyThreads) EXPECT_NE(id, TDispatcher::UIThreadID());
  EXPECT_EQ(log.OnUI(true),
            (std::vector<std::string>{"open@ui", "filled@ui", "start@ui", "stop@ui", "close@ui"}));
  const auto all = log.Events();
  EXPECT_EQ(std::count(all.begin(), all.end(), "filled@worker"), 3);
  EXPECT_EQ(all.front(), "open@ui");
  EXPECT_EQ(all[1], "filled@ui");  // the first buffer is loaded inside Start
  EXPECT_FALSE(trigger.IsOpened());
  EXPECT_FALSE(sink.Opened());
  EXPECT_EQ(sink.stops, 1);
  EXPECT_TRUE(shown.empty());
}

TEST_F(TriggerTest, OutcomeOfEachKindOfSource) {
  struct Case {
    const char* name;
    size_t size;
    // Counts loads from 1, with 0 for never: starving at load 3 leaves two full buffers, failing
    // at load 2 leaves one.
    int starveAt;
    int failAt;
    std::vector<std::string> steps;
    size_t bytes;
    // True when the run ends in a failure: the trigger then closes itself and one message is
    // shown. After a normal end it stays open until the caller closes it.
    bool reported;
    int workerErrors = 0;   // OnError on the worker: the failure, and the fill error's own
    bool emptyEnd = false;  // the source's last load is empty and reports the end
  };
  const std::vector<Case> cases = {
      {"one buffer", 1000, 0, 0, {"open@ui", "start@ui", "stop@ui"}, 1000, false},
      {"exactly two buffers", 2 * kBuf, 0, 0, {"open@ui", "start@ui", "stop@ui"}, 2 * kBuf, false},
      {"stops delivering while more is announced",
       10 * kBuf,
       3,
       0,
       {"open@ui", "start@ui", "stop@ui", "close@ui"},
       2 * kBuf,
       true,
       2},
      {"read fails",
       10 * kBuf,
       0,
       2,
       {"open@ui", "start@ui", "stop@ui", "close@ui"},
       kBuf,
       true,
       1},
      {"ends with an empty load",
       2 * kBuf,
       0,
       0,
       {"open@ui", "start@ui", "stop@ui"},
       2 * kBuf,
       false,
       0,
       true},
      {"one buffer, then an empty end",
       1000,
       0,
       0,
       {"open@ui", "start@ui", "stop@ui"},
       1000,
       false,
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestSource src(c.size);
    src.starveAtLoad = c.starveAt;
    src.failAtLoad = c.failAt;
    src.endWithEmptyLoad = c.emptyEnd;
    TTestSink sink;
    // The log, source and sink are declared before the trigger, so they are still alive when it is
    // destroyed at the end of each case.
    TEventLog l;
    TMMTrigger t;
    t.SetBufferSize(kBuf);
    l.Attach(t);
    Link({&src, &t, &sink});
    src.SetWaveFormat(&kStereo16);
    shown.clear();

    t.Start();
    // A normal end fires OnStop only, so the test closes the trigger and adds that event to the
    // expected list.
    if (!c.reported) {
      ASSERT_TRUE(PumpUntil([&] { return l.Count("stop") > 0; }));
      EXPECT_TRUE(t.IsOpened());
      t.Close();
      EXPECT_TRUE(shown.empty());
      auto expected = c.steps;
      expected.push_back("close@ui");
      EXPECT_EQ(l.OnUI(), expected);
    } else {
      // Here nobody calls Close; waiting for the event shows that the trigger did it alone.
      ASSERT_TRUE(PumpUntil([&] { return l.Count("close") > 0; }));
      EXPECT_EQ(l.OnUI(), c.steps);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_FALSE(t.IsOpened());
      // The failure path must close the source, and must not do it twice.
      EXPECT_EQ(src.closes, 1);
    }
    EXPECT_EQ(sink.Data(), Pattern(c.bytes));
    const auto all = l.Events();
    EXPECT_EQ(std::count(all.begin(), all.end(), "error@worker"), c.workerErrors);
    EXPECT_EQ(l.Count("stop"), 1);
    EXPECT_EQ(l.Count("close"), 1);
  }
}

TEST_F(TriggerTest, AnEmptySourceFailsStartAfterStopAndClose) {
  TTestSource src(0);
  TTestSink sink;
  Wire(src, sink);
  try {
    trigger.Start();
    FAIL() << "Start did not raise";
  } catch (const EMMTriggerError& e) {
    EXPECT_EQ(e.Message(), "TriggerStart:\n\rUnable to start device");
  }
  // The first load happens inside Start, so the failure is found before any worker event or
  // "start". Stop and close have already fired when the exception reaches the caller.
  EXPECT_EQ(log.Events(),
            (std::vector<std::string>{"open@ui", "error@ui", "stop@ui", "close@ui", "error@ui"}));
  EXPECT_FALSE(trigger.IsOpened());
  EXPECT_FALSE(sink.Opened());
  EXPECT_EQ(sink.Pushes(), 0);
}

TEST_F(TriggerTest, AFailingSinkEndsTheRunOnTheUIThreadAndIsReported) {
  TTestSource src(10 * kBuf);
  TTestSink sink;
  // Pushes count from 1, so two buffers arrive whole before the third fails.
  sink.failAtPush = 3;
  Wire(src, sink);
  trigger.Start();
  ASSERT_TRUE(PumpUntilClosed());
  EXPECT_EQ(log.OnUI(), (std::vector<std::string>{"open@ui", "start@ui", "stop@ui", "close@ui"}));
  const auto all = log.Events();
  EXPECT_EQ(std::count(all.begin(), all.end(), "error@worker"), 1);
  // The worker reports the error first; the stop follows on the UI thread.
  EXPECT_LT(std::find(all.begin(), all.end(), "error@worker") - all.begin(),
            std::find(all.begin(), all.end(), "stop@ui") - all.begin());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "sink write failed");
  EXPECT_EQ(sink.Data(), Pattern(2 * kBuf));
  EXPECT_FALSE(trigger.IsOpened());
  EXPECT_EQ(sink.closes, 1);
  EXPECT_EQ(src.closes, 1);

  // The trigger works again afterwards.
  sink.failAtPush = 0;
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return log.Count("stop") == 2; }));
  trigger.Close();
  // The sink keeps its data across runs, and the source is read from its beginning again: 2
  // buffers from the failed run plus all 10.
  EXPECT_EQ(sink.Data().size(), 2 * kBuf + 10 * kBuf);
}

TEST_F(TriggerTest, StopWhileABufferIsInFlightCompletesAfterItWasHandedOn) {
  TTestSource src(100 * kBuf);
  TTestSink sink;
  Wire(src, sink);
  int doneAtStop = -1;
  trigger.OnStop = [&](TObject*) {
    log.Add("stop");
    // Records how many pushes had finished when OnStop fired, to compare with the number begun.
    doneAtStop = sink.Done();
  };
  sink.Hold();
  trigger.Start();
  ASSERT_TRUE(sink.WaitInPush());
  // The worker is stuck in the sink here, so Stop can only ask for the end and return.
  trigger.Stop();
  EXPECT_EQ(log.Count("stop"), 0);  // waits for the buffer in flight
  EXPECT_TRUE(trigger.IsStarted());
  sink.Release();
  ASSERT_TRUE(PumpUntil([&] { return log.Count("stop") == 1; }));
  // Equal counts mean that no push was still open at OnStop and none was begun later.
  EXPECT_EQ(doneAtStop, sink.Pushes());
  EXPECT_EQ(sink.Data(), Pattern(sink.Data().size()));
  EXPECT_FALSE(trigger.IsStarted());
  EXPECT_TRUE(trigger.IsOpened());
  trigger.Close();
  EXPECT_EQ(log.Count("close"), 1);
}

TEST_F(TriggerTest, CloseWhileInFlightReturnsAtOnceAndCompletesFromTheMessage) {
  TTestSource src(100 * kBuf);
  TTestSink sink;
  Wire(src, sink);
  sink.Hold();
  trigger.Start();
  ASSERT_TRUE(sink.WaitInPush());
  trigger.Close();
  // Still open, because closing the sink now would pull it away from under the push in progress.
  EXPECT_TRUE(trigger.IsOpened());
  EXPECT_EQ(log.Count("stop"), 0);
  EXPECT_EQ(log.Count("close"), 0);
  trigger.Close();  // a second close while deferred changes nothing
  sink.Release();
  ASSERT_TRUE(PumpUntilClosed());
  EXPECT_EQ(log.OnUI(), (std::vector<std::string>{"open@ui", "start@ui", "stop@ui", "close@ui"}));
  EXPECT_FALSE(trigger.IsOpened());
  EXPECT_FALSE(sink.Opened());

  // Re-open works and runs a whole copy.
  TTestSource src2(2 * kBuf + 5);
  // Replaces only the trigger's input; the link to the sink stays as Wire made it.
  Link({&src2, &trigger});
  src2.SetWaveFormat(&kStereo16);
  const size_t before = sink.Data().size();
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return log.Count("stop") == 2; }));
  trigger.Close();
  // The sink still holds the first run's bytes, so only the growth is compared: 2 * 35280 + 5 =
  // 70565.
  EXPECT_EQ(sink.Data().size() - before, 2 * kBuf + 5u);
}

TEST_F(TriggerTest, CloseRunsEveryStepWhateverFailsAndAlwaysFiresOnClose) {
  TTestSource src(kBuf);
  TTestSink sink;
  // Both ends fail to close. The source's failure must not keep the sink from being closed, nor
  // OnClose from firing, and it is the one failure shown.
  src.throwOnClose = true;
  sink.throwOnClose = true;
  Wire(src, sink);
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return log.Count("stop") == 1; }));
  trigger.Close();
  EXPECT_EQ(log.OnUI(),
            (std::vector<std::string>{"open@ui", "start@ui", "stop@ui", "error@ui", "close@ui"}));
  EXPECT_EQ(src.closes, 1);
  EXPECT_EQ(sink.closes, 1);
  EXPECT_FALSE(trigger.IsOpened());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "source cannot close");  // the first failure, in chain order

  src.throwOnClose = sink.throwOnClose = false;
  // The failed close must leave no state behind that blocks opening again.
  trigger.Open();
  EXPECT_TRUE(trigger.IsOpened());
  trigger.Close();
  EXPECT_EQ(log.Count("close"), 2);
}

TEST_F(TriggerTest, AStretchThatCannotOpenLeavesTheTriggerClosed) {
  TTestSource src(kBuf);
  TTestSink sink;
  sink.throwOnOpen = true;
  Wire(src, sink);
  EXPECT_THROW(trigger.Open(), Exception);
  // The source may already be open when the sink refuses, so it has to be closed again. OnOpen
  // never fires, but OnClose does.
  EXPECT_EQ(log.OnUI(), (std::vector<std::string>{"error@ui", "close@ui"}));
  EXPECT_FALSE(trigger.IsOpened());
  EXPECT_FALSE(src.Opened());
  EXPECT_FALSE(trigger.Opened());
}

TEST_F(TriggerTest, PropertyRules) {
  TMMTrigger t;
  t.SetBufferSize(10);
  // Sizes below 32 are raised to 32.
  EXPECT_EQ(t.GetBufferSize(), 32);

  EXPECT_EQ(t.GetInterval(), 0);
  // Zero is kept only while the interval is still at its initial 0. Once it has been 5, setting 0
  // or a negative value gives 1.
  t.SetInterval(0);
  EXPECT_EQ(t.GetInterval(), 0);
  t.SetInterval(5);
  t.SetInterval(0);
  EXPECT_EQ(t.GetInterval(), 1);
  t.SetInterval(-3);
  EXPECT_EQ(t.GetInterval(), 1);

  int errors = 0;
  t.OnError = [&](TObject*) { ++errors; };
  try {
    // No format has been set yet, so Open both fires OnError and throws.
    t.Open();
    FAIL();
  } catch (const EMMTriggerError& e) {
    EXPECT_EQ(e.Message(), "TriggerOpen:\n\rInvalid wave format");
  }
  EXPECT_EQ(errors, 1);

  t.SetWaveFormat(&kStereo16);
  t.SetBufferSize(4096);
  t.Open();
  try {
    t.SetBufferSize(8192);
    FAIL();
  } catch (const EMMTriggerError& e) {
    EXPECT_EQ(e.Message(), LoadResString(SChangePropertyWhileOpen));
  }
  // A refused change must leave the old size in place.
  EXPECT_EQ(t.GetBufferSize(), 4096);
  t.SetBufferSize(4096);  // the same size is no change
  t.Close();
  t.SetBufferSize(8192);
  EXPECT_EQ(t.GetBufferSize(), 8192);
}

TEST_F(TriggerTest, ANewFormatClosesTheTrigger) {
  TTestSource src(kBuf);
  TTestSink sink;
  Wire(src, sink);
  trigger.Open();
  src.SetWaveFormat(&kStereo16);  // handed on again, even an equal format
  EXPECT_FALSE(trigger.IsOpened());
  EXPECT_EQ(log.OnUI(), (std::vector<std::string>{"open@ui", "close@ui"}));
}

TEST_F(TriggerTest, PauseHoldsTheWorkerBetweenBuffersAndRestartGoesOn) {
  const size_t n = 40 * kBuf + 3;
  TTestSource src(n);
  TTestSink sink;
  Wire(src, sink);
  trigger.SetBufferSize(kBuf);
  sink.Hold();
  trigger.Start();
  ASSERT_TRUE(sink.WaitInPush());
  // The worker is inside a push, so the pause can take effect only before the next buffer.
  trigger.Pause();
  EXPECT_TRUE(trigger.IsPaused());
  sink.Release();
  // The buffer in hand is finished, then nothing moves.
  ASSERT_TRUE(PumpUntil([&] { return sink.Done() >= 1; }));
  // Gives the worker time to reach the pause before the count is taken; the second wait then shows
  // that the count stands still.
  PumpUntil([] { return false; }, 50);
  const int held = sink.Pushes();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(sink.Pushes(), held);
  trigger.Restart();
  EXPECT_FALSE(trigger.IsPaused());
  ASSERT_TRUE(PumpUntil([&] { return log.Count("stop") == 1; }));
  trigger.Close();
  // Nothing may be lost or repeated across the pause, down to the 3 bytes of the last load.
  EXPECT_EQ(sink.Data(), Pattern(n));
  EXPECT_EQ(log.OnUI(), (std::vector<std::string>{"open@ui", "start@ui", "pause@ui", "restart@ui",
                                                  "stop@ui", "close@ui"}));
}

TEST_F(TriggerTest, StopOnAPausedTriggerEndsTheRun) {
  TTestSource src(40 * kBuf);
  TTestSink sink;
  Wire(src, sink);
  trigger.Start();
  trigger.Pause();
  // Stop has to wake a worker that may be waiting in the pause, otherwise the run would never end
  // and the wait below would time out.
  trigger.Stop();
  ASSERT_TRUE(PumpUntil([&] { return log.Count("stop") == 1; }));
  EXPECT_FALSE(trigger.IsStarted());
  EXPECT_FALSE(trigger.IsPaused());
  trigger.Close();
  EXPECT_EQ(log.Count("close"), 1);
  EXPECT_EQ(sink.Data(), Pattern(sink.Data().size()));
}

TEST_F(TriggerTest, AnUpstreamDriverStartsTheTriggersWorker) {
  class TDriver : public TMMCustomSoundComponent {
   public:
    // Exposes both links so that this bare component can sit in the middle of the chain; opening
    // and starting it must carry on to the trigger below.
    TDriver() { SetExposedLinks(true, true); }
  } driver;
  const size_t n = 3 * kBuf + 11;
  TTestSource src(n);
  TTestSink sink;
  Link({&src, &driver, &trigger, &sink});
  src.SetWaveFormat(&kStereo16);
  driver.Open();
  EXPECT_TRUE(trigger.IsOpened());
  driver.Start();
  EXPECT_TRUE(trigger.IsStarted());
  ASSERT_TRUE(PumpUntil([&] { return log.Count("stop") == 1; }));
  driver.Close();
  EXPECT_FALSE(trigger.IsOpened());
  EXPECT_EQ(sink.Data(), Pattern(n));
}

TEST_F(TriggerTest, FreeingARunningTriggerEndsItsRun) {
  TTestSource src(100 * kBuf);
  TTestSink sink;
  // Made on the heap without an owner, since Free destroys the object.
  auto* t = new TMMTrigger(nullptr);
  t->SetBufferSize(kBuf);
  TEventLog l;
  l.Attach(*t);
  Link({&src, t, &sink});
  src.SetWaveFormat(&kStereo16);
  sink.Hold();
  t->Start();
  ASSERT_TRUE(sink.WaitInPush());
  // The sink is released from another thread because this one is inside Free, which may have to
  // wait for the held push to finish.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink.Release();
  });
  t->Free();
  release.join();
  EXPECT_EQ(l.Count("stop"), 1);
  EXPECT_EQ(l.Count("close"), 1);
  EXPECT_FALSE(sink.Opened());
  // The source outlives the trigger, so its link must be cleared or it would point to a freed
  // object.
  EXPECT_EQ(src.GetOutput(), nullptr);
  TDispatcher::ProcessMessages();  // the run's message is gone with the trigger
}

TEST_F(TriggerTest, AHandlerMayFreeTheTriggerFromItsOwnEvent) {
  // Two ways to free: from OnStop, where OnClose then fires on the way out, or from OnClose,
  // reached through Close inside OnStop. Either way the trigger is destroyed while one of its own
  // handlers is running.
  for (bool inStop : {true, false}) {
    SCOPED_TRACE(inStop);
    TTestSource src(3 * kBuf + 7);
    TTestSink sink;
    auto* t = new TMMTrigger(nullptr);
    t->SetBufferSize(kBuf);
    int stops = 0, closes = 0;
    t->OnStop = [&, t, inStop](TObject*) {
      ++stops;
      if (inStop) {
        t->Free();
      } else {
        t->Close();
      }
    };
    t->OnClose = [&, t, inStop](TObject*) {
      ++closes;
      // When OnStop already called Free, this event comes from that same call, and a second Free
      // would destroy the object twice.
      if (!inStop) t->Free();
    };
    Link({&src, t, &sink});
    src.SetWaveFormat(&kStereo16);
    t->Start();
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    // Serves messages a little longer, so that one still addressed to the freed trigger would show
    // up here.
    PumpUntil([] { return false; }, 5);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(sink.Data(), Pattern(3 * kBuf + 7));
    EXPECT_EQ(src.GetOutput(), nullptr);
    EXPECT_FALSE(sink.Opened());
  }
}

// Stop, close, free and sink failures at random moments: every run ends with exactly one
// OnStop and one OnClose, and what reached the sink is an unbroken prefix of the source.
TEST_F(TriggerTest, RandomStopsClosesAndAbortsEachEndTheRunExactlyOnce) {
  // The fixed seed repeats the same choices in each execution; the thread timing still varies.
  std::mt19937 rng(12345);
  const int runs = 1000;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(run);
    // 0 stops, 1 closes, 2 frees, 3 lets the run finish and 4 makes the sink fail.
    const int action = static_cast<int>(rng() % 5);
    // Between 1 and 81920 bytes, so at most 20 buffers. The + 1 matters, because an empty source
    // makes Start throw.
    TTestSource src(static_cast<size_t>(rng() % (20 * 4096)) + 1);
    TTestSink sink;
    sink.delayMicros = static_cast<int>(rng() % 50);
    // The failing push is 1 to 6; a source with fewer buffers ends normally before reaching it.
    if (action == 4) sink.failAtPush = 1 + static_cast<int>(rng() % 6);
    auto* t = new TMMTrigger(nullptr);
    t->SetBufferSize(4096);
    TEventLog l;
    l.Attach(*t);
    t->OnStop = [&l, t](TObject*) {
      l.Add("stop");
      // Without this the run would end after a plain Stop with the trigger still open, and the
      // wait for "close" below would fail.
      t->Close();
    };
    std::vector<std::string> errors;
    Link({&src, t, &sink});
    src.SetWaveFormat(&kStereo16);
    try {
      t->Start();
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    // Up to 3 ms, so the run may be at any stage or already over when the action comes. A late
    // Stop or Close must then add no second event.
    const auto wait = std::chrono::microseconds(rng() % 3000);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) TDispatcher::ProcessMessages();
    switch (action) {
      case 0:
        t->Stop();
        break;
      case 1:
        t->Close();
        break;
      case 2:
        t->Free();
        // Keeps the cleanup at the end of the loop from freeing it again.
        t = nullptr;
        break;
      default:  // let it run out or fail
        break;
    }
    EXPECT_TRUE(PumpUntil([&] { return l.Count("close") == 1; }, 10000));
    // One more short pump, so that a duplicate stop or close would be counted.
    PumpUntil([] { return false; }, 1);
    EXPECT_EQ(l.Count("stop"), 1);
    EXPECT_EQ(l.Count("close"), 1);
    for (const auto& e : l.Events()) {
      if (e.rfind("stop", 0) == 0 || e.rfind("close", 0) == 0) {
        EXPECT_EQ(e.substr(e.find('@')), "@ui");
      }
    }
    const auto data = sink.Data();
    // The length depends on when the run was cut, so the data is compared with a pattern of the
    // same length: no gap, repeat or reordering.
    EXPECT_EQ(data, Pattern(data.size()));
    EXPECT_FALSE(sink.Opened());
    if (t) t->Free();
    // Stops at the first failing run, so its trace is not buried under hundreds of others.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace

TEST(TriggerDeathTest, APublicOperationCalledFromAWorkerAbortsNamingIt) {
  if (!kUIThreadChecks) GTEST_SKIP() << "UI-thread checks are off in this build";
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // plain fork, which matters when threads are in use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TMMTrigger trigger;
  // The call must come from a second thread, as Start is allowed on this one. The pattern is
  // matched against the child's error output, so the abort has to name the method.
  EXPECT_DEATH(std::thread([&] { trigger.Start(); }).join(), "TMMTrigger::Start");
}
