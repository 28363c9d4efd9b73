/*
 * Checks how chain elements link, hand formats on, round buffer sizes, pass buffers and run their
 * open, close, start and stop steps. Passive TSpy elements write each step to a global log,
 * together with the opened flags of the watched drivers, so one comparison of strings proves both
 * the order of the walk and when a driver changes its own state. TDriver objects log nothing and
 * show up only through those flags. The last tests run calls from worker threads and need WaitFor
 * on the UI thread to serve them.
 */
#include "ripper/audio/dspobj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "platform/rtl/sysutils.h"
#include "tests/ripper/audio/chain_elements.h"
#include "tests/support/pump.h"

namespace {

std::vector<std::string> gLog;
std::vector<const TMMDSPComponent*> gWatched;  // drivers whose opened flag each step records

// One digit per watched driver, in the order of gWatched and not of the chain: with {&d2, &d},
// "01" means that D2 is closed and D open. With nothing watched it is empty, and the log entries
// end in a blank.
std::string Flags() {
  std::string s;
  for (const TMMDSPComponent* d : gWatched) s += d->Opened() ? "1" : "0";
  return s;
}

// A passive element whose exposed links are chosen per object; it logs its steps.
class TSpy : public TMMDSPComponent {
 public:
  TSpy(std::string name, bool in = true, bool out = true, TComponent* owner = nullptr)
      : TMMDSPComponent(owner) {
    SetName(std::move(name));
    SetExposedLinks(in, out);
  }

  void Open() override {
    // Throws before logging and before the inherited call, so a failed element leaves no log entry
    // and stays closed.
    if (throwOnOpen) throw Exception(Name() + " cannot open");
    // Logged before the inherited call, so the entry shows the flags as they were when the step
    // began.
    gLog.push_back("open " + Name() + " " + Flags());
    TMMDSPComponent::Open();
  }
  void Close() override {
    gLog.push_back("close " + Name() + " " + Flags());
    TMMDSPComponent::Close();
  }
  void Start() override {
    gLog.push_back("start " + Name() + " " + Flags());
    TMMDSPComponent::Start();
  }
  void Stop() override {
    ++stops;
    gLog.push_back("stop " + Name() + " " + Flags());
    TMMDSPComponent::Stop();
  }

  // Counts calls, including those on an element that was not started, so tests compare it with an
  // earlier value.
  int stops = 0;
  bool throwOnOpen = false;
};

// Keeps a format of its own whatever arrives from upstream, like a converter.
class TFixedFormat : public TSpy {
 public:
  TFixedFormat(std::string name, WAVEFORMATEX own) : TSpy(std::move(name)) { SetWaveFormat(&own); }
  // Ignores its argument and sends its own format on instead. Since this also holds for the null
  // that arrives on unlinking, the elements behind it keep their format.
  void SetFormatFromInput(const WAVEFORMATEX*) override {
    if (GetOutput()) GetOutput()->SetFormatFromInput(GetWaveFormat());
  }
};

class TDriver : public TMMCustomSoundComponent {
 public:
  explicit TDriver(std::string name) : TMMCustomSoundComponent(nullptr) {
    SetName(std::move(name));
    SetExposedLinks(true, true);
  }
};

// The block sizes matter below: 4 bytes here and 1 byte for the mono format.
const WAVEFORMATEX kStereo16 = MakePCMFormat(16, 2, 44100);
const WAVEFORMATEX kMono8 = MakePCMFormat(8, 1, 22050);

void Chain(std::initializer_list<TMMDSPComponent*> elements) {
  TMMDSPComponent* prev = nullptr;
  for (TMMDSPComponent* e : elements) {
    if (prev) prev->SetOutput(e);
    prev = e;
  }
}

class DspTest : public testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    // The pointers refer to objects local to the previous test. Linking stops an element, which
    // logs the flags, so a stale entry would be followed as soon as a new chain is built.
    gWatched.clear();
  }
};

}  // namespace

// ---- links ----------------------------------------------------------------------------

