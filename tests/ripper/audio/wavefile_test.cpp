/*
 * Runs the wave file element both ways: with an input it is a sink that writes the buffers passing
 * through, without one it is a source that fills buffers from its file. The sink tests share a
 * fixture that links source, element and tail, pushes patterned buffers and counts the open and
 * close events. They then compare the file on disk with what was pushed, also when the disk fills
 * up or the file cannot be finished. The source tests make their own element and call BufferLoad
 * directly. In both roles the order is name the wave, Open, Start, move buffers, Close.
 */
#include "ripper/audio/wavefile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mm/mmio.h"
#include "platform/rtl/dispatcher.h"
#include "tests/ripper/audio/chain_elements.h"
#include "tests/ripper/audio/wavfixture.h"

using namespace wavtest;

namespace {

const WAVEFORMATEX kCd = MakePCMFormat(16, 2, 44100);
// At 176400 bytes a second this is 0.2 s, or 8820 samples of 4 bytes.
constexpr int32_t kBuffer = 35280;

// The head of a sink's chain: a fixed format, and counting data when pulled.
class TSource : public TMMDSPComponent {
 public:
  // Without a format the element after this one gets none either, which is the case of a sink that
  // cannot open.
  explicit TSource(const WAVEFORMATEX* f) {
    SetExposedLinks(true, true);
    if (f) SetWaveFormat(f);
  }
  void BufferLoad(PMMWaveHdr h, bool& more) override {
    // The seed goes up with each buffer, so a buffer written twice, left out or out of order
    // changes the result.
    const std::string d = Pattern(h->dwBufferLength, seed++);
    std::memcpy(h->lpData, d.data(), d.size());
    h->dwBytesRecorded = h->dwBufferLength;
    more = true;
  }
  unsigned seed = 0;
};

// The tail: counts the buffers that reach it and the formats handed to it.
class TTail : public TMMDSPComponent {
 public:
  TTail() { SetExposedLinks(true, true); }
  void BufferReady(PMMWaveHdr h) override {
    ++buffers;
    bytes += h->dwBytesRecorded;
    // The base class still gets the buffer after it is counted, so the tail behaves like an
    // ordinary element.
    TMMDSPComponent::BufferReady(h);
  }
  void SetFormatFromInput(const WAVEFORMATEX* f) override {
    ++formats;
    TMMDSPComponent::SetFormatFromInput(f);
  }
  int buffers = 0;
  int formats = 0;
  uint64_t bytes = 0;
};

// Restores the real free-space query when a test ends.
struct TFreeSpaceSeam {
  // The replacement holds for the whole process, so it is tied to a local object: a test that
  // leaves early through an ASSERT puts the real query back too.
  explicit TFreeSpaceSeam(TDiskFreeSpaceFunc f) { SetDiskFreeSpaceFunc(std::move(f)); }
  ~TFreeSpaceSeam() { SetDiskFreeSpaceFunc(nullptr); }
};

class WaveFileTest : public testing::Test {
 protected:
  // src -> wf -> tail, the wave named in the temporary folder.
  void MakeSink(const WAVEFORMATEX* f = &kCd, const std::string& name = "out.wav") {
    src = std::make_unique<TSource>(f);
    wf = std::make_unique<TMMWaveFile>();
    tail = std::make_unique<TTail>();
    // The links are made before the file is named, so the sink already has its input's format by
    // then.
    wf->SetInput(src.get());
    wf->SetOutput(tail.get());
    wf->Wave()->SetFileMustExist(false);
    if (!name.empty()) wf->Wave()->SetFileName(dir / name);
    wf->OnOpen = [this](TObject*) { ++opens; };
    wf->OnClose = [this](TObject*) {
      ++closes;
      // Notes the thread on which the close was reported, for the test that closes from a worker.
      closedOnUi = TDispatcher::IsUIThread();
    };
  }

