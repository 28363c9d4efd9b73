#include "ripper/audio/wavein.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mmres.h"
#include "ripper/audio/wavefile.h"
#include "tests/support/process.h"
#include "tests/support/pump.h"
#include "tests/support/wavegen.h"

namespace {

// A passive sink: keeps what is pushed and on which thread, and counts its steps.
class TSink : public TMMDSPComponent {
 public:
  TSink() { SetExposedLinks(true, false); }
  void Open() override {
    ++opens;
    TMMDSPComponent::Open();
  }
  void Start() override {
    ++starts;
    TMMDSPComponent::Start();
  }
  void Stop() override {
    ++stops;
    TMMDSPComponent::Stop();
  }
  void Close() override {
    ++closes;
    TMMDSPComponent::Close();
  }
  void BufferReady(PMMWaveHdr h) override {
    {
      std::lock_guard lock(m);
      if (!Started()) ++unstartedPushes;
      data.append(h->lpData, h->dwBytesRecorded);
      threads.insert(std::this_thread::get_id());
      ++pushes;
    }
    TMMDSPComponent::BufferReady(h);
  }
  std::string Data() {
    std::lock_guard lock(m);
    return data;
  }

  std::mutex m;
  std::string data;
  std::set<std::thread::id> threads;
  int pushes = 0;
  int unstartedPushes = 0;
  std::atomic<int> opens{0}, starts{0}, stops{0}, closes{0};
};

// Device calls counted, over the real functions.
struct Counts {
  std::atomic<int> prepared{0}, unprepared{0}, added{0};
};
Counts gCounts;

class TSpyWaveIn : public TMMCustomWaveIn {
 public:
  TSpyWaveIn() { InitDevices(); }

 protected:
  void BindWaveInAPI(TWaveInAPI& API) override {
    TMMWaveIn plain;  // never opened; only its table is borrowed
    API.GetNumDevs = waveInGetNumDevs;
    API.GetDevCaps = waveInGetDevCapsA;
    API.GetErrorText = waveInGetErrorTextA;
    API.Open = waveInOpen;
    API.Close = waveInClose;
    API.PrepareHeader = [](HWAVEIN h, WAVEHDR* w, UINT n) {
      ++gCounts.prepared;
      return waveInPrepareHeader(h, w, n);
    };
    API.UnprepareHeader = [](HWAVEIN h, WAVEHDR* w, UINT n) {
      ++gCounts.unprepared;
      return waveInUnprepareHeader(h, w, n);
    };
    API.AddBuffer = [](HWAVEIN h, WAVEHDR* w, UINT n) {
      ++gCounts.added;
      return waveInAddBuffer(h, w, n);
    };
    API.Start = waveInStart;
    API.Stop = waveInStop;
    API.Reset = waveInReset;
    API.GetPosition = waveInGetPosition;
    API.GetID = waveInGetID;
  }
};

struct Events {
  int open = 0, start = 0, pause = 0, restart = 0, stop = 0, close = 0, error = 0;
  std::set<std::thread::id> threads;
  void Hook(TMMCustomWaveIn& w) {
    auto note = [this](int& n) {
      return [this, &n](TObject*) {
        ++n;
        threads.insert(std::this_thread::get_id());
      };
    };
    w.OnOpen = note(open);
    w.OnStart = note(start);
    w.OnPause = note(pause);
    w.OnRestart = note(restart);
    w.OnStop = note(stop);
    w.OnClose = note(close);
    w.OnError = [this](TObject*) { ++error; };
  }
};

class WaveInTest : public testing::TestWithParam<TMMCBMode>, protected TWaveInFolder {
 protected:
  void SetUp() override { gCounts.prepared = gCounts.unprepared = gCounts.added = 0; }

