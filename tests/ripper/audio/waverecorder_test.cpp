#include "ripper/audio/waverecorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/mmio.h"
#include "platform/rtl/application.h"
#include "platform/rtl/dispatcher.h"
#include "ripper/audio/mmres.h"
#include "tests/ripper/audio/acm_support.h"
#include "tests/support/process.h"
#include "tests/support/pump.h"
#include "tests/support/wavegen.h"

namespace fs = std::filesystem;

namespace {

// A passive sink after the recorder.
class TSink : public TMMDSPComponent {
 public:
  TSink() { SetExposedLinks(true, false); }
  void BufferReady(PMMWaveHdr h) override {
    std::lock_guard lock(m);
    data.append(h->lpData, h->dwBytesRecorded);
  }
  std::string Data() {
    std::lock_guard lock(m);
    return data;
  }
  std::mutex m;
  std::string data;
};

struct WavInfo {
  int tag = 0, channels = 0, rate = 0, bits = 0;
  std::string data;
};

// Reads the fmt and data chunks of a WAV file.
WavInfo ReadWav(const std::string& path) {
  const std::vector<char> f = ReadFile(path);
  WavInfo w;
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f[at + i]);
    return v;
  };
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    const std::string id(f.data() + pos, 4);
    const uint32_t size = le(pos + 4, 4);
    if (id == "fmt ") {
      w.tag = static_cast<int>(le(pos + 8, 2));
      w.channels = static_cast<int>(le(pos + 10, 2));
      w.rate = static_cast<int>(le(pos + 12, 4));
      w.bits = static_cast<int>(le(pos + 22, 2));
    } else if (id == "data") {
      w.data.assign(f.data() + pos + 8, std::min<size_t>(size, f.size() - pos - 8));
    }
    pos += 8 + size + (size & 1);
  }
  return w;
}

