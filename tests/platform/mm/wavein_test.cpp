/*
 * Tests the waveIn layer with WAV files, raw files and ALSA's null device, which a test selects
 * through WAVEIN_DEVICE before it calls in. The usual cycle is open, prepare and add buffers,
 * start, wait, reset, unprepare, close. Collector takes the notices under its mutex and can queue
 * a buffer again from inside the callback, while the test thread waits on its condition variable.
 * The device works with pointers into Collector and Buffers, so both must live until it is closed.
 */
#include "platform/mm/wavein.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/dispatcher.h"
#include "tests/support/process.h"
#include "tests/support/pump.h"
#include "tests/support/wavegen.h"

namespace {

// Derives the block and byte rates from the three arguments: 44100 Hz, 16 bits and 2 channels give
// a block of 4 bytes and 176400 bytes a second. Nothing is checked here, so a test can also build
// a format that a device must refuse.
WAVEFORMATEX Pcm(int Rate, int Bits, int Channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(Channels);
  f.nSamplesPerSec = static_cast<DWORD>(Rate);
  f.nBlockAlign = static_cast<WORD>(Channels * Bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  f.wBitsPerSample = static_cast<WORD>(Bits);
  return f;
}

// Collects the buffers a device hands back, from the capture thread.
struct Collector {
  // Guards the fields below, which the callback writes while the test thread reads them.
  std::mutex m;
  std::condition_variable cv;
  std::vector<WAVEHDR*> done;
  // Holds open and close notices too, in order of arrival, while done, sizes and data grow only on
  // WIM_DATA.
  std::vector<UINT> notices;
  // Entry i belongs to done[i]. The size is kept apart because a requeued header turns up in done
  // several times and its dwBytesRecorded changes with each use.
  std::vector<DWORD> sizes;
  std::string data;
  // A test clears this under m before it resets the device, so the buffers that the reset hands
  // back stay out of the queue.
  bool requeue = false;
  HWAVEIN dev = nullptr;

  static void Callback(HWAVEIN hwi, UINT msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
    auto* self = reinterpret_cast<Collector*>(inst);
    std::lock_guard lock(self->m);
    self->notices.push_back(msg);
    // Only a data notice has its p1 read as a header.
    if (msg != WIM_DATA) return;
    auto* h = reinterpret_cast<WAVEHDR*>(p1);
    EXPECT_TRUE(h->dwFlags & WHDR_DONE);
    EXPECT_FALSE(h->dwFlags & WHDR_INQUEUE);
    // Copied before the buffer can be queued again, since the device may then overwrite it.
    self->data.append(h->lpData, h->dwBytesRecorded);
    self->done.push_back(h);
    self->sizes.push_back(h->dwBytesRecorded);
    if (self->requeue) {
      // m is held during this call and is not recursive, so waveInAddBuffer must return without
      // delivering a notice on this thread.
      EXPECT_EQ(waveInAddBuffer(hwi, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    self->cv.notify_all();
  }

  // Returns false if n bytes have not arrived within ms milliseconds. Whole buffers are appended,
  // so data may hold more than n on success.
  bool WaitBytes(size_t n, int ms = 5000) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return data.size() >= n; });
  }
};

// Each header points into the matching element of mem, and the device keeps the header's address.
// Neither vector may be resized while buffers are in use, and a copy of this struct would still
// point at the memory of the original.
struct Buffers {
  std::vector<std::vector<char>> mem;
  std::vector<WAVEHDR> hdr;
  Buffers(int n, DWORD len) : mem(n, std::vector<char>(len)), hdr(n) {
    for (int i = 0; i < n; ++i) {
      hdr[i] = WAVEHDR{};
      hdr[i].lpData = mem[i].data();
      hdr[i].dwBufferLength = len;
    }
  }
};

class WaveInLayerTest : public testing::Test, protected TWaveInFolder {};

}  // namespace

TEST_F(WaveInLayerTest, DeviceListFollowsTheEnvironment) {
  WriteWav(Path("a.wav"), 44100, 16, 2, CountingPCM(400));
  WriteRaw(Path("b.raw"), CountingPCM(400));
  setenv("WAVEIN_DEVICE", "", 1);
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  WAVEINCAPSA caps{};
  EXPECT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

  setenv("WAVEIN_DEVICE", (Path("a.wav") + ":" + Path("b.raw")).c_str(), 1);
  ASSERT_EQ(waveInGetNumDevs(), 2u);
  ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "File a.wav");
  // The file has one format, so one capability bit is set.
  EXPECT_EQ(caps.dwFormats, WAVE_FORMAT_4S16);
  ASSERT_EQ(waveInGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "File b.raw");
  // A raw file has no header to fix its format, so all twelve low bits are set: three rate bands,
  // two sample widths, mono and stereo.
  EXPECT_EQ(caps.dwFormats, 0xFFFu);
  // The mapper stands for the first device in the list, and is refused above when the list has
  // none.
  ASSERT_EQ(waveInGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "File a.wav");
  EXPECT_EQ(waveInGetDevCapsA(2, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

  // A long name is cut to the record's field.
  const std::string longName = Path(std::string(60, 'n') + ".raw");
  WriteRaw(longName, CountingPCM(10));
  setenv("WAVEIN_DEVICE", longName.c_str(), 1);
  ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  // "File " and the 64-character file name make 69 characters; the field takes 31 and a
  // terminator.
  EXPECT_EQ(std::strlen(caps.szPname), 31u);
}

TEST_F(WaveInLayerTest, FormatQueryTable) {
  WriteWav(Path("a.wav"), 22050, 8, 1, CountingPCM(400));
  WriteRaw(Path("b.raw"), CountingPCM(400));
  // A fmt chunk too short for a format.
  const char broken[] = "RIFF\x14\0\0\0WAVEfmt \x04\0\0\0abcd";
  // The range is given by pointers because the text contains zero bytes, and the subtraction drops
  // the terminator of the literal.
  WriteRaw(Path("broken.wav"), std::vector<char>(broken, broken + sizeof broken - 1));
  setenv(
      "WAVEIN_DEVICE",
      (Path("a.wav") + ":" + Path("b.raw") + ":" + Path("missing.wav") + ":" + Path("broken.wav"))
          .c_str(),
      1);
  WAVEFORMATEX mp3 = Pcm(44100, 16, 2);
  // The other fields stay those of an acceptable PCM format, so only the tag can cause the
  // refusal.
  mp3.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  WAVEFORMATEX badBlock = Pcm(44100, 16, 2);
  // Two channels of 16 bits need a block of 4.
  badBlock.nBlockAlign = 3;
  // Device numbers follow the order of the list: 0 is a.wav, 1 b.raw, 2 the missing file, 3 the
  // broken one, and 4 lies past the end. The results keep these cases apart: a missing file gives
  // MMSYSERR_NODRIVER, an unreadable one MMSYSERR_NOTSUPPORTED, and a good file asked for the
  // wrong format WAVERR_BADFORMAT.
  struct Row {
    UINT device;
    WAVEFORMATEX format;
    MMRESULT result;
  } rows[] = {
      {0, Pcm(22050, 8, 1), MMSYSERR_NOERROR},
      {0, Pcm(22050, 16, 1), WAVERR_BADFORMAT},
      {0, Pcm(44100, 8, 1), WAVERR_BADFORMAT},
      {WAVE_MAPPER, Pcm(22050, 8, 1), MMSYSERR_NOERROR},
      {1, Pcm(8000, 8, 1), MMSYSERR_NOERROR},
      {1, Pcm(96000, 16, 2), MMSYSERR_NOERROR},
      {1, mp3, WAVERR_BADFORMAT},
      {1, badBlock, WAVERR_BADFORMAT},
      {1, Pcm(3999, 8, 1), WAVERR_BADFORMAT},
      {2, Pcm(22050, 8, 1), MMSYSERR_NODRIVER},
      {3, Pcm(22050, 8, 1), MMSYSERR_NOTSUPPORTED},
      {4, Pcm(22050, 8, 1), MMSYSERR_BADDEVICEID},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "device " << r.device << " rate " << r.format.nSamplesPerSec
                                    << " bits " << r.format.wBitsPerSample);
    // A query opens nothing, so it needs no place to store a handle.
    EXPECT_EQ(waveInOpen(nullptr, r.device, &r.format, 0, 0, WAVE_FORMAT_QUERY), r.result);
  }
}

// A WAV file's capability bit is the one of the band its rate lies in, so that an element
// that checks the bands lets it record at its own rate; outside the bands only the query
// counts.
TEST_F(WaveInLayerTest, WavFileReportsTheBandOfItsOwnRate) {
  // The expected bits show where the bands lie: 8000 falls in with 11025, 16000 with 22050, and
  // 32000 and 48000 with 44100, while 96000 is in none. The channel count and sample width then
  // pick the bit within the band.
  struct Row {
    int rate, bits, channels;
    DWORD formats;
  } rows[] = {
      {8000, 16, 2, WAVE_FORMAT_1S16},
      {11025, 8, 1, WAVE_FORMAT_1M08},
      {16000, 8, 1, WAVE_FORMAT_2M08},
      {22050, 16, 1, WAVE_FORMAT_2M16},
      {32000, 16, 1, WAVE_FORMAT_4M16},
      {48000, 16, 2, WAVE_FORMAT_4S16},
      {96000, 16, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    // The same path is rewritten for each row, so the layer has to read the header afresh; a
    // result remembered by path would fail from the second row on.
    WriteWav(Path("a.wav"), r.rate, r.bits, r.channels, CountingPCM(400));
    setenv("WAVEIN_DEVICE", Path("a.wav").c_str(), 1);
    WAVEINCAPSA caps{};
    ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.dwFormats, r.formats);
    const WAVEFORMATEX f = Pcm(r.rate, r.bits, r.channels);
    EXPECT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  }
}

// Only regular files are devices; a WAV file whose data chunk claims more than the file
// holds is cut short. Nothing blocks: a FIFO without a writer is refused at once.
TEST_F(WaveInLayerTest, DeviceFilesThatCannotBeReadAreRefused) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("dir"));
  WriteWav(Path("cut.wav"), 22050, 8, 1, CountingPCM(4000));
  std::vector<char> cut = ReadFile(Path("cut.wav"));
  // The header still announces 4000 data bytes, but only 3900 are left.
  cut.resize(cut.size() - 100);
  WriteRaw(Path("cut.wav"), cut);
  const WAVEFORMATEX f = Pcm(22050, 8, 1);
  // Something that exists but cannot serve gives MMSYSERR_NOTSUPPORTED; a path with nothing behind
  // it gives MMSYSERR_NODRIVER.
  struct Row {
    std::string device;
    MMRESULT result;
  } rows[] = {{Path("fifo"), MMSYSERR_NOTSUPPORTED},
              {Path("dir"), MMSYSERR_NOTSUPPORTED},
              {Path("cut.wav"), MMSYSERR_NOTSUPPORTED},
              {Path("none"), MMSYSERR_NODRIVER}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.device);
    setenv("WAVEIN_DEVICE", r.device.c_str(), 1);
    WAVEINCAPSA caps{};
    // An unusable device stays in the list and its capabilities can be read. Only the empty format
    // mask hints at the trouble, and the open tells the reason.
    ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.dwFormats, 0u);
    EXPECT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), r.result);
  }
}