  static void Stereo16(TMMCustomWaveIn& w) {
    w.SetMode(mStereo);
    w.SetBitLength(b16Bit);
    w.SetSampleRate(44100);
  }
};

std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const EMMWaveInError& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace

// ---- recording ------------------------------------------------------------------------

TEST_P(WaveInTest, RecordsTheDeviceIntoTheChainUpToTheLimit) {
  const std::vector<char> src = UseWav(200000);
  TSpyWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(GetParam());
  Stereo16(in);
  in.SetBufferSize(4000);  // does not divide the limit
  in.SetTimeFormat(tfMillisecond);
  in.SetMaxRecordTime(1000);
  EXPECT_EQ(in.GetMaxRecordBytes(), 176400);
  in.SetOutput(&sink);
  ASSERT_TRUE(WaveFormatsEqual(sink.GetWaveFormat(), in.GetWaveFormat()));

  in.Start();
  EXPECT_EQ(ev.open, 1);
  EXPECT_EQ(ev.start, 1);
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
  EXPECT_EQ(in.BytesRecorded(), 176400);
  const std::string got = sink.Data();
  ASSERT_EQ(got.size(), 176400u);
  EXPECT_EQ(0, std::memcmp(got.data(), src.data(), got.size()));
  EXPECT_EQ(sink.unstartedPushes, 0);
  EXPECT_EQ(sink.stops, 1);
  // Every event on the UI thread; the pushes on the thread the mode chooses.
  EXPECT_EQ(ev.threads, std::set<std::thread::id>{TDispatcher::UIThreadID()});
  ASSERT_EQ(sink.threads.size(), 1u);
  EXPECT_EQ(*sink.threads.begin() == TDispatcher::UIThreadID(), GetParam() == cmWindow);

  in.SetTimeFormat(tfByte);
  EXPECT_EQ(in.GetMaxRecordTime(), 176400);
  in.SetTimeFormat(tfSample);
  EXPECT_EQ(in.GetMaxRecordTime(), 44100);

  in.Close();
  EXPECT_EQ(ev.close, 1);
  EXPECT_EQ(sink.closes, 1);
  EXPECT_EQ(ev.error, 0);
  EXPECT_EQ(gCounts.prepared.load(), 10);
  EXPECT_EQ(gCounts.unprepared.load(), 10);
  EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
}

TEST_P(WaveInTest, StopAndCloseFromTheBufferHandlerAreDeferred) {
  UseWav(400000);
  TSpyWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(GetParam());
  Stereo16(in);
  in.SetOutput(&sink);
  int handled = 0;
  int addsAtStop = -1;
  int stopsSeenInHandler = -1;
  in.OnBufferReady = [&](TObject*, PMMWaveHdr) {
    if (++handled != 3) return;
    in.Stop();
    stopsSeenInHandler = GetParam() == cmWindow ? ev.stop : 0;
    in.Close();
    addsAtStop = gCounts.added;
  };
  in.Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.close == 1; }));
  EXPECT_EQ(stopsSeenInHandler, 0);  // not inside the handler
  EXPECT_EQ(ev.stop, 1);
  EXPECT_EQ(gCounts.added.load(), addsAtStop);  // nothing went back to the device
  EXPECT_EQ(gCounts.prepared.load(), gCounts.unprepared.load());
  EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
  EXPECT_EQ(sink.closes, 1);
  EXPECT_EQ(ev.error, 0);
  // Nothing more arrives after the close.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(ev.stop, 1);
  EXPECT_EQ(ev.close, 1);
}

TEST_P(WaveInTest, StopAndStartAgainGoOnWithTheDevice) {
  const std::vector<char> src = UseWav(100000);
  TSpyWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(GetParam());
  Stereo16(in);
  in.SetMaxRecordTime(8192);  // bytes
  in.SetOutput(&sink);
  in.Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
  EXPECT_EQ(in.State(), TMMCustomWaveIn::wsOpen);
  const size_t first = sink.Data().size();
  EXPECT_EQ(first, 8192u);
  in.Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 2; }));
  EXPECT_EQ(in.BytesRecorded(), 8192);
  EXPECT_EQ(ev.open, 1);
  EXPECT_EQ(ev.start, 2);
  const std::string got = sink.Data();
  ASSERT_EQ(got.size(), 16384u);
  // The second run starts where the device went on (the rest of the first run's
  // buffers were dropped by the reset), and is the file's own data.
  const std::string tail = got.substr(8192);
  const std::string file(src.begin(), src.end());
  EXPECT_NE(file.find(tail), std::string::npos);
  EXPECT_EQ(got.substr(0, 8192), file.substr(0, 8192));
  in.Close();
  EXPECT_EQ(ev.close, 1);
}