TEST_F(DspTest, RefusedLinksChangeNothing) {
  // A refused link raises nothing, so the getters are the only evidence. After each attempt both
  // the asking side and, where it matters, the partner must be unchanged.
  TSpy a("A"), b("B"), c("C"), reader("reader", false, true), encoder("encoder", true, false);
  Chain({&a, &b, &c});

  a.SetInput(&a);  // self
  EXPECT_EQ(a.GetInput(), nullptr);
  a.SetInput(&c);  // would close a loop
  EXPECT_EQ(a.GetInput(), nullptr);
  EXPECT_EQ(c.GetOutput(), nullptr);
  c.SetOutput(&a);  // the same loop from the other side
  EXPECT_EQ(c.GetOutput(), nullptr);
  c.SetOutput(&reader);  // a reader has no Input
  EXPECT_EQ(c.GetOutput(), nullptr);
  EXPECT_EQ(reader.GetInput(), nullptr);
  a.SetInput(&encoder);  // an encoder has no Output
  EXPECT_EQ(a.GetInput(), nullptr);
  EXPECT_EQ(a.GetOutput(), &b);
  EXPECT_EQ(b.GetOutput(), &c);
}

TEST_F(DspTest, AcceptFlagsAllowALinkTheClassDoesNotExpose) {
  TSpy recorder("recorder", false, true), inner("inner");
  inner.SetOutput(&recorder);
  EXPECT_EQ(inner.GetOutput(), nullptr);
  // Lets others take the recorder as their Output although its Input is not exposed. The link is
  // then complete on both sides.
  recorder.SetAcceptAsOutput(true);
  inner.SetOutput(&recorder);
  EXPECT_EQ(inner.GetOutput(), &recorder);
  EXPECT_EQ(recorder.GetInput(), &inner);

  TSpy sink("sink", true, false), next("next");
  next.SetInput(&sink);
  EXPECT_EQ(next.GetInput(), nullptr);
  sink.SetAcceptAsInput(true);
  next.SetInput(&sink);
  EXPECT_EQ(next.GetInput(), &sink);
}

// An accepted link lies on a side that the class does not expose, so destruction has to clear it
// there too. One half goes through Free, the other through delete.
TEST_F(DspTest, FreeingAnElementLinkedThroughAnAcceptedLinkLeavesNoPartnerPointingAtIt) {
  TSpy inner("inner");
  auto* recorder = new TSpy("recorder", false, true);
  recorder->SetAcceptAsOutput(true);
  inner.SetOutput(recorder);
  ASSERT_EQ(inner.GetOutput(), recorder);
  recorder->Free();
  EXPECT_EQ(inner.GetOutput(), nullptr);

  TSpy next("next");
  auto* sink = new TSpy("sink", true, false);
  sink->SetAcceptAsInput(true);
  next.SetInput(sink);
  ASSERT_EQ(next.GetInput(), sink);
  delete sink;
  EXPECT_EQ(next.GetInput(), nullptr);
}

TEST_F(DspTest, LinkNamesNameThePartnersLinkAndAreCutToTwentyCharacters) {
  TSpy a("A"), b("B");
  // Each side stores the name of the link at its partner's end, so the Output of A reads "Input".
  a.SetOutput(&b);
  EXPECT_EQ(a.OutputLinkName(), "Input");
  EXPECT_EQ(b.InputLinkName(), "Output");
  a.SetOutputLink(&b, std::string(25, 'x'));
  EXPECT_EQ(a.OutputLinkName(), std::string(20, 'x'));
  // Unlinking drops the partner's link only when its name designates the link.
  b.SetInputLink(&a, "Bogus");
  a.SetOutput(nullptr);
  // The link is now one-sided: A has let go while B still refers to it. The pair C and D, with the
  // default names, shows both ends being dropped.
  EXPECT_EQ(b.GetInput(), &a);
  TSpy c("C"), d("D");
  c.SetOutput(&d);
  c.SetOutput(nullptr);
  EXPECT_EQ(d.GetInput(), nullptr);
}