// An outside tool's output (standard output, or standard error with FromErr), or only its
// first line that starts with Prefix; trailing blanks dropped.
std::string ToolLine(const std::string& Program, const std::vector<std::string>& Args,
                     const std::string& Prefix = "", bool FromErr = false) {
  const testsupport::TRunResult r = testsupport::RunProgram(Program, Args);
  std::string out = FromErr ? r.Err : r.Out;
  if (!Prefix.empty()) {
    std::istringstream lines(out);
    out.clear();
    for (std::string line; std::getline(lines, line);) {
      if (line.compare(0, Prefix.size(), Prefix) == 0) {
        out = line;
        break;
      }
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

struct RecEvents {
  int start = 0, stop = 0, pause = 0, restart = 0, change = 0, data = 0;
  void Hook(TMMWaveRecorder& r) {
    r.OnStart = [this](TObject*) { ++start; };
    r.OnStop = [this](TObject*) { ++stop; };
    r.OnPause = [this](TObject*) { ++pause; };
    r.OnRestart = [this](TObject*) { ++restart; };
    r.OnChange = [this](TObject*) { ++change; };
    r.OnData = [this](TObject* sender, PMMWaveHdr) {
      EXPECT_NE(sender, nullptr);
      ++data;
    };
  }
};

class WaveRecorderTest : public testing::TestWithParam<TMMCBMode>, protected TWaveInFolder {
 protected:
  // The main window's settings.
  static void Configure(TMMWaveRecorder& r) {
    r.SetBufferSize(2048);
    r.SetNumBuffers(10);
    r.SetDeviceID(0);
    r.SetTimeFormat(tfByte);
    r.SetMaxRecordTime(-1);
    r.SetMode(mStereo);
    r.SetBitLength(b16Bit);
    r.SetSampleRate(44100);
  }
};

}  // namespace

TEST_P(WaveRecorderTest, RecordsTheDeviceIntoItsWaveAndPassesItOn) {
  const std::vector<char> src = UseWav(300000, 44100, 16, 2);
  TMMWaveRecorder rec;
  TSink sink;
  RecEvents ev;
  ev.Hook(rec);
  Configure(rec);
  rec.SetCallBackMode(GetParam());
  rec.SetMaxRecordTime(200000);
  rec.SetOutput(&sink);
  rec.GetWave()->SetFileName(Path("out.wav"));
  ASSERT_TRUE(WaveFormatsEqual(sink.GetWaveFormat(), rec.WaveIn()->GetWaveFormat()));
  int inputCloses = 0;
  rec.WaveIn()->OnClose = [&](TObject*) { ++inputCloses; };

  rec.WaveIn()->Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
  EXPECT_EQ(ev.start, 1);
  // The input's stop closed it, and with it the file.
  EXPECT_EQ(rec.WaveIn()->State(), TMMCustomWaveIn::wsClosed);
  EXPECT_EQ(inputCloses, 1);
  EXPECT_GT(ev.data, 0);

  const WavInfo w = ReadWav(Path("out.wav"));
  EXPECT_EQ(w.tag, 1);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.rate, 44100);
  EXPECT_EQ(w.bits, 16);
  ASSERT_EQ(w.data.size(), 200000u);
  EXPECT_EQ(0, std::memcmp(w.data.data(), src.data(), w.data.size()));
  EXPECT_EQ(sink.Data(), w.data);
  // A second opinion on the file.
  EXPECT_EQ(ToolLine("/usr/bin/soxi", {"-s", Path("out.wav")}), "50000");
}

TEST_P(WaveRecorderTest, StopAndRecordAgain) {
  const std::vector<char> src = UseWav(100000, 22050, 8, 1);
  TMMWaveRecorder rec;
  RecEvents ev;
  ev.Hook(rec);
  rec.SetCallBackMode(GetParam());
  rec.SetSampleRate(22050);
  rec.GetWave()->SetFileName(Path("one.wav"));
  rec.WaveIn()->Start();
  ASSERT_TRUE(PumpUntil([&] { return rec.WaveIn()->BytesRecorded() > 10000; }));
  rec.WaveIn()->Stop();
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
  EXPECT_EQ(rec.WaveIn()->State(), TMMCustomWaveIn::wsClosed);
  const WavInfo one = ReadWav(Path("one.wav"));
  EXPECT_GE(one.data.size(), 10000u);
  // The file's data, then the silence a device gives past its end.
  const size_t n = std::min(one.data.size(), src.size());
  EXPECT_EQ(0, std::memcmp(one.data.data(), src.data(), n));
  EXPECT_EQ(one.data.find_first_not_of('\x80', n), std::string::npos);

  rec.GetWave()->SetFileName(Path("two.wav"));
  rec.SetMaxRecordTime(5000);
  rec.WaveIn()->Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 2; }));
  EXPECT_EQ(ev.start, 2);
  const WavInfo two = ReadWav(Path("two.wav"));
  EXPECT_EQ(two.rate, 22050);
  EXPECT_EQ(two.bits, 8);
  EXPECT_EQ(two.channels, 1);
  EXPECT_EQ(two.data.size(), 5000u);
  // A new open starts the device again from its beginning.
  EXPECT_EQ(0, std::memcmp(two.data.data(), src.data(), two.data.size()));
}

// A WAV file named as a device records its own format at whatever rate it has, byte for
// byte; the capability bands of sound cards do not refuse it.
TEST_P(WaveRecorderTest, WavDeviceRecordsItsOwnFormatAtAnyRate) {
  struct Case {
    int rate, bits, channels;
  } cases[] = {{8000, 16, 2}, {16000, 8, 1}, {32000, 16, 1}, {48000, 16, 2}, {96000, 8, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bit " << c.channels);
    const std::vector<char> src = UseWav(40000, c.rate, c.bits, c.channels);
    TMMWaveRecorder rec;
    RecEvents ev;
    ev.Hook(rec);
    rec.SetCallBackMode(GetParam());
    rec.SetSampleRate(c.rate);
    rec.SetBitLength(c.bits == 16 ? b16Bit : b8Bit);
    rec.SetMode(c.channels == 2 ? mStereo : mMono);
    rec.SetMaxRecordTime(static_cast<int32_t>(src.size()));
    rec.GetWave()->SetFileName(Path("out.wav"));
    ASSERT_NO_THROW(rec.WaveIn()->Start());
    ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
    const WavInfo w = ReadWav(Path("out.wav"));
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.bits, c.bits);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_TRUE(w.data == std::string(src.begin(), src.end()));
  }
}