TEST_P(WaveInTest, PauseAndRestart) {
  UseWav(100000);
  TSpyWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(GetParam());
  Stereo16(in);
  in.SetOutput(&sink);
  in.Pause();  // opens, and pauses before the start
  EXPECT_EQ(in.State(), TMMCustomWaveIn::wsOpen | TMMCustomWaveIn::wsPaused);
  in.Start();  // started but paused: the device waits
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(sink.Data().size(), 0u);
  in.Restart();
  ASSERT_TRUE(PumpUntil([&] { return sink.Data().size() > 20000; }));
  in.Pause();
  in.Restart();
  EXPECT_EQ(ev.pause, 2);
  EXPECT_EQ(ev.restart, 2);
  in.Stop();
  EXPECT_EQ(ev.stop, 1);
  in.Close();
  EXPECT_EQ(ev.close, 1);
  EXPECT_EQ(gCounts.prepared.load(), gCounts.unprepared.load());
}

INSTANTIATE_TEST_SUITE_P(Modes, WaveInTest, testing::Values(cmWindow, cmThread),
                         [](const testing::TestParamInfo<TMMCBMode>& i) {
                           return i.param == cmWindow ? std::string("Window")
                                                      : std::string("Thread");
                         });

// ---- properties and refusals -----------------------------------------------------------

using WaveInPropertyTest = WaveInTest;

TEST_F(WaveInPropertyTest, RangesAndDefaults) {
  UseWav(1000);
  TMMWaveIn in;
  EXPECT_EQ(in.GetBufferSize(), 2048);
  EXPECT_EQ(in.GetNumBuffers(), 10);
  EXPECT_EQ(in.GetDeviceID(), 0);
  EXPECT_EQ(in.GetMode(), mMono);
  EXPECT_EQ(in.GetBitLength(), b8Bit);
  EXPECT_EQ(in.GetSampleRate(), 11025);
  EXPECT_EQ(in.GetTimeFormat(), tfByte);
  EXPECT_EQ(in.GetMaxRecordTime(), -1);
  EXPECT_EQ(in.GetCallBackMode(), cmWindow);
  EXPECT_EQ(in.GetProductName(), "File in.wav");
  ASSERT_NE(in.GetWaveFormat(), nullptr);
  EXPECT_EQ(GetFormatDescription(in.GetWaveFormat()), "11.025 kHz, 8 Bit, Mono");

  in.SetSampleRate(5000);
  EXPECT_EQ(in.GetSampleRate(), 8000);
  in.SetSampleRate(200000);
  EXPECT_EQ(in.GetSampleRate(), 100000);
  EXPECT_EQ(in.GetWaveFormat()->nSamplesPerSec, 100000u);
  in.SetNumBuffers(1);
  EXPECT_EQ(in.GetNumBuffers(), 10);
  in.SetNumBuffers(900);
  EXPECT_EQ(in.GetNumBuffers(), 500);
  in.SetBufferSize(10);
  EXPECT_EQ(in.GetBufferSize(), 32);

  // A format sets the fields; a rate below the floor is raised in both.
  const WAVEFORMATEX f = MakePCMFormat(8, 1, 22050);
  in.SetWaveFormat(&f);
  EXPECT_EQ(in.GetSampleRate(), 22050);
  EXPECT_EQ(in.GetBitLength(), b8Bit);
  EXPECT_EQ(in.GetMode(), mMono);
  const WAVEFORMATEX low = MakePCMFormat(16, 2, 4000);
  in.SetWaveFormat(&low);
  EXPECT_EQ(in.GetSampleRate(), 8000);
  EXPECT_EQ(in.GetWaveFormat()->nSamplesPerSec, 8000u);
  EXPECT_EQ(in.GetMode(), mStereo);
  EXPECT_EQ(in.GetBitLength(), b16Bit);

  std::string shown;
  SetMMMessageBoxProc(
      [&](const std::string& text, const std::string& caption) { shown = caption + "|" + text; });
  in.SetCallBackMode(cmCallback);
  SetMMMessageBoxProc(nullptr);
  EXPECT_EQ(shown,
            "TMMWaveIn|\"CallBacks\" are called at interrupt time !\n\rThis is currently only "
            "supported under Windows 95");
  EXPECT_EQ(in.GetCallBackMode(), cmWindow);
}