TEST_F(DspTest, LinkingAnInputStealsItFromItsOldOutput) {
  TSpy a("A"), b("B"), c("C");
  a.SetWaveFormat(&kStereo16);
  a.SetOutput(&b);
  ASSERT_NE(b.GetWaveFormat(), nullptr);
  c.SetInput(&a);
  EXPECT_EQ(b.GetInput(), nullptr);
  EXPECT_EQ(b.InputLinkName(), "");
  // Differs from SetInput(nullptr), which takes the format away: an element robbed of its source
  // loses the link and its name but not the format.
  EXPECT_NE(b.GetWaveFormat(), nullptr);  // B keeps its format
  EXPECT_EQ(a.GetOutput(), &c);
  EXPECT_EQ(c.GetInput(), &a);
  ASSERT_NE(c.GetWaveFormat(), nullptr);
  EXPECT_NE(c.GetWaveFormat(), a.GetWaveFormat());  // a copy of its own
  EXPECT_TRUE(WaveFormatsEqual(c.GetWaveFormat(), &kStereo16));
}

TEST_F(DspTest, LinkingAnOutputStealsItFromItsOldInput) {
  TSpy a("A"), b("B"), c("C");
  a.SetOutput(&b);
  c.SetOutput(&b);
  EXPECT_EQ(a.GetOutput(), nullptr);
  EXPECT_EQ(b.GetInput(), &c);
}

// ---- formats --------------------------------------------------------------------------

TEST_F(DspTest, FormatTravelsDownAndUnlinkingTakesItAway) {
  TSpy a("A"), b("B"), c("C"), d("D");
  Chain({&a, &b, &c, &d});
  a.SetWaveFormat(&kStereo16);
  for (TSpy* e : {&b, &c, &d}) EXPECT_TRUE(WaveFormatsEqual(e->GetWaveFormat(), &kStereo16));
  // The loss starts at the element that was unlinked and runs down to the end of the chain; A,
  // upstream of the cut, keeps its format.
  b.SetInput(nullptr);
  for (TSpy* e : {&b, &c, &d}) EXPECT_EQ(e->GetWaveFormat(), nullptr) << e->Name();
  EXPECT_NE(a.GetWaveFormat(), nullptr);
}

TEST_F(DspTest, AnElementThatKeepsItsOwnFormatStopsTheHandOn) {
  TSpy a("A"), d("D");
  TFixedFormat conv("conv", kMono8);
  Chain({&a, &conv, &d});
  a.SetWaveFormat(&kStereo16);
  EXPECT_TRUE(WaveFormatsEqual(conv.GetWaveFormat(), &kMono8));
  EXPECT_TRUE(WaveFormatsEqual(d.GetWaveFormat(), &kMono8));
  // Unlinking reaches D only through the converter, which answers with its own format again.
  conv.SetInput(nullptr);
  EXPECT_TRUE(WaveFormatsEqual(d.GetWaveFormat(), &kMono8));
}

TEST_F(DspTest, FormatSetWhileLoadingIsHandedOnWhenLoaded) {
  // Owns both elements, which is why they are made with new and not deleted here.
  TComponent form;
  auto* a = new TSpy("A", true, true, &form);
  auto* b = new TSpy("B", true, true, &form);
  form.BeginLoading();
  a->SetOutput(b);
  a->SetWaveFormat(&kStereo16);
  EXPECT_EQ(b->GetWaveFormat(), nullptr);
  form.EndLoading();
  EXPECT_TRUE(WaveFormatsEqual(b->GetWaveFormat(), &kStereo16));
}

// ---- buffer size and stop-first -------------------------------------------------------

TEST_F(DspTest, OpenRoundsTheBufferSizeDownToWholeBlocks) {
  // 35281 is 8820 blocks of 4 and one byte over, so it opens as 35280. A size of 3 would round
  // down to nothing and is raised to one block, 4. Without a format, or with a block size of 0,
  // the size stays as it was set.
  struct Case {
    int32_t size;
    const WAVEFORMATEX* format;
    WORD blockAlign;
    int32_t open;
  } cases[] = {
      {35280, &kStereo16, 4, 35280}, {35281, &kStereo16, 4, 35280}, {3, &kStereo16, 4, 4},
      {2048, nullptr, 0, 2048},      {35281, &kStereo16, 0, 35281},  // block 0: like no format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.blockAlign);
    TSpy e("E");
    if (c.format) {
      WAVEFORMATEX f = *c.format;
      f.nBlockAlign = c.blockAlign;
      e.SetWaveFormat(&f);
    }
    e.SetBufferSize(c.size);
    EXPECT_EQ(e.GetBufferSize(), c.size);
    e.Open();
    EXPECT_EQ(e.GetBufferSize(), c.open);
    e.Close();
    // The rounded size applies only while the element is open; closing brings back the value that
    // was set.
    EXPECT_EQ(e.GetBufferSize(), c.size);
  }
}