// OnData asks for the stop again and again, also for the buffers that come back while
// the input stops. The stop is completed once, on the UI thread, without a stall or a
// wait of the input's thread for itself; the recorder can be freed as soon as OnStop came;
// and every byte counted as recorded is in the file.
TEST_P(WaveRecorderTest, RepeatedStopsFromOnDataEndOnceWithEverythingCountedInTheFile) {
  const std::vector<char> src = UseWav(4000000, 44100, 16, 2);
  auto* rec = new TMMWaveRecorder;
  Configure(*rec);
  rec->SetCallBackMode(GetParam());
  rec->GetWave()->SetFileName(Path("out.wav"));
  std::atomic<int> data{0};
  std::atomic<bool> stopAsked{false};
  std::chrono::steady_clock::time_point firstStop;
  rec->OnData = [&](TObject*, PMMWaveHdr) {
    if (++data < 3) return;
    if (!stopAsked.exchange(true)) firstStop = std::chrono::steady_clock::now();
    rec->WaveIn()->Stop();
  };
  int stops = 0;
  std::thread::id stopThread;
  std::chrono::steady_clock::duration took{};
  rec->OnStop = [&](TObject*) {
    ++stops;
    stopThread = std::this_thread::get_id();
    took = std::chrono::steady_clock::now() - firstStop;
  };
  rec->WaveIn()->Start();
  ASSERT_TRUE(PumpUntil([&] { return stops == 1; }, 20000));
  const int64_t counted = rec->WaveIn()->BytesRecorded();
  EXPECT_EQ(rec->WaveIn()->State(), TMMCustomWaveIn::wsClosed);
  rec->Free();  // at once: nothing of the recorder may still run
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(stopThread, TDispatcher::UIThreadID());
  EXPECT_LT(took, std::chrono::milliseconds(900));
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(stops, 1);

  const WavInfo w = ReadWav(Path("out.wav"));
  EXPECT_GE(data.load(), 3);
  EXPECT_EQ(static_cast<int64_t>(w.data.size()), counted);
  EXPECT_EQ(0, std::memcmp(w.data.data(), src.data(), std::min(w.data.size(), src.size())));
}

// A disk that fills ends the recording with the reason, through the input's error path
// (OnError, and the error shown to the user); the file kept holds what was written and a
// header that describes it. A small tmpfs where one can be mounted, else a file system
// that reports no more free space.
TEST_P(WaveRecorderTest, FullDiskEndsTheRecordingWithTheReason) {
  const std::vector<char> src = UseWav(3000000, 44100, 16, 2);
  const std::string dir = Path("small");
  fs::create_directory(dir);
  // Unmounted on every way out of the test.
  struct TMount {
    std::string dir;
    bool mounted;
    ~TMount() {
      if (mounted) umount2(dir.c_str(), MNT_DETACH);
    }
  } small{dir, mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0};
  const bool mounted = small.mounted;
  int queries = 0;
  if (!mounted) {
    SetDiskFreeSpaceFunc([&](const std::string&, uint64_t& free) {
      free = ++queries <= 40 ? uint64_t(1) << 30 : 0;
      return true;
    });
  }
  std::vector<std::string> shown;
  Application()->OnShowException = [&](const std::string& m) { shown.push_back(m); };
  {
    TMMWaveRecorder rec;
    RecEvents ev;
    ev.Hook(rec);
    Configure(rec);
    rec.SetCallBackMode(GetParam());
    int errors = 0;
    rec.WaveIn()->OnError = [&](TObject*) { ++errors; };
    rec.GetWave()->SetFileName(dir + "/out.wav");
    rec.WaveIn()->Start();
    ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1 && !shown.empty(); }, 20000));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(ev.stop, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(rec.WaveIn()->State(), TMMCustomWaveIn::wsClosed);
  }
  Application()->OnShowException = nullptr;
  SetDiskFreeSpaceFunc(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "WaveIn:\n\rNot enough disk space to write the wave file");
  const std::vector<char> file = ReadFile(dir + "/out.wav");
  const WavInfo w = ReadWav(dir + "/out.wav");
  ASSERT_GT(w.data.size(), 0u);
  EXPECT_EQ(0, std::memcmp(w.data.data(), src.data(), w.data.size()));
  uint32_t riff = 0;
  std::memcpy(&riff, file.data() + 4, 4);
  EXPECT_EQ(riff, file.size() - 8);
}

INSTANTIATE_TEST_SUITE_P(Modes, WaveRecorderTest, testing::Values(cmWindow, cmThread),
                         [](const testing::TestParamInfo<TMMCBMode>& i) {
                           return i.param == cmWindow ? std::string("Window")
                                                      : std::string("Thread");
                         });

using WaveRecorderUnitTest = WaveRecorderTest;