TEST_F(WaveInPropertyTest, RefusalTable) {
  WriteRaw(Path("a.raw"), CountingPCM(1000));
  WriteWav(Path("b.wav"), 22050, 16, 1, CountingPCM(1000));
  setenv("WAVEIN_DEVICE", (Path("a.raw") + ":" + Path("b.wav")).c_str(), 1);
  {
    TMMWaveIn in;
    int errors = 0;
    in.OnError = [&](TObject*) { ++errors; };
    in.SetDeviceID(7);
    EXPECT_EQ(in.GetDeviceID(), -2);
    EXPECT_EQ(in.GetProductName(), LoadResString(SNoRecordingDevice));
    EXPECT_EQ(ErrorText([&] { in.Open(); }), "Invalid DeviceID");
    EXPECT_EQ(errors, 1);
    in.SetDeviceID(-1);
    EXPECT_EQ(in.GetProductName(), "File a.raw");
    in.SetDeviceID(1);
    EXPECT_EQ(in.GetProductName(), "File b.wav");
    // The WAV device records only its own format.
    EXPECT_EQ(ErrorText([&] { in.Open(); }),
              "WaveInOpen:\n\rThe actual device can't record this format");
    EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
    EXPECT_EQ(errors, 2);
    in.SetBitLength(b16Bit);
    in.SetSampleRate(22050);
    EXPECT_TRUE(in.CanRecordFormat(1, in.GetWaveFormat()));
    EXPECT_FALSE(in.CanRecordFormat(2, in.GetWaveFormat()));
    in.Open();
    EXPECT_EQ(in.State(), TMMCustomWaveIn::wsOpen);
    const std::string whileOpen = "Change to property while device was open";
    EXPECT_EQ(ErrorText([&] { in.SetDeviceID(0); }), whileOpen);
    EXPECT_EQ(ErrorText([&] { in.SetNumBuffers(4); }), whileOpen);
    EXPECT_EQ(ErrorText([&] { in.SetBufferSize(4096); }), whileOpen);
    EXPECT_EQ(ErrorText([&] { in.SetMode(mStereo); }), whileOpen);
    EXPECT_EQ(ErrorText([&] { in.SetSampleRate(44100); }), whileOpen);
    EXPECT_EQ(ErrorText([&] { in.SetCallBackMode(cmThread); }), whileOpen);
    in.SetMaxRecordTime(100);  // no open check
    EXPECT_EQ(in.GetMaxRecordTime(), 100);
    in.Close();
    EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
  }

  // A raw file records any PCM format, also at rates outside the capability bands.
  {
    TMMWaveIn in;
    in.SetSampleRate(96000);
    EXPECT_TRUE(in.CanRecordFormat(0, in.GetWaveFormat()));
  }

  setenv("WAVEIN_DEVICE", "", 1);
  TMMWaveIn none;
  EXPECT_EQ(none.GetNumDevs(), 0);
  EXPECT_EQ(none.GetProductName(), "No wave audio recording device found");
  EXPECT_EQ(ErrorText([&] { none.Open(); }), "No wave audio recording device found");
  EXPECT_EQ(ErrorText([&] { none.Start(); }), "No wave audio recording device found");
}

TEST_F(WaveInPropertyTest, AFailingSinkClosesTheInputAndReportsOnce) {
  UseWav(100000);
  class TBadSink : public TSink {
   public:
    void Open() override { throw Exception("sink cannot open"); }
  } sink;
  TMMWaveIn in;
  Events ev;
  ev.Hook(in);
  Stereo16(in);
  in.SetOutput(&sink);
  std::string text;
  try {
    in.Start();
  } catch (const Exception& e) {
    text = e.Message();
  }
  EXPECT_EQ(text, "sink cannot open");
  EXPECT_EQ(ev.error, 1);
  EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
  EXPECT_EQ(in.Handle(), nullptr);
}