TEST_F(DspTest, AStartedElementIsStoppedBeforeAChange) {
  struct Change {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(TSpy& e, TSpy& other);
  } changes[] = {
      {"link", [](TSpy& e, TSpy& o) { e.SetOutput(&o); }},
      {"format", [](TSpy& e, TSpy&) { e.SetWaveFormat(&kMono8); }},
      {"buffer size", [](TSpy& e, TSpy&) { e.SetBufferSize(4096); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    TSpy e("E"), other("O");
    e.Open();
    e.Start();
    ASSERT_TRUE(e.Started());
    const int before = e.stops;
    c.apply(e, other);
    // More than before and not exactly one more, since a change may call Stop several times.
    EXPECT_GT(e.stops, before);
    EXPECT_FALSE(e.Started());
  }
}

TEST_F(DspTest, StartNeedsOpen) {
  TSpy e("E");
  e.Start();
  EXPECT_FALSE(e.Started());
  e.Open();
  e.Start();
  EXPECT_TRUE(e.Started());
}

// ---- destruction ----------------------------------------------------------------------

TEST_F(DspTest, FreeingALinkedElementUnlinksBothPartners) {
  TSpy a("A"), c("C");
  auto* b = new TSpy("B");
  Chain({&a, b, &c});
  a.SetWaveFormat(&kStereo16);
  // The count covers all living elements, so only the difference means anything.
  const int before = DSPElementCount();
  b->Free();
  EXPECT_EQ(DSPElementCount(), before - 1);
  EXPECT_EQ(a.GetOutput(), nullptr);
  EXPECT_EQ(c.GetInput(), nullptr);
  // Freeing the middle element takes the format from the one behind it, as an explicit unlink
  // does.
  EXPECT_EQ(c.GetWaveFormat(), nullptr);
}

TEST_F(DspTest, AnElementOwnedByAFormIsUnlinkedWhenTheFormIsFreed) {
  auto* form = new TComponent;
  auto* a = new TSpy("A", true, true, form);
  TSpy outside("outside");
  // Links an owned element to one outside the form, which survives and must not keep a pointer to
  // it.
  a->SetOutput(&outside);
  form->Free();
  EXPECT_EQ(outside.GetInput(), nullptr);
}

// ---- buffer operations ----------------------------------------------------------------

TEST_F(DspTest, PushFiresEachEventThenGoesDownstreamAndPullGoesUpstream) {
  TSpy a("A"), b("B"), c("C");
  Chain({&a, &b, &c});
  std::vector<std::string> seen;
  for (TSpy* e : {&a, &b, &c}) {
    // Captures e by value because the loop variable is gone by the time the event fires.
    e->OnBufferReady = [&seen, e](TObject*, PMMWaveHdr) { seen.push_back("ready " + e->Name()); };
    e->OnBufferLoad = [&seen, e](TObject*, PMMWaveHdr h, bool& more) {
      seen.push_back("load " + e->Name());
      // Only the head has no Input. What it writes to the record and to more is seen by the caller
      // at the far end, since the same two objects travel the whole way up.
      if (!e->GetInput()) {  // the head fills the record
        h->dwBytesRecorded = 4;
        more = false;
      }
    };
  }
  TMMWaveHdrPtr hdr = AllocWaveHdr(16);
  a.BufferReady(hdr.get());
  bool more = true;
  c.BufferLoad(hdr.get(), more);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready A", "ready B", "ready C", "load C", "load B",
                                            "load A"}));
  EXPECT_EQ(hdr->dwBytesRecorded, 4u);
  EXPECT_FALSE(more);
}