TEST_F(WaveRecorderUnitTest, ANewFileStopsTheRecording) {
  UseWav(2000000, 44100, 16, 2);
  TMMWaveRecorder rec;
  RecEvents ev;
  ev.Hook(rec);
  Configure(rec);
  setenv("WAVEIN_REALTIME", "1", 1);
  rec.GetWave()->SetFileName(Path("a.wav"));
  rec.WaveIn()->Start();
  ASSERT_TRUE(PumpUntil([&] { return rec.WaveIn()->BytesRecorded() > 0; }));
  const int changes = ev.change;
  rec.GetWave()->SetFileName(Path("b.wav"));
  EXPECT_EQ(ev.change, changes + 1);
  EXPECT_EQ(rec.WaveIn()->State(), TMMCustomWaveIn::wsClosed);
  EXPECT_EQ(ev.stop, 1);
  EXPECT_EQ(ev.start, 1);
  EXPECT_TRUE(fs::exists(Path("a.wav")));
  EXPECT_FALSE(fs::exists(Path("b.wav")));
}

TEST_F(WaveRecorderUnitTest, InputFormatReadsAsTheAcmWordsIt) {
  UseWav(1000, 44100, 16, 2);
  acmtest::TInstalledACM restore;
  TMMWaveRecorder rec;
  Configure(rec);
  EXPECT_EQ(rec.GetInputFormat(), "PCM 44.100 kHz, 16 Bit, Stereo");
  const std::vector<uint8_t> mp3 = acmtest::Layer3(24);
  ASSERT_FALSE(mp3.empty());
  rec.WaveIn()->SetWaveFormat(acmtest::Wfx(mp3));
  EXPECT_EQ(rec.GetInputFormat(), "MPEG Layer-3 40 kBit/s, 22,050 Hz, Stereo");
  rec.WaveIn()->SetWaveFormat(nullptr);
  EXPECT_EQ(rec.GetInputFormat(), "Unknown");
  // Without the ACM the PCM text is the same.
  acmtest::ReloadACM("", true);
  ASSERT_FALSE(ACMUsable());
  rec.SetSampleRate(22050);
  rec.SetMode(mMono);
  rec.SetBitLength(b8Bit);
  EXPECT_EQ(rec.GetInputFormat(), "PCM 22.050 kHz, 8 Bit, Mono");
}

TEST_F(WaveRecorderUnitTest, InputFormatIsReadOnly) {
  UseWav(1000, 44100, 16, 2);
  TMMWaveRecorder rec;
  Configure(rec);
  EXPECT_EQ(rec.GetInputFormat(), "PCM 44.100 kHz, 16 Bit, Stereo");
  std::string shown;
  SetMMMessageBoxProc([&](const std::string& text, const std::string&) { shown = text; });
  rec.SetInputFormat("PCM 8.000 kHz, 8 Bit, Mono");
  SetMMMessageBoxProc(nullptr);
  EXPECT_EQ(shown, "This is a read-only property, please use SelectFormat.");
  EXPECT_EQ(rec.GetInputFormat(), "PCM 44.100 kHz, 16 Bit, Stereo");
  EXPECT_EQ(rec.GetSampleRate(), 44100);
}

TEST_F(WaveRecorderUnitTest, StoredFormatBytesSetTheInput) {
  UseWav(1000, 44100, 16, 2);
  TMMWaveRecorder rec;
  Configure(rec);
  const WAVEFORMATEX f = MakePCMFormat(8, 1, 22050);
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  rec.ReadWaveFormat(std::vector<uint8_t>(p, p + sizeof f));
  EXPECT_EQ(rec.GetSampleRate(), 22050);
  EXPECT_EQ(rec.GetBitLength(), b8Bit);
  EXPECT_EQ(rec.GetMode(), mMono);
  EXPECT_TRUE(WaveFormatsEqual(rec.GetWaveFormat(), &f));
  const std::vector<uint8_t> stored = rec.WriteWaveFormat();
  ASSERT_EQ(stored.size(), 18u);
  EXPECT_EQ(0, std::memcmp(stored.data(), &f, 18));
  // Bytes that hold no whole format change nothing.
  rec.ReadWaveFormat(std::vector<uint8_t>(p, p + 10));
  WAVEFORMATEX big = MakePCMFormat(16, 2, 48000);
  big.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  big.cbSize = 200;
  const auto* q = reinterpret_cast<const uint8_t*>(&big);
  rec.ReadWaveFormat(std::vector<uint8_t>(q, q + sizeof big));
  EXPECT_EQ(rec.GetSampleRate(), 22050);
}