// Records Bytes from device 0 in Format (as fast as buffers are added).
std::string Record(const WAVEFORMATEX& Format, size_t Bytes) {
  Collector c;
  c.requeue = true;
  HWAVEIN dev = nullptr;
  if (waveInOpen(&dev, 0, &Format, reinterpret_cast<uintptr_t>(&Collector::Callback),
                 reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
    return "";
  Buffers b(4, 1024);
  for (auto& h : b.hdr) {
    waveInPrepareHeader(dev, &h, sizeof h);
    waveInAddBuffer(dev, &h, sizeof h);
  }
  waveInStart(dev);
  EXPECT_TRUE(c.WaitBytes(Bytes));
  {
    std::lock_guard lock(c.m);
    // Must happen before the reset; otherwise the callback would queue the returned buffers again
    // and they could not be unprepared.
    c.requeue = false;
  }
  // Called with m released, because the buffers come back through Callback, which locks it.
  waveInReset(dev);
  for (auto& h : b.hdr) waveInUnprepareHeader(dev, &h, sizeof h);
  // Closed before c and b go out of scope, as the device refers to both until then.
  waveInClose(dev);
  std::lock_guard lock(c.m);
  return c.data.substr(0, Bytes);
}

// A WAV file device records 8- or 16-bit mono or stereo PCM, in the plain format or in
// WAVE_FORMAT_EXTENSIBLE with the PCM sub-format, which records exactly like its plain
// twin. Any other format of a sound file is a format the device cannot record
// (WAVERR_BADFORMAT), not a file that cannot be read; a file cut short stays one whatever
// its format. The files sox writes are judged by ffprobe.
TEST_F(WaveInLayerTest, WavFilesRecordPlainOrExtensiblePcmAndRefuseOtherFormats) {
  const std::vector<char> src = CountingPCM(6000);
  // Puts the caller's options between the null input and the output path, so that they describe
  // the file to be written, and generates 0.05 seconds of a 440 Hz tone.
  auto Sox = [&](const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"-q", "-n"});
    args.insert(args.end(), {Path(name), "synth", "0.05", "sine", "440"});
    const testsupport::TRunResult r = testsupport::RunProgram("/usr/bin/sox", args);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  };
  // ffprobe prints one value per line. Turning the line ends into spaces gives text such as
  // "pcm_u8 1 ", hence the trailing space in the table.
  auto Probe = [&](const std::string& name) {
    std::string out =
        testsupport::RunProgram("/usr/bin/ffprobe",
                                {"-v", "error", "-show_entries", "stream=codec_name,channels",
                                 "-of", "default=nw=1:nk=1", Path(name)})
            .Out;
    for (char& ch : out)
      if (ch == '\n') ch = ' ';
    return out;
  };
  // The numbers are the format requested, not always the one in the file: s24.wav holds 24-bit
  // samples but is asked for 16. A leading x marks a file with an extensible header.
  struct Row {
    std::string name;
    int rate, bits, channels;  // the format asked for
    MMRESULT result;
    std::string probe;  // ffprobe's codec and channels; empty: not asked
  } rows[] = {
      {"m8.wav", 22050, 8, 1, MMSYSERR_NOERROR, "pcm_u8 1 "},
      {"s8.wav", 22050, 8, 2, MMSYSERR_NOERROR, "pcm_u8 2 "},
      {"m16.wav", 22050, 16, 1, MMSYSERR_NOERROR, "pcm_s16le 1 "},
      {"s16.wav", 44100, 16, 2, MMSYSERR_NOERROR, "pcm_s16le 2 "},
      {"xm8.wav", 22050, 8, 1, MMSYSERR_NOERROR, "pcm_u8 1 "},
      {"xs8.wav", 22050, 8, 2, MMSYSERR_NOERROR, "pcm_u8 2 "},
      {"xm16.wav", 22050, 16, 1, MMSYSERR_NOERROR, "pcm_s16le 1 "},
      {"xs16.wav", 44100, 16, 2, MMSYSERR_NOERROR, "pcm_s16le 2 "},
      {"xs16v12.wav", 44100, 16, 2, MMSYSERR_NOERROR, ""},  // 12 valid bits of 16
      {"s24.wav", 44100, 16, 2, WAVERR_BADFORMAT, "pcm_s24le 2 "},
      {"c3.wav", 44100, 16, 2, WAVERR_BADFORMAT, "pcm_s16le 3 "},
      {"f32.wav", 44100, 16, 2, WAVERR_BADFORMAT, "pcm_f32le 2 "},
      {"xf16.wav", 44100, 16, 2, WAVERR_BADFORMAT, ""},    // float sub-format
      {"xv20.wav", 44100, 16, 2, WAVERR_BADFORMAT, ""},    // more valid bits than bits
      {"xshort.wav", 44100, 16, 2, WAVERR_BADFORMAT, ""},  // cbSize 0: no sub-format
      {"xcut.wav", 44100, 16, 2, MMSYSERR_NOTSUPPORTED, ""},
      {"s24cut.wav", 44100, 16, 2, MMSYSERR_NOTSUPPORTED, ""},
  };
  // Each of these four rows supplies the format for two files with the same samples: m8.wav is
  // plain and xm8.wav its extensible twin.
  for (const char* n : {"m8", "s8", "m16", "s16"}) {
    const Row& r = *std::find_if(std::begin(rows), std::end(rows),
                                 [&](const Row& x) { return x.name == std::string(n) + ".wav"; });
    WriteWav(Path(r.name), r.rate, r.bits, r.channels, src);
    WriteWavFmt(Path("x" + r.name), ExtensibleFmt(r.rate, r.bits, r.channels, r.bits), src);
  }
  // The container stays 16 bits wide and only the valid bits drop to 12, so the file still records
  // as 16-bit PCM.
  WriteWavFmt(Path("xs16v12.wav"), ExtensibleFmt(44100, 16, 2, 12), src);
  WriteWavFmt(Path("xf16.wav"), ExtensibleFmt(44100, 16, 2, 16, 3), src);
  WriteWavFmt(Path("xv20.wav"), ExtensibleFmt(44100, 16, 2, 20), src);
  // Keeps the first 18 bytes, the size of a plain WAVEFORMATEX, and zeroes the two at offset 16,
  // which are cbSize. The tag still says extensible, but no sub-format follows.
  WriteWavFmt(Path("xshort.wav"),
              ExtensibleFmt(44100, 16, 2, 16).substr(0, 18).replace(16, 2, 2, '\0'), src);
  Sox("s24.wav", {"-r", "44100", "-b", "24", "-c", "2"});
  Sox("c3.wav", {"-r", "44100", "-b", "16", "-c", "3"});
  Sox("f32.wav", {"-r", "44100", "-e", "floating-point", "-b", "32", "-c", "2"});
  // Made last, because each is a copy of a file written above without its final 100 bytes. The
  // s24cut row has two reasons for refusal, and the truncation must win.
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"xs16.wav", "xcut.wav"}, {"s24.wav", "s24cut.wav"}}) {
    std::vector<char> cut = ReadFile(Path(from));
    cut.resize(cut.size() - 100);
    WriteRaw(Path(to), cut);
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (!r.probe.empty()) {
      // An independent reader confirms what the file holds, so a wrong result below cannot be
      // blamed on a badly written file.
      EXPECT_EQ(Probe(r.name), r.probe);
    }
    setenv("WAVEIN_DEVICE", Path(r.name).c_str(), 1);
    const WAVEFORMATEX f = Pcm(r.rate, r.bits, r.channels);
    EXPECT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), r.result);
    // Starts as null, so the close below runs only if an open stored a handle.
    HWAVEIN dev = nullptr;
    // A real open must give the same answer as the query.
    EXPECT_EQ(waveInOpen(&dev, 0, &f, 0, 0, CALLBACK_NULL), r.result);
    if (dev) waveInClose(dev);
    WAVEINCAPSA caps{};
    ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    if (r.result != MMSYSERR_NOERROR) {
      EXPECT_EQ(caps.dwFormats, 0u);
      continue;
    }
    EXPECT_NE(caps.dwFormats, 0u);
    EXPECT_EQ(caps.wChannels, r.channels);
    // Another PCM format is still refused: the file records its own only.
    const WAVEFORMATEX other = Pcm(r.rate, r.bits == 8 ? 16 : 8, r.channels);
    EXPECT_EQ(waveInOpen(nullptr, 0, &other, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    // Compared as a bool, which keeps a failure from printing 6000 bytes of sample data.
    EXPECT_TRUE(Record(f, src.size()) == std::string(src.begin(), src.end()));
  }
}