TEST_F(DspTest, ChainBufferIsOneZeroFilledBlockWithTheDataBehindTheHeader) {
  TMMWaveHdrPtr hdr = AllocWaveHdr(35280);
  // The data address follows directly from the header's, so freeing the header frees the samples
  // too and lpData must not be released by itself.
  EXPECT_EQ(hdr->lpData, reinterpret_cast<char*>(hdr.get()) + sizeof(TMMWaveHdr));
  EXPECT_EQ(hdr->dwBufferLength, 35280u);
  EXPECT_EQ(hdr->dwBytesRecorded, 0u);
  EXPECT_EQ(hdr->LoopMark, 0);
  EXPECT_EQ(std::count(hdr->lpData, hdr->lpData + 35280, 0), 35280);
  TMMWaveHdrPtr other = AllocWaveHdr(4);
  hdr->LoopRec = 1;
  hdr->LoopCount = 3;
  hdr->LoopsLeft = 2;
  hdr->LoopMark = -1;
  CopyLoopWords(*hdr, *other);
  EXPECT_EQ(other->LoopRec, 1u);
  EXPECT_EQ(other->LoopCount, 3u);
  EXPECT_EQ(other->LoopsLeft, 2u);
  EXPECT_EQ(other->LoopMark, -1);
}

// ---- driving elements -----------------------------------------------------------------

TEST_F(DspTest, StepsOverTwoStretchesRunInChainOrder) {
  TSpy p0("P0"), p1("P1"), p2("P2"), p3("P3"), p4("P4");
  TDriver d("D"), d2("D2");
  Chain({&p0, &p1, &d, &p2, &p3, &d2, &p4});
  gLog.clear();  // linking stops each element
  gWatched = {&d2, &d};
  d.Open();
  EXPECT_EQ(gLog, (std::vector<std::string>{"open P0 00", "open P1 00", "open P2 00", "open P3 00",
                                            "open P4 00"}));
  EXPECT_TRUE(d2.Opened());
  EXPECT_TRUE(d.Opened());
  gLog.clear();
  d.Close();
  EXPECT_EQ(gLog, (std::vector<std::string>{"close P4 11", "close P0 01", "close P1 01",
                                            "close P2 01", "close P3 01"}));
  EXPECT_FALSE(d2.Opened());
  EXPECT_FALSE(d.Opened());
}

TEST_F(DspTest, StopRunsTheNextDriverFirstAndStartFollowsOpenOrder) {
  TSpy p0("P0"), p1("P1"), p2("P2");
  TDriver d("D"), d2("D2");
  Chain({&p0, &d, &p1, &d2, &p2});
  d.Open();
  gLog.clear();
  gWatched = {&d2, &d};
  d.Start();
  EXPECT_EQ(gLog, (std::vector<std::string>{"start P0 11", "start P1 11", "start P2 11"}));
  EXPECT_TRUE(d.Started());
  EXPECT_TRUE(d2.Started());
  gLog.clear();
  d.Stop();
  // The watched flags are Opened and not Started, so they stay 11 throughout; only the order
  // differs from starting, with P2 behind D2 stopped first.
  EXPECT_EQ(gLog, (std::vector<std::string>{"stop P2 11", "stop P0 11", "stop P1 11"}));
  EXPECT_FALSE(d2.Started());
  EXPECT_FALSE(d.Started());
}

TEST_F(DspTest, ADriverWithoutLinksOnlyChangesItsOwnFlags) {
  TDriver d("D");
  d.Open();
  d.Start();
  EXPECT_TRUE(d.Started());
  d.Pause();
  d.Restart();
  d.Reset();
  d.Stop();
  d.Close();
  EXPECT_FALSE(d.Opened());
  EXPECT_TRUE(gLog.empty());
}

// P lies between two drivers and belongs to the upstream one, so opening D2 reaches only Q.
// Without a driver upstream, as P0 in the tests above, the elements in front are opened as well.
TEST_F(DspTest, ADriverUpstreamBoundsTheStretch) {
  TDriver d1("D1"), d2("D2");
  TSpy p("P"), q("Q");
  Chain({&d1, &p, &d2, &q});
  gLog.clear();
  d2.Open();
  EXPECT_EQ(gLog, (std::vector<std::string>{"open Q "}));
  EXPECT_FALSE(p.Opened());
  EXPECT_FALSE(d1.Opened());
}