TEST_F(WaveRecorderUnitTest, AnEqualFormatIsKeptAndNotSentBack) {
  UseWav(1000, 44100, 16, 2);
  TMMWaveRecorder rec;
  TSink sink;
  Configure(rec);
  rec.SetOutput(&sink);
  const WAVEFORMATEX* before = rec.WaveIn()->GetWaveFormat();
  const WAVEFORMATEX same = MakePCMFormat(16, 2, 44100);
  rec.SetWaveFormat(&same);
  EXPECT_EQ(rec.WaveIn()->GetWaveFormat(), before);  // the input was not set again
  EXPECT_TRUE(WaveFormatsEqual(sink.GetWaveFormat(), &same));
  const WAVEFORMATEX other = MakePCMFormat(8, 1, 11025);
  rec.SetWaveFormat(&other);
  EXPECT_EQ(rec.GetSampleRate(), 11025);
  EXPECT_TRUE(WaveFormatsEqual(rec.GetWaveFormat(), &other));
  EXPECT_TRUE(WaveFormatsEqual(sink.GetWaveFormat(), &other));
}

TEST_F(WaveRecorderUnitTest, NoDeviceGivesTheTextOnStart) {
  setenv("WAVEIN_DEVICE", "", 1);
  TMMWaveRecorder rec;
  EXPECT_EQ(rec.GetProductName(), "No wave audio recording device found");
  std::string text;
  try {
    rec.WaveIn()->Start();
  } catch (const EMMWaveInError& e) {
    text = e.Message();
  }
  EXPECT_EQ(text, "No wave audio recording device found");
}