// Start, stop and close over and over with the thread mode; run under TSan.
TEST_F(WaveInPropertyTest, ThreadModeCyclesLeaveNothingBehind) {
  UseWav(40000);
  TSpyWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(cmThread);
  Stereo16(in);
  in.SetBufferSize(1024);
  in.SetNumBuffers(4);
  in.SetOutput(&sink);
  constexpr int kCycles = 100;
  for (int i = 0; i < kCycles; ++i) {
    in.Start();
    if (i % 2) PumpUntil([&] { return in.BytesRecorded() > 2048; }, 1000);
    in.Stop();
    in.Close();
    // A stop that met a running handler completes after it.
    ASSERT_TRUE(PumpUntil([&] { return ev.close == i + 1; }));
  }
  EXPECT_EQ(ev.start, kCycles);
  EXPECT_EQ(ev.stop, kCycles);
  EXPECT_EQ(ev.close, kCycles);
  EXPECT_EQ(ev.error, 0);
  EXPECT_EQ(gCounts.prepared.load(), 4 * kCycles);
  EXPECT_EQ(gCounts.unprepared.load(), 4 * kCycles);
  EXPECT_EQ(sink.unstartedPushes, 0);
}

// The thread's handler asks the UI thread to stop and close, and waits for it: the stop
// cannot wait for that handler, so it completes after it.
TEST_F(WaveInPropertyTest, StopFromASynchronisedCallOfTheHandlerCompletesAfterIt) {
  UseWav(400000);
  TSpyWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(cmThread);
  Stereo16(in);
  in.SetOutput(&sink);
  std::atomic<int> handled{0};
  in.OnBufferReady = [&](TObject*, PMMWaveHdr) {
    if (++handled != 2) return;
    CallSynchronized([&] {
      in.Stop();
      in.Close();
    });
  };
  in.Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.close == 1; }, 10000));
  EXPECT_EQ(ev.stop, 1);
  EXPECT_EQ(ev.error, 0);
  EXPECT_EQ(gCounts.prepared.load(), gCounts.unprepared.load());
  EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
}

// An input that dwells where a returning buffer and a stop meet: a stop on the UI thread
// dwells just before its chain step, and a buffer the input's thread takes up meanwhile
// dwells before it is handled. A buffer taken up while a stop completes then happens in
// most rounds instead of one in thousands.
class TDwellingWaveIn : public TMMWaveIn {
 protected:
  void RacePoint(TRacePoint Point) override {
    if (Point == rpBeforeStepStop && TDispatcher::IsUIThread()) {
      FStopDwelling = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      FStopDwelling = false;
    } else if (Point == rpBufferTaken && FStopDwelling) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::atomic<bool> FStopDwelling{false};
};

// The data chunk of a WAV file.
std::string WavData(const std::string& Path) {
  const std::vector<char> f = ReadFile(Path);
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    uint32_t size;
    std::memcpy(&size, f.data() + pos + 4, 4);
    if (std::string(f.data() + pos, 4) == "data")
      return std::string(f.data() + pos + 8, std::min<size_t>(size, f.size() - pos - 8));
    pos += 8 + size + (size & 1);
  }
  return "";
}

// In thread mode each buffer's handler asks for the stop again, also the buffers that come
// back while the input stops. Whatever the timing, no buffer reaches the chain after
// OnStop, and the bytes counted as recorded are the file's, byte for byte (soxi counts its
// samples).
TEST_F(WaveInPropertyTest, RepeatedStopsFromTheHandlerCountOnlyWhatTheFileHolds) {
  const std::vector<char> src = UseWav(400000);
  TDwellingWaveIn in;
  TMMWaveFile file;
  file.Wave()->SetFileMustExist(false);
  in.SetCallBackMode(cmThread);
  Stereo16(in);
  in.SetOutput(&file);
  std::atomic<int> handled{0}, late{0};
  std::atomic<bool> stopped{false};
  int stops = 0;
  in.OnBufferReady = [&](TObject*, PMMWaveHdr) {
    if (stopped) ++late;
    if (++handled < 3) return;
    in.Stop();
    // A handler that takes a while: the stop on the UI thread meets it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  in.OnStop = [&](TObject*) {
    stopped = true;
    ++stops;
    in.Close();
  };
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string path = Path("out" + std::to_string(round) + ".wav");
    file.Wave()->SetFileName(path);
    handled = 0;
    stopped = false;
    in.Start();
    ASSERT_TRUE(PumpUntil([&] { return stops == round + 1; }, 10000));
    EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
    EXPECT_EQ(late.load(), 0);
    const int64_t counted = in.BytesRecorded();
    const std::string data = WavData(path);
    EXPECT_GE(counted, 3 * 2048);
    EXPECT_EQ(static_cast<int64_t>(data.size()), counted);
    EXPECT_EQ(0, std::memcmp(data.data(), src.data(), std::min(data.size(), src.size())));
    const std::string samples = testsupport::RunProgram("/usr/bin/soxi", {"-s", path}).Out;
    EXPECT_EQ(samples, std::to_string(counted / 4) + "\n");
  }
  EXPECT_EQ(stops, kRounds);
}

