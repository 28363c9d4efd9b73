/*
 * These tests run the MP3 encoder and decoder controls on files made by sox and lame, and check
 * the results with ffprobe, ffmpeg, soxi and mpg123. Both controls work alike: files are set, work
 * is started, and frame events followed by one end or failure event arrive while the test pumps
 * its event queue. Besides the output, the tests hold the controls to raising nothing after a
 * stop, leaving the source whole when a job fails, and surviving being freed from their own
 * handlers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/activex/mp3decoder.h"
#include "platform/activex/mp3encoder.h"
#include "tests/fixtures/disc_image.h"
#include "tests/platform/activex/events.h"

namespace {

using activextest::TEventLog;
using fixtures::RunTool;

// Gives a test its own temporary folder and the helpers that make and inspect audio files in it.
// The folder goes away with the fixture, so file names may repeat between tests.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is written to a folder
    // that does not exist.
    ASSERT_TRUE(Dir.isValid());
    Folder = Dir.path().toStdString();
  }
  std::string File(const std::string& Name) const { return Folder + "/" + Name; }
  // A two-tone WAV file made by sox.
  std::string SoxWav(const std::string& Name, int Rate, int Channels, int Bits, double Seconds) {
    const std::string path = File(Name);
    // The helper returns a value, so it cannot use ASSERT; if sox fails, the path still comes back
    // and the test goes on with the failure recorded.
    EXPECT_TRUE(RunTool("/usr/bin/sox",
                        {"-n", "-r", std::to_string(Rate), "-c", std::to_string(Channels), "-b",
                         std::to_string(Bits), path, "synth", std::to_string(Seconds), "sine",
                         "440", "sine", "660", "vol", "0.5"},
                        Folder));
    return path;
  }
  // Returns the bare value of one stream entry: the output format leaves out section names and
  // keys, and the line end is trimmed, so results compare directly with strings such as "44100".
  // Count makes ffprobe go through the whole stream, which nb_read_frames needs.
  std::string Probe(const std::string& Path, const std::string& Entry, bool Count = false) {
    std::vector<std::string> args{"-v", "error", "-select_streams", "a:0"};
    if (Count) args.push_back("-count_frames");
    args.insert(args.end(), {"-show_entries", "stream=" + Entry, "-of", "default=nw=1:nk=1", Path});
    std::string out;
    EXPECT_TRUE(RunTool("/usr/bin/ffprobe", args, Folder, &out));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  QTemporaryDir Dir;
  std::string Folder;
};

TEST_F(CodecTest, EncoderWritesTheChosenRateAtFortyFourKilohertzAndKnowsItsFrames) {
  struct TCase {
    // The sources differ in rate, channels and width, while the encoder is set to 44100 Hz for all
    // three, so two of the cases also need a change of rate.
    int Rate, Channels, Bits, BitRate;
  } cases[] = {{44100, 2, 16, 128000}, {22050, 1, 8, 64000}, {48000, 2, 16, 320000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rate) + " Hz " + std::to_string(c.BitRate) + " bps");
    const std::string wav = SoxWav("in.wav", c.Rate, c.Channels, c.Bits, 3.0);
    const std::string mp3 = File("out " + std::to_string(c.BitRate) + ".mp3");
    activex::TMP3Encoder enc;
    TEventLog log;
    // -1 marks that no frame event has come yet.
    int32_t totalAtFirst = -1;
    enc.OnActFrame = [&](int32_t F) {
      // The total is read inside the first event, because a progress display needs it from the
      // start; later it must still be the same number.
      if (totalAtFirst < 0) totalAtFirst = enc.TotalFrames();
      log.Position(F);
    };
    enc.OnThreadEnded = [&] { log.End(); };
    enc.OnFailure = [&](int32_t C, const std::string& T) { log.Fail(C, T); };
    enc.SetSamplingRate(44100);
    enc.SetBitRate(c.BitRate);
    enc.SetFiles(wav, mp3);
    enc.StartEncoding();
    ASSERT_TRUE(log.WaitEnd());
    activextest::Drain();
    ASSERT_EQ(log.Kinds.back(), "end") << log.Failure;
    EXPECT_EQ(log.Ends, 1);
    EXPECT_EQ(Probe(mp3, "sample_rate"), "44100");
    EXPECT_EQ(Probe(mp3, "bit_rate"), std::to_string(c.BitRate));
    // ffprobe's own count is the measure. Three seconds at 1152 samples a frame are about 115
    // frames, and the encoder may differ by two for delay and padding at the ends.
    const int counted = std::stoi(Probe(mp3, "nb_read_frames", true));
    EXPECT_NEAR(enc.TotalFrames(), counted, 2);
    EXPECT_EQ(totalAtFirst, enc.TotalFrames());
    ASSERT_FALSE(log.Values.empty());
    // Frame numbers must rise with every event, without repeats.
    for (size_t i = 1; i < log.Values.size(); ++i) EXPECT_GT(log.Values[i], log.Values[i - 1]);
    EXPECT_NEAR(log.Values.back(), counted, 2);
  }
}

TEST_F(CodecTest, EncoderFailuresComeAsOneFailureAndNeverCutTheSource) {
  const std::string wav = SoxWav("song.wav", 44100, 2, 16, 1.0);
  const std::string text = File("notes.wav");
  std::ofstream(text) << "not a wave file at all";
  struct stat before {};
  // The size before any attempt; one case names this file as its own target, and opening it for
  // writing would cut it to nothing.
  ASSERT_EQ(::stat(wav.c_str(), &before), 0);
  struct TCase {
    std::string Source, Target, Text;
  } cases[] = {
      {text, File("a.mp3"), "not a WAV file"},
      {File("missing.wav"), File("b.mp3"), "Cannot open"},
      {wav, wav, "same file"},
      {wav, File("no folder/c.mp3"), "Cannot create"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new encoder and log for each case, so no failure can come from the case before.
    activex::TMP3Encoder enc;
    TEventLog log;
    activextest::WireCodec(enc, log);
    enc.SetFiles(c.Source, c.Target);
    enc.StartEncoding();
    ASSERT_TRUE(log.WaitEnd());
    activextest::Drain();
    // Just one event: no progress before the failure and no end after it.
    EXPECT_EQ(log.Kinds, std::vector<std::string>{"fail"});
    EXPECT_NE(log.Failure.find(c.Text), std::string::npos) << log.Failure;
  }
  struct stat after {};
  ASSERT_EQ(::stat(wav.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
}

TEST_F(CodecTest, StoppedEncodingRaisesNothingAfterwards) {
  // A minute of audio, so that the encoder is still busy when the first frame event arrives.
  const std::string wav = SoxWav("long.wav", 44100, 2, 16, 60.0);
  activex::TMP3Encoder enc;
  TEventLog log;
  activextest::WireCodec(enc, log);
  // Stopped from its first progress event: nothing follows.
  enc.OnActFrame = [&](int32_t F) {
    log.Position(F);
    // Stops the encoder from within its own event, so the stop has to work while the control is in
    // the middle of calling a handler.
    enc.StopEncoding();
  };
  enc.SetFiles(wav, File("long.mp3"));
  enc.StartEncoding();
  ASSERT_TRUE(PumpUntil([&] { return !log.Values.empty(); }));
  // Anything the worker had queued before the stop would be delivered here and break the check for
  // one event.
  activextest::Drain();
  EXPECT_EQ(log.Kinds, std::vector<std::string>{"pos"});
  enc.StopEncoding();  // idle: nothing happens
}

TEST_F(CodecTest, ControlsFreedFromTheirOwnEndEventGoCleanly) {
  const std::string wav = SoxWav("short.wav", 44100, 2, 16, 0.5);
  // On the heap, as the control is released through Free from its own handler and not by leaving a
  // scope.
  auto* enc = new activex::TMP3Encoder();
  bool ended = false;
  enc->OnThreadEnded = [&ended, enc] {
    enc->Free();
    // The captured reference lives in the handler, which is a member of the encoder. This line
    // therefore works only if Free puts off the destruction until the handler has returned.
    ended = true;
  };
  enc->SetFiles(wav, File("short.mp3"));
  enc->StartEncoding();
  ASSERT_TRUE(PumpUntil([&] { return ended; }, 60000));

  auto* dec = new activex::TMP3Decoder();
  bool failed = false;
  // The missing source makes the decoder end through its failure event, which covers the other way
  // a control can be freed by a handler.
  dec->OnFailure = [&failed, dec](int32_t, const std::string&) {
    dec->Free();
    failed = true;
  };
  dec->SetFiles(File("missing.mp3"), File("x.wav"));
  dec->StartDecoding();
  ASSERT_TRUE(PumpUntil([&] { return failed; }, 60000));
  // Gives a release that was put off the chance to run inside the test.
  activextest::Drain();
}

// Little-endian 16-bit samples of a file from byte Offset on.
std::vector<int16_t> Samples(const std::string& Path, size_t Offset) {
  const std::vector<uint8_t> b = fixtures::ReadFile(Path);
  // A file no longer than Offset gives an empty result, and an odd last byte is dropped by the
  // division.
  std::vector<int16_t> s((b.size() > Offset ? b.size() - Offset : 0) / 2);
  // The bytes are copied as they lie, so the values are right on a little-endian host.
  if (!s.empty()) std::memcpy(s.data(), b.data() + Offset, s.size() * 2);
  return s;
}

TEST_F(CodecTest, DecoderWritesWhatFfmpegDecodes) {
  struct TCase {
    int Rate, Channels;
    const char* Kbps;
  } cases[] = {{44100, 2, "160"}, {22050, 1, "64"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rate) + " Hz, " + std::to_string(c.Channels) + " channels");
    const std::string wav = SoxWav("source.wav", c.Rate, c.Channels, 16, 4.0);
    const std::string mp3 = File("lame.mp3");
    // Here lame writes its info frame, which tells a decoder how much delay and padding to drop.
    ASSERT_TRUE(RunTool("/usr/bin/lame", {"--quiet", "-b", c.Kbps, wav, mp3}, Folder));
    activex::TMP3Decoder dec;
    TEventLog log;
    int32_t totalAtFirst = -1;
    dec.OnActFrame = [&](int32_t F) {
      if (totalAtFirst < 0) totalAtFirst = dec.TotalFrames();
      log.Position(F);
    };
    dec.OnThreadEnded = [&] { log.End(); };
    dec.OnFailure = [&](int32_t C, const std::string& T) { log.Fail(C, T); };
    const std::string out = File("decoded.wav");
    dec.SetFiles(mp3, out);
    dec.StartDecoding();
    ASSERT_TRUE(log.WaitEnd());
    activextest::Drain();
    ASSERT_EQ(log.Kinds.back(), "end") << log.Failure;
    EXPECT_EQ(log.Ends, 1);
    const int counted = std::stoi(Probe(mp3, "nb_read_frames", true));
    EXPECT_NEAR(dec.TotalFrames(), counted, 1);
    EXPECT_EQ(totalAtFirst, dec.TotalFrames());
    // The last frame event has to reach the total exactly, so that a progress display ends full.
    EXPECT_EQ(log.Values.back(), dec.TotalFrames());

    // The stream's own rate and channels, 16 bits.
    std::string text;
    ASSERT_TRUE(RunTool("/usr/bin/soxi", {"-r", out}, Folder, &text));
    EXPECT_EQ(std::stoi(text), c.Rate);
    ASSERT_TRUE(RunTool("/usr/bin/soxi", {"-c", out}, Folder, &text));
    EXPECT_EQ(std::stoi(text), c.Channels);
    ASSERT_TRUE(RunTool("/usr/bin/soxi", {"-b", out}, Folder, &text));
    EXPECT_EQ(std::stoi(text), 16);
    const std::string raw = File("ffmpeg.raw");
    ASSERT_TRUE(RunTool(
        "/usr/bin/ffmpeg",
        {"-v", "error", "-y", "-i", mp3, "-f", "s16le", "-acodec", "pcm_s16le", raw}, Folder));
    // The decoder's WAV header takes 44 bytes, while ffmpeg's raw output starts with the first
    // sample.
    const std::vector<int16_t> ours = Samples(out, 44), theirs = Samples(raw, 0);
    // Both decoders drop the encoder's delay and padding; the samples agree within rounding.
    ASSERT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()),
                1152.0 * c.Channels);
    // The lengths may differ by up to one frame, so only the common part is compared.
    const size_t n = std::min(ours.size(), theirs.size());
    int worst = 0;
    // The operands are promoted to int, so even the largest difference of two 16-bit samples,
    // 65535, does not overflow.
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 8);
  }
}

TEST_F(CodecTest, DecoderFailuresComeAsOneFailureAndNeverCutTheSource) {
  const std::string wav = SoxWav("s.wav", 44100, 2, 16, 1.0);
  const std::string mp3 = File("s.mp3");
  ASSERT_TRUE(RunTool("/usr/bin/lame", {"--quiet", wav, mp3}, Folder));
  const std::string text = File("notes.mp3");
  // An MPEG frame starts with a byte of 0xFF, which a file full of the letter z does not contain,
  // so the search for a frame has to give up.
  std::ofstream(text) << std::string(5000, 'z');
  // Taken before the cases run, one of which names this MP3 file as both source and target.
  const size_t size = fixtures::ReadFile(mp3).size();
  struct TCase {
    std::string Source, Target, Text;
  } cases[] = {
      {text, File("a.wav"), "holds no MPEG audio"},
      {File("missing.mp3"), File("b.wav"), "Cannot open"},
      {mp3, mp3, "same file"},
      {mp3, File("no folder/c.wav"), "Cannot create"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    activex::TMP3Decoder dec;
    TEventLog log;
    activextest::WireCodec(dec, log);
    dec.SetFiles(c.Source, c.Target);
    dec.StartDecoding();
    ASSERT_TRUE(log.WaitEnd());
    activextest::Drain();
    EXPECT_EQ(log.Kinds, std::vector<std::string>{"fail"});
    EXPECT_NE(log.Failure.find(c.Text), std::string::npos) << log.Failure;
  }
  // The refused jobs must have left the source at its full length.
  EXPECT_EQ(fixtures::ReadFile(mp3).size(), size);
}

// The data chunk of a WAV file.
std::vector<uint8_t> WavData(const std::vector<uint8_t>& B) {
  // Skips the RIFF mark, the size and the WAVE mark, 12 bytes in all, to reach the first chunk.
  size_t at = 12;
  while (at + 8 <= B.size()) {
    uint32_t size;
    std::memcpy(&size, &B[at + 4], 4);
    // A size that reaches past the end of the file is cut to what is there, so a data chunk with
    // an overlong size still gives its samples.
    if (std::memcmp(&B[at], "data", 4) == 0)
      return std::vector<uint8_t>(
          B.begin() + static_cast<long>(at + 8),
          B.begin() + static_cast<long>(std::min<size_t>(B.size(), at + 8 + size)));
    // Chunks start at even offsets, so an odd size has a padding byte after it: a chunk of 5 bytes
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// The samples of a plain `mpg123 -w` for the audio that is there: nothing gained or lost
// at the start of a file that is damaged, cut short or followed by junk.
TEST_F(CodecTest, DecoderGivesThePlainMpg123SamplesOfDamagedAndCutFiles) {
  // Without dither, so that the stream, and where the junk falls in it, is the same each run.
  const std::string wav = File("g.wav");
  ASSERT_TRUE(RunTool("/usr/bin/sox",
                      {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "5", "sine",
                       "440", "sine", "660", "vol", "0.5"},
                      Folder));
  const std::string clean = File("g.mp3");
  ASSERT_TRUE(RunTool("/usr/bin/lame", {"--quiet", "-b", "128", wav, clean}, Folder));
  const std::vector<uint8_t> mp3 = fixtures::ReadFile(clean);
  // Noise from a fixed seed, so a case has the same bytes in each run; only the low byte of each
  // number is kept.
  auto junk = [](size_t N, unsigned Seed) {
    std::mt19937 rng(Seed);
    std::vector<uint8_t> b(N);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
  };
  // Works on a copy, so the clean stream stays the base for every case. At equal to its size
  // appends.
  auto with = [&](size_t At, const std::vector<uint8_t>& J) {
    std::vector<uint8_t> b = mp3;
    b.insert(b.begin() + static_cast<long>(At), J.begin(), J.end());
    return b;
  };
  auto cut = [&](size_t N) {
    return std::vector<uint8_t>(mp3.begin(), mp3.begin() + static_cast<long>(N));
  };
  struct TCase {
    const char* Name;
    // Every case owns its complete file content, as all of them are written in turn to the same
    // name.
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"clean", mp3},
      {"trailing zeros", with(mp3.size(), std::vector<uint8_t>(3000, 0))},
      {"random bytes at a third", with(mp3.size() / 3, junk(700, 6))},
      {"random bytes at the middle", with(mp3.size() / 2, junk(700, 7))},
      {"zeros at the middle", with(mp3.size() / 2, std::vector<uint8_t>(500, 0))},
      {"cut at two thirds", cut(mp3.size() * 2 / 3 + 77)},
      {"cut at a third", cut(mp3.size() / 3 + 5)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string src = File("case.mp3"), out = File("case.wav"), ref = File("ref.wav");
    // The temporary stream is closed at the end of this statement, so the decoder finds the
    // complete file.
    std::ofstream(src, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.Bytes.data()), static_cast<long>(c.Bytes.size()));
    activex::TMP3Decoder dec;
    TEventLog log;
    activextest::WireCodec(dec, log);
    dec.SetFiles(src, out);
    dec.StartDecoding();
    ASSERT_TRUE(log.WaitEnd());
    activextest::Drain();
    // Damage is no failure: the control has to finish with an end event in every case.
    EXPECT_EQ(log.Kinds.back(), "end") << log.Failure;
    // The reference is made from the same damaged file, so both decoders have the same gaps to get
    // over.
    ASSERT_TRUE(RunTool("/usr/bin/mpg123", {"-q", "-w", ref, src}, Folder));
    const std::vector<uint8_t> ours = WavData(fixtures::ReadFile(out));
    const std::vector<uint8_t> theirs = WavData(fixtures::ReadFile(ref));
    // WavData gives an empty vector when it finds no data chunk, and two empty vectors would
    // compare equal.
    ASSERT_GT(theirs.size(), 0u);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
  }
}

// A FIFO as the source is refused at once: the worker never waits in its open, so a stop
// (Abort) and the control's end never wait either.
TEST_F(CodecTest, DecoderRefusesAFifoAtOnceSoStoppingNeverWaits) {
  const std::string fifo = File("pipe.mp3");
  // Nobody opens the writing end, so a plain blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  activex::TMP3Decoder dec;
  TEventLog log;
  activextest::WireCodec(dec, log);
  dec.SetFiles(fifo, File("pipe.wav"));
  dec.StartDecoding();
  // The wait is limited and its result kept, because a worker that hangs has to be released before
  // the test may fail.
  const bool ended = log.WaitEnd(10000);
  if (!ended) {
    // Let a worker stuck in its open go, so that the test ends.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // Opening a FIFO for both reading and writing does not wait on Linux and supplies the missing
    // writer, so the worker's open returns and this stop can finish. The descriptor is closed only
    // afterwards.
    dec.StopDecoding();
    if (fd >= 0) ::close(fd);
  }
  // Asserted only after the release above, since returning earlier would leave the decoder's
  // destructor waiting for the worker.
  ASSERT_TRUE(ended);
  activextest::Drain();
  EXPECT_EQ(log.Kinds, std::vector<std::string>{"fail"});
  EXPECT_NE(log.Failure.find("Cannot open " + fifo), std::string::npos) << log.Failure;
  // The job has already failed by now, so this stop meets an idle control and has to return.
  dec.StopDecoding();
}

TEST_F(CodecTest, StoppedDecodingRaisesNothingAfterwards) {
  // Two minutes of audio give the worker plenty left to do when the stop comes.
  const std::string wav = SoxWav("long.wav", 44100, 2, 16, 120.0);
  const std::string mp3 = File("long.mp3");
  ASSERT_TRUE(RunTool("/usr/bin/lame", {"--quiet", "-b", "64", wav, mp3}, Folder));
  activex::TMP3Decoder dec;
  TEventLog log;
  activextest::WireCodec(dec, log);
  dec.SetFiles(mp3, File("long.wav"));
  dec.StartDecoding();
  // Unlike the encoder's test, this one stops before any event was pumped, so events already
  // queued by the worker have to be dropped as well.
  dec.StopDecoding();
  activextest::Drain();
  // Not even a frame event may come through, nor an end or a failure for the stopped job.
  EXPECT_TRUE(log.Kinds.empty());
}

}  // namespace