// ALSA's null PCM: a second of silence, judged by sox.
TEST_F(WaveRecorderUnitTest, RecordsASecondFromTheAlsaNullDevice) {
  setenv("WAVEIN_DEVICE", "alsa=null", 1);
  TMMWaveRecorder rec;
  RecEvents ev;
  ev.Hook(rec);
  Configure(rec);
  rec.SetTimeFormat(tfMillisecond);
  rec.SetMaxRecordTime(1000);
  rec.GetWave()->SetFileName(Path("null.wav"));
  rec.WaveIn()->Start();
  ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
  const WavInfo w = ReadWav(Path("null.wav"));
  EXPECT_EQ(w.data.size(), 176400u);
  EXPECT_EQ(w.data.find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(ToolLine("/usr/bin/soxi", {"-D", Path("null.wav")}), "1.000000");
  EXPECT_EQ(ToolLine("/usr/bin/sox", {Path("null.wav"), "-n", "stat"}, "Maximum amplitude", true),
            "Maximum amplitude:     0.000000");
}

// Device files that cannot be recorded from are refused at once with a text that says
// why; none of them blocks (a FIFO without a writer would block a plain open) or records
// silence as if all were well.
TEST_F(WaveRecorderUnitTest, DeviceFilesThatCannotBeRecordedAreRefused) {
  const std::string fifo = Path("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(Path("folder.wav"));
  std::vector<char> cut;
  {
    WriteWav(Path("cut.wav"), 44100, 16, 2, CountingPCM(40000));
    cut = ReadFile(Path("cut.wav"));
    cut.resize(cut.size() - 1000);
    WriteRaw(Path("cut.wav"), cut);
  }
  const std::string notRead =
      "WaveInOpen:\n\rThe sound device cannot be read: not a regular file, or a wave file cut "
      "short.";
  struct Case {
    std::string device, text;
  } cases[] = {
      {fifo, notRead},
      {Path("folder.wav"), notRead},
      {Path("cut.wav"), notRead},
      {Path("missing.wav"), "WaveInOpen:\n\rThe sound device is not present or cannot be opened."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    setenv("WAVEIN_DEVICE", c.device.c_str(), 1);
    // Should anything open the FIFO for reading and wait, a writer releases it after a
    // second, and again each time, so that the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread rescuer([&] {
      for (int i = 0; !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (i < 100) continue;
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    {
      TMMWaveRecorder rec;
      Configure(rec);
      rec.GetWave()->SetFileName(Path("out.wav"));
      try {
        rec.WaveIn()->Start();
      } catch (const EMMWaveInError& e) {
        text = e.Message();
      }
      EXPECT_EQ(rec.WaveIn()->State(), TMMCustomWaveIn::wsClosed);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    rescuer.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(text, c.text);
  }
}

// A WAV file device in WAVE_FORMAT_EXTENSIBLE with the PCM sub-format records exactly
// like its plain twin; a sound file in a format the device cannot record (24 bits, three
// channels, float, an extensible one with another sub-format) is refused as such, and a
// file cut short keeps its own text. The files are judged by sox and soxi.
TEST_F(WaveRecorderUnitTest, WavDeviceFormatsRecordLikeTheirPlainTwinOrAreRefusedAsFormats) {
  const std::vector<char> src = CountingPCM(12000);
  const std::string cannot = "WaveInOpen:\n\rThe actual device can't record this format";
  const std::string notRead =
      "WaveInOpen:\n\rThe sound device cannot be read: not a regular file, or a wave file cut "
      "short.";
  auto Sox = [&](const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"-q", "-n"});
    args.insert(args.end(), {Path(name), "synth", "0.05", "sine", "440"});
    EXPECT_EQ(testsupport::RunProgram("/usr/bin/sox", args).ExitCode, 0);
  };
  struct Case {
    std::string name;
    int rate, bits, channels;
    std::string text;  // empty: records
  } cases[] = {
      {"m8.wav", 11025, 8, 1, ""},        {"xm8.wav", 11025, 8, 1, ""},
      {"s8.wav", 22050, 8, 2, ""},        {"xs8.wav", 22050, 8, 2, ""},
      {"m16.wav", 32000, 16, 1, ""},      {"xm16.wav", 32000, 16, 1, ""},
      {"s16.wav", 44100, 16, 2, ""},      {"xs16.wav", 44100, 16, 2, ""},
      {"s24.wav", 44100, 16, 2, cannot},  {"c3.wav", 44100, 16, 2, cannot},
      {"f32.wav", 44100, 16, 2, cannot},  {"xf16.wav", 44100, 16, 2, cannot},
      {"xv20.wav", 44100, 16, 2, cannot}, {"xcut.wav", 44100, 16, 2, notRead},
  };
  for (const Case& c : cases) {
    if (!c.text.empty() || c.name[0] == 'x') continue;
    WriteWav(Path(c.name), c.rate, c.bits, c.channels, src);
    WriteWavFmt(Path("x" + c.name), ExtensibleFmt(c.rate, c.bits, c.channels, c.bits), src);
  }
  WriteWavFmt(Path("xf16.wav"), ExtensibleFmt(44100, 16, 2, 16, 3), src);
  WriteWavFmt(Path("xv20.wav"), ExtensibleFmt(44100, 16, 2, 20), src);
  std::vector<char> cut = ReadFile(Path("xs16.wav"));
  cut.resize(cut.size() - 100);
  WriteRaw(Path("xcut.wav"), cut);
  Sox("s24.wav", {"-r", "44100", "-b", "24", "-c", "2"});
  Sox("c3.wav", {"-r", "44100", "-b", "16", "-c", "3"});
  Sox("f32.wav", {"-r", "44100", "-e", "floating-point", "-b", "32", "-c", "2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("WAVEIN_DEVICE", Path(c.name).c_str(), 1);
    if (c.text.empty()) {
      // sox reads the device file as the PCM it is.
      EXPECT_EQ(ToolLine("/usr/bin/soxi", {"-s", Path(c.name)}),
                std::to_string(src.size() / (c.bits / 8 * c.channels)));
    }
    TMMWaveRecorder rec;
    RecEvents ev;
    ev.Hook(rec);
    rec.SetSampleRate(c.rate);
    rec.SetBitLength(c.bits == 16 ? b16Bit : b8Bit);
    rec.SetMode(c.channels == 2 ? mStereo : mMono);
    rec.SetMaxRecordTime(static_cast<int32_t>(src.size()));
    rec.GetWave()->SetFileName(Path("out.wav"));
    std::string text;
    try {
      rec.WaveIn()->Start();
    } catch (const EMMWaveInError& e) {
      text = e.Message();
    }
    EXPECT_EQ(text, c.text);
    if (!c.text.empty()) {
      EXPECT_EQ(rec.WaveIn()->State(), TMMCustomWaveIn::wsClosed);
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return ev.stop == 1; }));
    const WavInfo w = ReadWav(Path("out.wav"));
    EXPECT_EQ(w.tag, 1);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.bits, c.bits);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_TRUE(w.data == std::string(src.begin(), src.end()));
    EXPECT_EQ(ToolLine("/usr/bin/sox", {Path(c.name), "-t", "raw", "-"}),
              ToolLine("/usr/bin/sox", {Path("out.wav"), "-t", "raw", "-"}));
  }
}