TEST_F(DspTest, OpenHandsTheDriversUnroundedBufferSizeDown) {
  TDriver d("D");
  TSpy p("P");
  TFixedFormat one("one", kMono8);
  Chain({&d, &p, &one});
  d.SetWaveFormat(&kStereo16);  // P gets the 4-byte format; "one" keeps its 1-byte one
  d.SetBufferSize(35281);
  d.Open();
  // Each element rounds 35281 by its own block size: 35280 with 4-byte blocks, 35281 with 1-byte
  // blocks. Handing down the driver's rounded size would leave "one" at 35280.
  EXPECT_EQ(p.GetBufferSize(), 35280);
  EXPECT_EQ(one.GetBufferSize(), 35281);
  EXPECT_EQ(d.GetBufferSize(), 35280);
  d.Close();
  EXPECT_EQ(p.GetBufferSize(), 35281);  // the hand-down stays as BufferSize
}

TEST_F(DspTest, AFailingStepEndsTheWalkAndReachesTheCaller) {
  TSpy a("A"), b("B"), c("C"), e("E");
  TDriver d("D");
  Chain({&a, &b, &c, &d, &e});
  c.throwOnOpen = true;
  // The walk goes A, B, C and breaks at C. There is no rollback: A and B stay open, while E and
  // the driver are never reached.
  EXPECT_THROW(d.Open(), Exception);
  EXPECT_TRUE(a.Opened());
  EXPECT_TRUE(b.Opened());
  EXPECT_FALSE(c.Opened());
  EXPECT_FALSE(e.Opened());
  EXPECT_FALSE(d.Opened());
}

// ---- synchronised calls ---------------------------------------------------------------

using chaintest::TChainWorker;

TEST_F(DspTest, CallSynchronizedFromAChainThreadRunsOnTheUIThreadAndRethrows) {
  TSpy owner("owner");
  TChainWorker worker(&owner);
  std::atomic<bool> onUi{false};
  std::atomic<bool> isChain{false};
  std::string caught;
  worker.body = [&] {
    isChain = IsChainThread();
    CallSynchronized([&] { onUi = TDispatcher::IsUIThread(); });
    try {
      // Thrown on the UI thread but caught on the worker, with the text, line break included,
      // intact.
      CallSynchronized([] { throw Exception("WaveFile:\n\rdisk full"); });
    } catch (const Exception& e) {
      caught = e.Message();
    }
  };
  worker.Start();
  // Must serve the queue while waiting: the worker blocks until the UI thread has run its call, so
  // a plain join would leave both waiting for each other. Once it returns, caught can be read
  // without a lock.
  worker.WaitFor();  // serves the worker's synchronised calls
  EXPECT_TRUE(isChain);
  EXPECT_TRUE(onUi);
  EXPECT_EQ(caught, "WaveFile:\n\rdisk full");
}

TEST_F(DspTest, CallSynchronizedElsewhereRunsInPlace) {
  std::thread::id ran;
  std::thread plain([&] { CallSynchronized([&] { ran = std::this_thread::get_id(); }); });
  // Read before join, because a joined std::thread reports an empty id. The join may block here
  // since a thread that is not a chain thread runs the call itself and needs nothing from the UI
  // thread.
  const std::thread::id plainId = plain.get_id();
  plain.join();
  EXPECT_EQ(ran, plainId);
  EXPECT_FALSE(IsChainThread());
  CallSynchronized([&] { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST_F(DspTest, ManyChainThreadsSynchronisingAtOnceAllFinish) {
  TSpy owner("owner");
  std::atomic<int> calls{0};
  std::vector<std::unique_ptr<TChainWorker>> workers;
  for (int i = 0; i < 8; ++i) {
    auto w = std::make_unique<TChainWorker>(&owner);
    w->body = [&] {
      for (int k = 0; k < 50; ++k) CallSynchronized([&] { ++calls; });
    };
    workers.push_back(std::move(w));
  }
  for (auto& w : workers) w->Start();
  // While this waits for one worker the others may still be queueing calls. The total of 8 * 50 =
  // 400 shows that none was dropped or run twice.
  for (auto& w : workers) w->WaitFor();
  EXPECT_EQ(calls, 400);
}