TEST_F(WaveInLayerTest, RecordsTheFileThenSilenceInWholeBlocks) {
  const std::vector<char> src = CountingPCM(10000);
  WriteWav(Path("a.wav"), 44100, 16, 2, src);
  setenv("WAVEIN_DEVICE", Path("a.wav").c_str(), 1);
  const WAVEFORMATEX f = Pcm(44100, 16, 2);
  Collector c;
  c.requeue = true;
  HWAVEIN dev = nullptr;
  ASSERT_EQ(waveInOpen(&dev, 0, &f, reinterpret_cast<uintptr_t>(&Collector::Callback),
                       reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  Buffers b(4, 1001);  // 1000 usable bytes: whole blocks only
  for (auto& h : b.hdr) {
    ASSERT_EQ(waveInPrepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(dev, &h, sizeof h), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(dev), MMSYSERR_NOERROR);
  // The file holds 10000 bytes, so at least 4000 bytes of silence must follow it.
  ASSERT_TRUE(c.WaitBytes(14000));
  {
    std::lock_guard lock(c.m);
    c.requeue = false;
  }
  EXPECT_EQ(waveInReset(dev), MMSYSERR_NOERROR);
  MMTIME t{};
  t.wType = TIME_BYTES;
  EXPECT_EQ(waveInGetPosition(dev, &t, sizeof t), MMSYSERR_NOERROR);
  for (auto& h : b.hdr) EXPECT_EQ(waveInUnprepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(dev), MMSYSERR_NOERROR);

  std::lock_guard lock(c.m);
  EXPECT_EQ(c.notices.front(), WIM_OPEN);
  // The list is read right after waveInClose, so the close notice has to be delivered before that
  // call returns.
  EXPECT_EQ(c.notices.back(), WIM_CLOSE);
  ASSERT_GE(c.data.size(), 14000u);
  EXPECT_EQ(c.data.size() % 4, 0u);
  // The position was read after the reset, so the reset must leave it standing at the number of
  // bytes handed back.
  EXPECT_EQ(t.u.cb, c.data.size());
  EXPECT_EQ(0, std::memcmp(c.data.data(), src.data(), src.size()));
  // Silence is zero for 16-bit samples, so no other byte may appear past the end of the file.
  EXPECT_EQ(c.data.find_first_not_of('\0', src.size()), std::string::npos);
  // Full buffers while running; the reset hands back the rest as they are.
  size_t full = 0;
  while (full < c.sizes.size() && c.sizes[full] == 1000) ++full;
  // full counts the leading buffers of 1000 bytes, so at least 14 of them are needed to reach
  // 14000.
  EXPECT_GE(full * 1000, 14000u);
  // After the first short buffer no full one may follow.
  for (size_t i = full; i < c.sizes.size(); ++i) EXPECT_LT(c.sizes[i], 1000u);
}

TEST_F(WaveInLayerTest, StopHandsBackThePartBufferAndResetTheRest) {
  WriteRaw(Path("a.raw"), CountingPCM(100000));
  setenv("WAVEIN_DEVICE", Path("a.raw").c_str(), 1);
  // Paces the file at its byte rate. Without this the data comes as fast as buffers are added, and
  // all three could be full before the stop.
  setenv("WAVEIN_REALTIME", "1", 1);
  const WAVEFORMATEX f = Pcm(8000, 8, 1);  // 8000 bytes a second
  Collector c;
  HWAVEIN dev = nullptr;
  ASSERT_EQ(waveInOpen(&dev, 0, &f, reinterpret_cast<uintptr_t>(&Collector::Callback),
                       reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  Buffers b(3, 8000);  // a second each
  for (auto& h : b.hdr) {
    ASSERT_EQ(waveInPrepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(dev, &h, sizeof h), MMSYSERR_NOERROR);
  }
  // A queued buffer belongs to the device: it can be neither added twice nor unprepared until it
  // is handed back.
  EXPECT_EQ(waveInAddBuffer(dev, &b.hdr[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(dev, &b.hdr[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // Taken before the start, with the end time taken after the stop, so the interval encloses the
  // whole recording. The upper bound therefore holds on a slow machine too: 0.2 seconds allow 1601
  // bytes.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(waveInStart(dev), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(waveInStop(dev), MMSYSERR_NOERROR);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  {
    std::lock_guard lock(c.m);
    // The stop returns only the buffer being filled; the other two stay queued.
    ASSERT_EQ(c.done.size(), 1u);
    EXPECT_EQ(c.done[0], &b.hdr[0]);
    // Real time: about 0.2 s of data, never more than the time that passed.
    EXPECT_GT(c.data.size(), 0u);
    EXPECT_LE(c.data.size(), static_cast<size_t>(elapsed * 8000) + 1);
  }
  // Refused because of those two buffers, and the device must remain usable for the reset that
  // follows.
  EXPECT_EQ(waveInClose(dev), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInReset(dev), MMSYSERR_NOERROR);
  {
    std::lock_guard lock(c.m);
    ASSERT_EQ(c.done.size(), 3u);
    // The second buffer was never reached, so it comes back empty.
    EXPECT_EQ(c.done[1]->dwBytesRecorded, 0u);
  }
  for (auto& h : b.hdr) EXPECT_EQ(waveInUnprepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
  // Preset to a value that is no device here, so a call that left it untouched would be noticed.
  UINT id = 99;
  EXPECT_EQ(waveInGetID(dev, &id), MMSYSERR_NOERROR);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(waveInClose(dev), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(dev), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInStart(dev), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveInLayerTest, WindowCallbackPostsTheNotices) {
  WriteRaw(Path("a.raw"), CountingPCM(1000));
  setenv("WAVEIN_DEVICE", Path("a.raw").c_str(), 1);
  std::vector<TMessage> got;
  // got has no lock, so the handler must run on this thread, as it does when PumpUntil delivers
  // the posted messages.
  THiddenWindow wnd([&](TMessage& m) { got.push_back(m); });
  const WAVEFORMATEX f = Pcm(11025, 8, 1);
  HWAVEIN dev = nullptr;
  ASSERT_EQ(waveInOpen(&dev, 0, &f, wnd.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  Buffers b(1, 512);
  ASSERT_EQ(waveInPrepareHeader(dev, &b.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(dev, &b.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(dev), MMSYSERR_NOERROR);
  // The open notice and one data notice: the single buffer is not queued again, so no more data
  // can follow.
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= 2; }));
  ASSERT_EQ(waveInUnprepareHeader(dev, &b.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(dev), MMSYSERR_NOERROR);
  // The close notice is posted, so it needs another round of pumping after waveInClose has
  // returned.
  ASSERT_TRUE(PumpUntil([&] { return got.size() >= 3; }));
  EXPECT_EQ(got[0].Msg, MM_WIM_OPEN);
  EXPECT_EQ(got[1].Msg, MM_WIM_DATA);
  EXPECT_EQ(got[1].WParam, reinterpret_cast<uintptr_t>(dev));
  // The message carries the address of the header itself, so b has to outlive its delivery.
  EXPECT_EQ(got[1].LParam, reinterpret_cast<intptr_t>(&b.hdr[0]));
  EXPECT_EQ(b.hdr[0].dwBytesRecorded, 512u);
  EXPECT_EQ(got[2].Msg, MM_WIM_CLOSE);
}

TEST_F(WaveInLayerTest, ErrorTextsAndBadCalls) {
  char text[256];
  EXPECT_EQ(waveInGetErrorTextA(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "The sound device cannot record in this format.");
  char small[8];
  EXPECT_EQ(waveInGetErrorTextA(MMSYSERR_NOMEM, small, sizeof small), MMSYSERR_NOERROR);
  // The text is cut to seven characters and a terminator, and the call still succeeds.
  EXPECT_EQ(std::strlen(small), 7u);
  EXPECT_EQ(waveInGetErrorTextA(12345, text, sizeof text), MMSYSERR_BADERRNUM);

  WriteRaw(Path("a.raw"), CountingPCM(1000));
  setenv("WAVEIN_DEVICE", Path("a.raw").c_str(), 1);
  const WAVEFORMATEX f = Pcm(11025, 8, 1);
  HWAVEIN dev = nullptr;
  EXPECT_EQ(waveInOpen(&dev, 0, &f, 0, 0, 0x00050000), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveInOpen(&dev, 0, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveInOpen(&dev, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffers b(1, 64);
  // The header was never prepared, so it does not enter the queue, and the close below succeeds
  // without a reset.
  EXPECT_EQ(waveInAddBuffer(dev, &b.hdr[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(waveInClose(dev), MMSYSERR_NOERROR);
}

// ALSA's null PCM records silence without any hardware.
TEST_F(WaveInLayerTest, AlsaNullDeviceRecordsSilence) {
  // The alsa= prefix makes the entry name an ALSA PCM instead of a file path.
  setenv("WAVEIN_DEVICE", "alsa=null", 1);
  ASSERT_EQ(waveInGetNumDevs(), 1u);
  WAVEINCAPSA caps{};
  ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "ALSA null");
  const WAVEFORMATEX f = Pcm(44100, 16, 2);
  ASSERT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  Collector c;
  c.requeue = true;
  HWAVEIN dev = nullptr;
  ASSERT_EQ(waveInOpen(&dev, 0, &f, reinterpret_cast<uintptr_t>(&Collector::Callback),
                       reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  Buffers b(4, 4096);
  for (auto& h : b.hdr) {
    ASSERT_EQ(waveInPrepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(dev, &h, sizeof h), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(dev), MMSYSERR_NOERROR);
  // Three full buffers, 12288 bytes.
  EXPECT_TRUE(c.WaitBytes(3 * 4096));
  {
    std::lock_guard lock(c.m);
    c.requeue = false;
  }
  ASSERT_EQ(waveInReset(dev), MMSYSERR_NOERROR);
  for (auto& h : b.hdr) EXPECT_EQ(waveInUnprepareHeader(dev, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(dev), MMSYSERR_NOERROR);
  std::lock_guard lock(c.m);
  // The format is 16-bit, where silence is all zero bytes.
  EXPECT_EQ(c.data.find_first_not_of('\0'), std::string::npos);
}