// In real time a fixed recording time takes at least that long, and gives exactly its
// bytes.
TEST_F(WaveInPropertyTest, RecordsForAFixedTimeInRealTime) {
  const std::vector<char> src = UseWav(100000, 22050, 8, 1);
  setenv("WAVEIN_REALTIME", "1", 1);
  TMMWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetSampleRate(22050);
  in.SetBufferSize(1000);
  in.SetTimeFormat(tfMillisecond);
  in.SetMaxRecordTime(300);
  in.SetOutput(&sink);
  const auto t0 = std::chrono::steady_clock::now();
  in.Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(elapsed, 0.28);
  const std::string got = sink.Data();
  ASSERT_EQ(got.size(), 6615u);
  EXPECT_EQ(0, std::memcmp(got.data(), src.data(), got.size()));
  in.Close();
}

// A sink that fails: the failure is reported once, and the input closes on the UI
// thread with its stop and close events.
TEST_P(WaveInTest, AFailingPushClosesTheInputAndIsReported) {
  UseWav(400000);
  class TFailingSink : public TSink {
   public:
    void BufferReady(PMMWaveHdr h) override {
      if (++count == 3) throw Exception("disk full");
      TSink::BufferReady(h);
    }
    std::atomic<int> count{0};
  } sink;
  TSpyWaveIn in;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(GetParam());
  Stereo16(in);
  in.SetOutput(&sink);
  std::vector<std::string> shown;
  Application()->OnShowException = [&](const std::string& text) { shown.push_back(text); };
  in.Start();
  const bool closed = PumpUntil([&] { return ev.close == 1 && !shown.empty(); });
  Application()->OnShowException = nullptr;
  ASSERT_TRUE(closed);
  EXPECT_EQ(shown, std::vector<std::string>{"disk full"});
  EXPECT_EQ(ev.stop, 1);
  EXPECT_EQ(ev.error, 1);
  EXPECT_EQ(in.State(), TMMCustomWaveIn::wsClosed);
  EXPECT_EQ(gCounts.prepared.load(), gCounts.unprepared.load());
  EXPECT_EQ(ev.threads, std::set<std::thread::id>{TDispatcher::UIThreadID()});
}

// A stop by the user in the middle of a buffer: everything the device recorded up to the
// stop reaches the chain, the partly filled buffer and any buffer still waiting to be
// handled included.
TEST_P(WaveInTest, AStopKeepsWhatTheDeviceRecordedUpToIt) {
  const std::vector<char> src = UseWav(100000, 22050, 8, 1);
  setenv("WAVEIN_REALTIME", "1", 1);
  TSpyWaveIn in;
  TSink sink;
  Events ev;
  ev.Hook(in);
  in.SetCallBackMode(GetParam());
  in.SetSampleRate(22050);
  in.SetBufferSize(1000);
  in.SetOutput(&sink);
  in.Start();
  ASSERT_TRUE(PumpUntil([&] { return sink.Data().size() >= 3000; }));
  PumpUntil([] { return false; }, 20);  // into the next buffer
  in.Stop();
  EXPECT_EQ(ev.stop, 1);
  MMTIME pos{};
  pos.wType = TIME_BYTES;
  ASSERT_EQ(waveInGetPosition(in.Handle(), &pos, sizeof pos), MMSYSERR_NOERROR);
  const std::string got = sink.Data();
  EXPECT_EQ(got.size(), pos.u.cb);
  EXPECT_EQ(static_cast<int64_t>(got.size()), in.BytesRecorded());
  ASSERT_LE(got.size(), src.size());
  EXPECT_EQ(0, std::memcmp(got.data(), src.data(), got.size()));
  in.Close();
  EXPECT_EQ(ev.close, 1);
  EXPECT_EQ(ev.error, 0);
}