  // Pushes Count buffers of counting data; returns what was pushed.
  std::string Push(int Count, int32_t Size = kBuffer) {
    std::string all;
    auto hdr = AllocWaveHdr(Size);
    for (int i = 0; i < Count; ++i) {
      // One header serves all the buffers and is refilled each time, which requires the sink to be
      // done with it when BufferReady returns. The seed runs on between calls, so later pushes
      // carry other data.
      const std::string d = Pattern(static_cast<size_t>(Size), static_cast<unsigned>(pushed++));
      std::memcpy(hdr->lpData, d.data(), d.size());
      hdr->dwBytesRecorded = static_cast<DWORD>(Size);
      wf->BufferReady(hdr.get());
      all += d;
    }
    // This is what was pushed, not what was written: after an early close the file holds just the
    // beginning of it.
    return all;
  }

  void TearDown() override {
    if (wf) {
      // Free ends the element itself, so the pointer is released and not deleted a second time. It
      // goes while the source and tail it is linked to still exist.
      wf->Free();
      wf.release();
    }
  }

  TTempDir dir;
  std::unique_ptr<TSource> src;
  std::unique_ptr<TMMWaveFile> wf;
  std::unique_ptr<TTail> tail;
  int opens = 0;
  int closes = 0;
  bool closedOnUi = false;
  int pushed = 0;
};

}  // namespace

// ---- sink -----------------------------------------------------------------------------

TEST_F(WaveFileTest, SinkWritesEveryPushedBufferAndFinishesTheFile) {
  MakeSink();
  wf->Open();
  EXPECT_TRUE(wf->WaveOpened());
  EXPECT_EQ(opens, 1);
  // The file is created by Open, before a first buffer arrives.
  EXPECT_TRUE(std::filesystem::exists(dir / "out.wav"));
  wf->Start();
  const std::string data = Push(10);
  EXPECT_EQ(tail->buffers, 10);
  EXPECT_EQ(wf->Wave()->DataSize(), 10 * kBuffer / 4);
  wf->Stop();
  wf->Close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(wf->WaveOpened());
  EXPECT_EQ(Soxi("-s", dir / "out.wav"), std::to_string(10 * kBuffer / 4));
  EXPECT_EQ(SoxRaw(dir / "out.wav"), data);
  const std::string f = ReadFile(dir / "out.wav");
  // 46 header bytes and an even number of data bytes, so the fact chunk follows without a pad
  // byte.
  EXPECT_EQ(f.substr(46 + data.size(), 4), "fact");
  // Closing again does nothing more.
  wf->Close();
  EXPECT_EQ(closes, 1);
}

TEST_F(WaveFileTest, SinkWritesWhatItPulls) {
  MakeSink();
  wf->Open();
  wf->Start();
  auto hdr = AllocWaveHdr(4000);
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    bool more = false;
    // Pulling on the sink fetches a buffer from its input, writes it and hands it back, so the
    // header shows what should be in the file.
    wf->BufferLoad(hdr.get(), more);
    EXPECT_TRUE(more);
    expected.append(hdr->lpData, hdr->dwBytesRecorded);
  }
  wf->Close();
  EXPECT_EQ(SoxRaw(dir / "out.wav"), expected);
}

TEST_F(WaveFileTest, SinkWithoutNameOrFormatStaysClosedAndPassesBuffersOn) {
  struct Case {
    const char* what;
    const WAVEFORMATEX* format;
    const char* name;
  } cases[] = {{"no file name", &kCd, ""}, {"no input format", nullptr, "out.wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSink(c.format, c.name);
    wf->Open();
    EXPECT_FALSE(wf->WaveOpened());
    wf->Start();
    Push(3);
    EXPECT_EQ(tail->buffers, 3);
    wf->Close();
    // Neither counter can be negative, so a sum of 0 means that both events stayed away.
    EXPECT_EQ(opens + closes, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    // The next round builds a new chain, so this element is freed before its source and tail are
    // replaced.
    wf->Free();
    wf.release();
  }
}

TEST_F(WaveFileTest, EmptyRunLeavesAValidFileWithFourZeroBytes) {
  MakeSink();
  wf->Open();
  wf->Start();
  wf->Stop();
  wf->Close();
  const std::string f = ReadFile(dir / "out.wav");
  // 46 bytes of header, one zero block of 4 and a fact chunk of 12. The last 4 bytes of that
  // chunk, at offset 58, hold the sample count of 1.
  ASSERT_EQ(f.size(), 46u + 4u + 12u);
  EXPECT_EQ(GetLE32(f, 42), 4u);
  EXPECT_EQ(f.substr(46, 4), std::string(4, '\0'));
  EXPECT_EQ(f.substr(50, 4), "fact");
  EXPECT_EQ(GetLE32(f, 58), 1u);
  EXPECT_EQ(Soxi("-s", dir / "out.wav"), "1");
}

TEST_F(WaveFileTest, EachOpenCreatesTheFileAnew) {
  MakeSink();
  for (int run = 0; run < 2; ++run) {
    wf->Open();
    wf->Start();
    Push(run + 1);
    wf->Close();
  }
  // The first run wrote one buffer and the second two. The result is 2 * 35280 / 4 = 17640
  // samples, since the second Open started the file over.
  EXPECT_EQ(Soxi("-s", dir / "out.wav"), std::to_string(2 * kBuffer / 4));
}

TEST_F(WaveFileTest, DisabledSinkWritesNothing) {
  MakeSink();
  // A disabled sink still creates and finishes its file and passes buffers on; it just leaves
  // their data out.
  wf->SetEnabled(false);
  wf->Open();
  wf->Start();
  Push(2);
  EXPECT_EQ(tail->buffers, 2);
  wf->Close();
  EXPECT_EQ(Soxi("-s", dir / "out.wav"), "1");  // only the four zero bytes
}

TEST_F(WaveFileTest, LowSpaceClosesAtThatBufferAndPassesItOn) {
  MakeSink();
  int queries = 0;
  TFreeSpaceSeam seam([&](const std::string& folder, uint64_t& free) {
    EXPECT_EQ(folder, dir.Path());
    ++queries;
    // The amount is exactly enough for one buffer, so the sink has to ask again for the next. The
    // third answer is one byte short: the third buffer is not written, and the file keeps two.
    free = 32768 + kBuffer + TMMCustomWaveFile::ReserveBytes - (queries == 3 ? 1 : 0);
    return true;
  });
  wf->Open();
  wf->Start();
  const std::string data = Push(5);
  EXPECT_EQ(queries, 3);  // nothing is written after the close
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(wf->WaveOpened());
  // Closing the file does not break the chain: the refused buffer and the two after it still reach
  // the tail.
  EXPECT_EQ(tail->buffers, 5);
  EXPECT_EQ(Soxi("-s", dir / "out.wav"), std::to_string(2 * kBuffer / 4));
  EXPECT_EQ(SoxRaw(dir / "out.wav"), data.substr(0, 2 * kBuffer));
  wf->Close();
  EXPECT_EQ(closes, 1);
}

TEST_F(WaveFileTest, FailedSpaceQueryCountsAsTooLittle) {
  MakeSink();
  // The query itself fails here, and the sink closes at the first buffer, leaving the four zero
  // bytes of an empty run.
  TFreeSpaceSeam seam([](const std::string&, uint64_t&) { return false; });
  wf->Open();
  wf->Start();
  Push(1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Soxi("-s", dir / "out.wav"), "1");
}

TEST_F(WaveFileTest, ASinkAsksForTheFreeSpaceOnlyWhenItsLastAnswerIsUsedUp) {
  MakeSink();
  wf->Open();
  wf->Start();
  // The counter is not reset for a test, so the difference is taken.
  const uint64_t before = DiskFreeSpaceQueries();
  const std::string data = Push(300);  // 10 MB
  const uint64_t asked = DiskFreeSpaceQueries() - before;
  EXPECT_GE(asked, 1u);
  // The 300 buffers hold 10584000 bytes; asking once a buffer would give 300 queries in place of
  // these few.
  EXPECT_LE(asked, 3u);
  wf->Close();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(SoxRaw(dir / "out.wav"), data);
}

// The real free-space query on a small file system: the sink stops at the buffer that
// would leave too little, however seldom it asks.
TEST_F(WaveFileTest, AFillingDiskClosesTheSinkAtTheBufferThatLeavesTooLittle) {
  const std::string small = dir / "small";
  ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
  struct TMount {
    std::string Dir;
    bool Mounted;
    ~TMount() {
      // The lazy unmount works even while the sink still has its file open, as after a failed
      // ASSERT: this destructor runs before TearDown frees the sink.
      if (Mounted) umount2(Dir.c_str(), MNT_DETACH);
    }
  } mounted{small, mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") == 0};
  // Mounting needs rights that a test run may not have.
  if (!mounted.Mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
  MakeSink(&kCd, "small/out.wav");
  wf->Open();
  wf->Start();
  const std::string data = Push(60);  // 2 MB for a disk of 1 MB
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(wf->WaveOpened());
  EXPECT_EQ(wf->WriteFailure(), "Not enough disk space to write the wave file");
  const std::string kept = SoxRaw(small + "/out.wav");
  // The sink stops between buffers, so the file holds a whole number of them.
  ASSERT_EQ(kept.size() % kBuffer, 0u);
  EXPECT_EQ(kept, data.substr(0, kept.size()));
  // Every buffer that left the margin free was written.
  const uint64_t margin = 32768 + TMMCustomWaveFile::ReserveBytes + kBuffer;
  // Checks the other side, that it did not stop too early: data, margin, one more buffer and 4096
  // bytes of slack must reach the full 1 MB.
  EXPECT_GE(kept.size() + margin + kBuffer + 4096, uint64_t(1) << 20);
}

// A real failed write: the file may grow no further than a limit inside the data.
TEST_F(WaveFileTest, FullDiskLeavesAHeaderThatDescribesTheData) {
  struct Case {
    const char* what;
    off_t room;  // bytes the file may hold beyond three buffers
  } cases[] = {{"room for the trailer", 100}, {"no room for the fact chunk", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSink();
    wf->Open();
    wf->Start();
    const std::string data = Push(3);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error that the sink can handle.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    // Three buffers and the header take 105886 bytes. Neither 100 nor 5 further bytes hold a
    // fourth buffer, but 100 have room for the 12 bytes of the fact chunk. Only the soft limit is
    // lowered, so it can be raised again.
    lim.rlim_cur = static_cast<rlim_t>(46 + data.size() + static_cast<size_t>(c.room));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    Push(2);
    // Taken before Close, to show that the failed write closed the sink by itself.
    const bool closedEarly = closes == 1;
    wf->Close();
    // Limit and signal handling go back before sox is started, because child processes inherit
    // both.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(closedEarly);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(tail->buffers, 5);
    const std::string f = ReadFile(dir / "out.wav");
    EXPECT_EQ(GetLE32(f, 42), data.size());
    EXPECT_EQ(GetLE32(f, 4), f.size() - 8);
    EXPECT_EQ(Soxi("-s", dir / "out.wav"), std::to_string(3 * kBuffer / 4));
    EXPECT_EQ(SoxRaw(dir / "out.wav"), data);
    TMMWave back;
    back.SetFileName(dir / "out.wav");
    EXPECT_EQ(back.DataSize(), 3 * kBuffer / 4);
    wf->Free();
    wf.release();
    // Both rounds share the fixture, so the counters start over for the next one.
    closes = 0;
    pushed = 0;
  }
}

// A sink closed by its chain whose file cannot be finished raises the wave's error
// once it is closed; the file's header describes the data written.
TEST_F(WaveFileTest, FinishThatFailsAtTheChainsCloseIsRaised) {
  MakeSink();
  wf->Open();
  wf->Start();
  const std::string data = Push(2);
  wf->Stop();
  std::string raised;
  {
    // No byte is left after the data, so what fails is the fact chunk that Close adds.
    TFileSizeLimit limit(46 + data.size());
    ASSERT_TRUE(limit.Set());
    try {
      wf->Close();
    } catch (const EMMWaveError& e) {
      raised = e.Message();
    }
  }
  EXPECT_EQ(raised, "Error writing wave file");
  // The error comes out of Close only after the element is closed and has reported it, so a second
  // Close has nothing left to do and does not raise.
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(wf->WaveOpened());
  EXPECT_FALSE(wf->Opened());
  EXPECT_NO_THROW(wf->Close());
  EXPECT_EQ(closes, 1);
  const std::string f = ReadFile(dir / "out.wav");
  EXPECT_EQ(GetLE32(f, 4), f.size() - 8);
  EXPECT_EQ(GetLE32(f, 42), data.size());
  EXPECT_EQ(SoxRaw(dir / "out.wav"), data);
}

TEST_F(WaveFileTest, CloseOnAChainThreadReportsOnTheUIThread) {
  MakeSink();
  // With no free space the first pushed buffer closes the sink, and that happens on the worker
  // thread.
  TFreeSpaceSeam seam([](const std::string&, uint64_t& free) {
    free = 0;
    return true;
  });
  wf->Open();
  wf->Start();
  chaintest::TChainWorker worker(wf.get());
  worker.body = [this] { Push(1); };
  worker.Start();
  worker.WaitFor();
  // The report has arrived by the time WaitFor returns, without further pumping here.
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(closedOnUi);
  EXPECT_EQ(tail->buffers, 1);
}

// ---- source ---------------------------------------------------------------------------

namespace {

std::string MakeFile(const TTempDir& dir, const std::string& name, int bits, int channels, int rate,
                     const std::string& data) {
  WriteFile(dir / name, Riff(PcmFmt(bits, channels, rate) + Chunk("data", data)));
  return dir / name;
}

}  // namespace

TEST_F(WaveFileTest, SourceDeliversTheFileThenEnds) {
  const std::string data = Pattern(10000);
  TMMWaveFile w;
  w.Wave()->SetFileName(MakeFile(dir, "in.wav", 16, 2, 44100, data));
  w.Open();
  w.Start();
  auto hdr = AllocWaveHdr(4096);
  std::string got;
  // 10000 bytes make loads of 4096, 4096 and 1808. The first two set more; the third delivers data
  // and leaves it false, so a caller has to use the buffer before it looks at more.
  for (int i = 0; i < 3; ++i) {
    bool more = false;
    w.BufferLoad(hdr.get(), more);
    got.append(hdr->lpData, hdr->dwBytesRecorded);
    EXPECT_EQ(more, i < 2) << i;  // the last buffer with data leaves it as the caller set it
  }
  EXPECT_EQ(got, data);
  bool more = false;
  w.BufferLoad(hdr.get(), more);
  // Past the end the buffer comes back with 0 bytes recorded.
  EXPECT_EQ(hdr->dwBytesRecorded, 0u);
  w.Close();
  // The next run replays from the start.
  w.Open();
  w.Start();
  w.BufferLoad(hdr.get(), more);
  EXPECT_EQ(std::string(hdr->lpData, hdr->dwBytesRecorded), data.substr(0, 4096));
  w.Close();
}

TEST_F(WaveFileTest, SourceStartsAtTheWavePosition) {
  const std::string data = Pattern(4000);
  TMMWaveFile w;
  w.Wave()->SetFileName(MakeFile(dir, "in.wav", 16, 2, 44100, data));
  w.Open();
  // The move is made while the file is open, and the Close that follows undoes it, so the second
  // run delivers the data from byte 0.
  w.Wave()->SetPosition(100);
  w.Close();
  w.Open();  // the position is taken when the element opens
  w.Start();
  auto hdr = AllocWaveHdr(4000);
  bool more = false;
  w.BufferLoad(hdr.get(), more);
  // CloseFile puts the wave back at 0.
  EXPECT_EQ(std::string(hdr->lpData, hdr->dwBytesRecorded), data);
  w.Close();
}

TEST_F(WaveFileTest, SourcePositionedBeforeOpeningStartsThere) {
  const std::string data = Pattern(4000);
  TMMWaveFile w;
  w.Wave()->SetFileName(MakeFile(dir, "in.wav", 16, 2, 44100, data));
  w.Wave()->SetTimeFormat(tfByte);
  // Set on a closed wave, the position survives Open: the buffer has room for 4000 bytes but gets
  // the 3000 from byte 1000 on.
  w.Wave()->SetPosition(1000);
  w.Open();
  w.Start();
  auto hdr = AllocWaveHdr(4000);
  bool more = false;
  w.BufferLoad(hdr.get(), more);
  EXPECT_EQ(std::string(hdr->lpData, hdr->dwBytesRecorded), data.substr(1000));
  EXPECT_EQ(w.Wave()->GetPosition(), 4000);
  w.Close();
}

TEST_F(WaveFileTest, SourceGivesSilenceWhileDisabledOrNotStarted) {
  struct Case {
    int bits;
    bool start;
    char silence;
  } cases[] = {
      {8, false, static_cast<char>(128)}, {8, true, static_cast<char>(128)}, {16, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    TMMWaveFile w;
    w.Wave()->SetFileName(MakeFile(dir, "in.wav", c.bits, 1, 8000, Pattern(100, 5)));
    // Samples of 8 bits are unsigned with their middle at 128; those of 16 bits are signed, so
    // silence is 0.
    EXPECT_EQ(w.SilenceValue(), static_cast<uint8_t>(c.silence));
    w.Open();
    if (c.start) {
      // Disabled after Open, so the file is open and could be read. The case without Start has the
      // element enabled but not yet running.
      w.SetEnabled(false);
      w.Start();
    }
    auto hdr = AllocWaveHdr(512);
    for (int i = 0; i < 3; ++i) {
      bool more = false;
      w.BufferLoad(hdr.get(), more);
      // Silence has no end: three full buffers of 512 bytes come from a file with 100 bytes of
      // data, and more stays true.
      EXPECT_TRUE(more);
      EXPECT_EQ(std::string(hdr->lpData, hdr->dwBytesRecorded), std::string(512, c.silence));
    }
    w.Close();
  }
}

TEST_F(WaveFileTest, SourceOfAnEmptyWaveGivesNothing) {
  TMMWaveFile w;
  w.Open();
  EXPECT_FALSE(w.WaveOpened());
  w.Start();
  auto hdr = AllocWaveHdr(64);
  // A value other than 0 shows that BufferLoad itself sets the count to 0.
  hdr->dwBytesRecorded = 9;
  bool more = true;
  w.BufferLoad(hdr.get(), more);
  EXPECT_EQ(hdr->dwBytesRecorded, 0u);
}

TEST_F(WaveFileTest, SourceLoopsAsTheBufferAsks) {
  struct Case {
    DWORD count;
    int loops;  // restarts before the data ends
  } cases[] = {{1, 1}, {2, 2}, {0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TMMWaveFile w;
    int looped = 0;
    w.OnLooping = [&](TObject*) { ++looped; };
    w.Wave()->SetFileName(MakeFile(dir, "in.wav", 8, 1, 8000, Pattern(300)));
    w.Open();
    w.Start();
    // The buffer is as long as the data, so one load is one pass. A count of 1 gives one restart
    // and two buffers; 0 loops without end, so the test leaves after five restarts.
    auto hdr = AllocWaveHdr(300);
    hdr->LoopRec = 1;
    hdr->LoopCount = c.count;
    hdr->LoopsLeft = c.count;
    int buffers = 0;
    bool more = true;
    while (more && buffers < 20) {
      more = false;
      // Cleared before each load, so that a -1 found afterwards was set by this load and marks a
      // restart.
      hdr->LoopMark = 0;
      w.BufferLoad(hdr.get(), more);
      ASSERT_EQ(hdr->dwBytesRecorded, 300u);
      EXPECT_EQ(std::string(hdr->lpData, 300), Pattern(300));
      if (more) {
        EXPECT_EQ(hdr->LoopMark, -1);
      }
      ++buffers;
      if (c.count == 0 && looped == c.loops) break;
    }
    EXPECT_EQ(looped, c.loops);
    if (c.count != 0) {
      EXPECT_EQ(buffers, c.loops + 1);
    }
    w.Close();
  }
}

TEST_F(WaveFileTest, NamingAFileHandsItsFormatDownTheChain) {
  TMMWaveFile w;
  TTail t;
  w.SetOutput(&t);
  w.Wave()->SetFileMustExist(false);
  w.Wave()->SetFileName(MakeFile(dir, "a.wav", 16, 2, 44100, Pattern(400)));
  ASSERT_NE(t.GetWaveFormat(), nullptr);
  EXPECT_EQ(t.GetWaveFormat()->nSamplesPerSec, 44100u);
  // The handlers are set after the first file, so the two changes counted are the second file and
  // the missing one, although the latter leaves the format alone.
  int changes = 0, changed = 0;
  w.OnChange = [&](TObject*) { ++changes; };
  w.OnChanged = [&](TObject*) { ++changed; };
  w.Wave()->SetFileName(MakeFile(dir, "b.wav", 8, 1, 8000, Pattern(400)));
  EXPECT_EQ(t.GetWaveFormat()->nSamplesPerSec, 8000u);
  EXPECT_EQ(w.SilenceValue(), 128);
  // A missing file that need not exist leaves the format as it was.
  w.Wave()->SetFileName(dir / "missing.wav");
  ASSERT_NE(t.GetWaveFormat(), nullptr);
  EXPECT_EQ(t.GetWaveFormat()->nSamplesPerSec, 8000u);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changed, 2);
  // The tail is declared after the source and so destroyed before it; the link is taken off while
  // both exist.
  w.SetOutput(nullptr);
}

TEST_F(WaveFileTest, SettingWaveCopiesItIntoTheOwnWave) {
  TMMWaveFile w;
  TMMWave* own = w.Wave();
  TMMWave other;
  other.SetFileName(MakeFile(dir, "a.wav", 16, 1, 22050, Pattern(400)));
  other.SetIOBufferSize(65536);
  w.SetWave(&other);
  // The element keeps its own wave object and takes over the contents, so a pointer got earlier
  // from Wave() stays valid.
  EXPECT_EQ(w.Wave(), own);
  EXPECT_EQ(own->FileName(), other.FileName());
  EXPECT_EQ(own->IOBufferSize(), 65536);
  ASSERT_NE(w.GetWaveFormat(), nullptr);
  EXPECT_EQ(w.GetWaveFormat()->nSamplesPerSec, 22050u);
}

// A sox-made file goes through a source and a sink unchanged.
TEST_F(WaveFileTest, CopyThroughSourceAndSinkIsBitExact) {
  const std::string in = dir / "tone.wav";
  ASSERT_TRUE(RunProgram("/usr/bin/sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", in, "synth",
                                          "3.3", "sine", "440", "sine", "660"})
                  .Ok());
  TMMWaveFile source;
  source.Wave()->SetFileName(in);
  MakeSink(source.GetWaveFormat(), "copy.wav");
  source.Open();
  source.Start();
  wf->Open();
  wf->Start();
  auto hdr = AllocWaveHdr(kBuffer);
  bool more = true;
  while (more) {
    more = false;
    source.BufferLoad(hdr.get(), more);
    // The last buffer arrives with data and more left false. It therefore has to be pushed before
    // the loop condition is tested; just a buffer without data is dropped.
    if (hdr->dwBytesRecorded == 0) break;
    wf->BufferReady(hdr.get());
  }
  source.Close();
  wf->Close();
  EXPECT_EQ(Soxi("-s", dir / "copy.wav"), Soxi("-s", in));
  EXPECT_EQ(SoxRaw(dir / "copy.wav"), SoxRaw(in));
}
