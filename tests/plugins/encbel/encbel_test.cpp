// encbel through the host like any plug-in: sox WAVs encoded at several bit rates and
// checked with ffprobe, mpg123 and lame; refused formats, the RIFF walk, the progress
// trace, aborts and the library's failure boxes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/plugincheck.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using plugincheck::Probe;
using plugincheck::ProbeDuration;
using plugincheck::RunPlugin;
using plugincheck::Sox;

constexpr double kFrame = 1152.0 / 44100;

// A WAV of sox's samples with Extra chunks put before the data chunk.
Bytes WithChunksBeforeData(const Bytes& Wav, const Bytes& Extra) {
  // Finds the data chunk, splits the file just before its header and puts Extra in between. Extra
  // must be made of whole, padded chunks, or the data header after it would be misread. A file
  // without a data chunk gives an empty result.
  for (const auto& c : plugincheck::WalkRiff(Wav)) {
    if (c.Id != "data") continue;
    // Offset points at the chunk's data, so its id and size begin eight bytes earlier.
    Bytes out(Wav.begin(), Wav.begin() + static_cast<long>(c.Offset) - 8);
    out.insert(out.end(), Extra.begin(), Extra.end());
    out.insert(out.end(), Wav.begin() + static_cast<long>(c.Offset) - 8, Wav.end());
    // The form grew by Extra's length. With the old size it would end that many bytes before the
    // samples do.
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    std::memcpy(&out[4], &riff, 4);
    return out;
  }
  return {};
}

class EncbelTest : public ::testing::Test {
 protected:
  // Writes three sources: stereo.wav and mono.wav of 3 s for the encoding checks, and long.wav of
  // 20 s for progress and aborts, which need many steps.
  static void SetUpTestSuite() {
    Dir = new testsupport::TTempDir;
    const std::string d = Dir->Path() + "/";
    // Left 440 Hz, right 660 Hz, each at half scale; a mono 440 Hz tone.
    ASSERT_EQ(Sox({"-r", "44100", "-c", "2", "-b", "16", d + "stereo.wav", "synth", "3", "sine",
                   "440", "sine", "660", "vol", "0.5"}),
              0);
    ASSERT_EQ(Sox({"-r", "44100", "-c", "1", "-b", "16", d + "mono.wav", "synth", "3", "sine",
                   "440", "vol", "0.5"}),
              0);
    ASSERT_EQ(Sox({"-r", "44100", "-c", "2", "-b", "16", d + "long.wav", "synth", "20", "sine",
                   "300", "vol", "0.3"}),
              0);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string P(const std::string& Name) { return *Dir / Name; }
  static testsupport::TTempDir* Dir;
};

testsupport::TTempDir* EncbelTest::Dir = nullptr;

// sox -> encbel -> ffprobe and mpg123: Layer-3 at the chosen rate, the source's length
// and tones; lame at the same settings gives the same length.
TEST_F(EncbelTest, EncodesTonesAtEachBitRate) {
  // The four pairs of source and mono flag. The flag turns stereo into one channel and changes
  // nothing for a source that is mono already.
  struct {
    const char* source;
    bool monoFlag;
    int channels;  // of the MP3
  } sources[] = {{"stereo.wav", false, 2},
                 {"stereo.wav", true, 1},
                 {"mono.wav", false, 1},
                 {"mono.wav", true, 1}};
  for (const auto& s : sources) {
    for (int kbps : {96, 128, 192}) {
      SCOPED_TRACE(testing::Message() << s.source << (s.monoFlag ? " mono flag " : " ") << kbps);
      host::THostSettings settings;
      // The setting is in bits per second, while lame and the encoder's configuration take kbit/s.
      settings.SetBitrate(kbps * 1000);
      settings.SetMono(s.monoFlag);
      const std::string out = P("out.mp3");
      const auto r = RunPlugin("ENCBEL.DLL", P(s.source), out, settings);
      ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
      EXPECT_TRUE(r.Boxes.empty());
      const auto f = Probe(out);
      EXPECT_EQ(f.at("codec_name"), "mp3");
      EXPECT_EQ(f.at("sample_rate"), "44100");
      EXPECT_EQ(f.at("channels"), std::to_string(s.channels));
      EXPECT_EQ(f.at("bit_rate"), std::to_string(kbps * 1000));
      bool clean = false;
      const auto frames = WalkFrames(ReadBytes(out), &clean);
      EXPECT_TRUE(clean);
      // Stops here on an empty list, because the first frame is read next.
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames[0].Layer, 3);
      // Mode 3 in an MPEG frame header is single channel, so this must hold exactly when one
      // channel is expected.
      EXPECT_EQ(frames[0].Mode == 3, s.channels == 1);

      const std::string ref = P("lame.mp3");
      // -t leaves out lame's info tag and --cbr fixes the rate, so the reference is plain frames
      // of equal bit rate like the output under test.
      ASSERT_EQ(RunProgram({"/usr/bin/lame", "--quiet", "-t", "--cbr", "-b", std::to_string(kbps),
                            "-m", s.channels == 1 ? "m" : "s", P(s.source), ref})
                    .ExitCode,
                0);
      EXPECT_NEAR(ProbeDuration(out), ProbeDuration(ref), 2 * kFrame);
      EXPECT_NEAR(ProbeDuration(out), 3.0, 3 * kFrame);  // encoder delay and padding

      if (s.channels == 2) {
        // Each tone must stay in its own channel at half scale; the two small bounds catch swapped
        // or mixed channels.
        const auto a440 = plugincheck::DecodedTone(out, 2, 440);
        const auto a660 = plugincheck::DecodedTone(out, 2, 660);
        EXPECT_NEAR(a440[0], 0.5, 0.05);
        EXPECT_NEAR(a660[1], 0.5, 0.05);
        EXPECT_LT(a440[1], 0.02);
        EXPECT_LT(a660[0], 0.02);
      } else if (std::string(s.source) == "stereo.wav") {
        // (L + R) / 2: each tone at half its level, once.
        EXPECT_NEAR(plugincheck::DecodedTone(out, 1, 440)[0], 0.25, 0.03);
        // Taking the left channel alone would lose this tone and leave the 440 Hz one at 0.5, so
        // the two checks together prove a real mix.
        EXPECT_NEAR(plugincheck::DecodedTone(out, 1, 660)[0], 0.25, 0.03);
      } else {
        // A mono source keeps its level; halving it as in the downmix would give 0.25.
        EXPECT_NEAR(plugincheck::DecodedTone(out, 1, 440)[0], 0.5, 0.05);
      }
    }
  }
}

// Formats the encoder does not take are refused, not encoded as audio they are not.
TEST_F(EncbelTest, RefusesSourcesThatAreNot16BitPcmAt44100) {
  // Mono is not among the rows, since this encoder takes one channel as well as two; ch4.wav goes
  // beyond that.
  struct {
    const char* name;
    std::vector<std::string> sox;
  } rows[] = {
      {"r48000.wav", {"-r", "48000", "-c", "2", "-b", "16"}},
      {"r22050.wav", {"-r", "22050", "-c", "2", "-b", "16"}},
      {"bits8.wav", {"-r", "44100", "-c", "2", "-b", "8"}},
      {"float.wav", {"-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point"}},
      {"bits24.wav", {"-r", "44100", "-c", "2", "-b", "24"}},
      {"ch4.wav", {"-r", "44100", "-c", "4", "-b", "16"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.sox;
    args.push_back(P(row.name));
    for (const char* a : {"synth", "1", "sine", "440"}) args.push_back(a);
    ASSERT_EQ(Sox(args), 0);
    // A leftover file would make the check for an absent output fail.
    std::remove(P("refused.mp3").c_str());
    const auto r = RunPlugin("ENCBEL.DLL", P(row.name), P("refused.mp3"));
    EXPECT_EQ(r.Result, 1);
    // Two boxes in this order: the first names the cause and the file, the second reports that
    // preparing the files failed.
    EXPECT_EQ(r.Boxes, (std::vector<std::string>{
                           "box none VELLOR Error: Unsuitable WAV format for file " + P(row.name),
                           "box dialog VELLOR Error: Can't prepare files!"}));
    EXPECT_FALSE(std::ifstream(P("refused.mp3")).good());
  }
}

// Chunks before the data are walked past: the total and the audio length are the data's,
// so the percentage and the speed factor come out right.
TEST_F(EncbelTest, ChunksBeforeDataAndTheProgressTrace) {
  // A 20-byte LIST chunk: its size of 12 covers "INFO", "ISFT" and an empty entry's four size
  // bytes.
  Bytes list = {'L', 'I', 'S', 'T', 12,  0,   0, 0, 'I', 'N',
                'F', 'O', 'I', 'S', 'F', 'T', 0, 0, 0,   0};
  const Bytes wav = WithChunksBeforeData(ReadBytes(P("long.wav")), list);
  WriteBytes(P("list.wav"), wav.data(), wav.size());
  host::THostSettings s;
  s.SetBitrate(128000);
  s.SetLog(true, P("list.log"));
  const auto r = RunPlugin("ENCBEL.DLL", P("list.wav"), P("list.mp3"), s);
  ASSERT_EQ(r.Result, 0);
  EXPECT_EQ(r.Trace[0], "1059 range 0-100");
  EXPECT_EQ(r.Trace[1], "1059 pos 1");
  EXPECT_EQ(r.Trace[2], "1199 text title");
  // The bar starts at 1 because the trace has just set it there; the delta lines are added on top.
  int bar = 1, lastPercent = 0, percents = 0, factors = 0;
  const std::regex factor("1290 text \\d+\\.\\d");
  for (const std::string& l : r.Trace) {
    if (l.rfind("1059 delta ", 0) == 0) bar += std::stoi(l.substr(11));
    if (l.rfind("1060 text ", 0) == 0) {
      const int p = std::stoi(l.substr(10));
      // Percentages must rise strictly from 0, so no value is shown twice and 0 itself is never
      // shown.
      EXPECT_GT(p, lastPercent);
      lastPercent = p;
      ++percents;
    }
    // regex_match has to fit the whole line, so a factor with two decimals or trailing text would
    // not be counted.
    factors += std::regex_match(l, factor);
  }
  EXPECT_GE(lastPercent, 99);  // the last step comes before the last chunk is read
  // The deltas must add up to the last percentage: from the start at 1, a last value of 99 leaves
  // the bar at 100.
  EXPECT_EQ(bar, lastPercent + 1);
  EXPECT_EQ(factors, percents);  // one per percentage shown
  // Encoding the LIST bytes as sound would change the length too little to show here; the feed
  // count in the spy test is exact about that.
  EXPECT_NEAR(ProbeDuration(P("list.mp3")), 20.0, 3 * kFrame);

  std::ifstream log(P("list.log"));
  std::string a, b;
  std::getline(log, a);
  std::getline(log, b);
  // The start line carries the source's path right after the encoder's name.
  EXPECT_EQ(a.rfind("Starting compression using BladeEnc.DLL " + P("list.wav") + " ", 0), 0u) << a;
  EXPECT_TRUE(std::regex_match(
      b, std::regex("Compression using BladeEnc\\.DLL ended \\d+:\\d\\d min\\., Tessaro factor: "
                    "\\d+\\.\\d .*")))
      << b;
}

// A format whose byte rate is 0 has no audio length: no speed factor, and no crash.
TEST_F(EncbelTest, NoSpeedFactorWithoutAByteRate) {
  Bytes wav = ReadBytes(P("stereo.wav"));
  // The patch below relies on fmt being the first chunk: its data then begins at byte 20, and the
  // byte rate, eight bytes into it, at byte 28.
  ASSERT_EQ(std::string(wav.begin() + 12, wav.begin() + 16), "fmt ");
  std::memset(&wav[28], 0, 4);
  WriteBytes(P("norate.wav"), wav.data(), wav.size());
  host::THostSettings s;
  s.SetBitrate(128000);
  const auto r = RunPlugin("ENCBEL.DLL", P("norate.wav"), P("norate.mp3"), s);
  ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
  // The run still succeeds, but no trace line may begin with the speed factor's control number.
  for (const std::string& l : r.Trace) EXPECT_NE(l.rfind("1290 ", 0), 0u) << l;
}

// Abort in pump k: result 1, no end line, the library unloaded, and the MP3 written so far
// kept.
TEST_F(EncbelTest, AbortAtPumpK) {
  // Covers an abort before any data, one soon after the start and one well into the encoding.
  for (int pump : {1, 2, 50}) {
    SCOPED_TRACE(pump);
    std::remove(P("abort.log").c_str());
    host::THostSettings s;
    s.SetBitrate(128000);
    s.SetLog(true, P("abort.log"));
    const auto r = RunPlugin("ENCBEL.DLL", P("long.wav"), P("abort.mp3"), s, pump);
    EXPECT_EQ(r.Result, 1);
    EXPECT_TRUE(r.Aborted);
    EXPECT_TRUE(r.Boxes.empty());
    EXPECT_EQ(r.Pumps, pump);
    // RTLD_NOLOAD never loads the library; it returns a handle only if the library is already in
    // this process. A null result therefore shows that the aborted run let go of it.
    EXPECT_EQ(dlopen(BLADEENC_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
    std::ifstream log(P("abort.log"));
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) ++lines;
    // The start line only; a finished run adds a second line.
    EXPECT_EQ(lines, 1);
    const Bytes mp3 = ReadBytes(P("abort.mp3"));
    const auto frames = WalkFrames(mp3);
    if (pump == 1) {
      EXPECT_TRUE(mp3.empty());  // the first pump comes before any data
    }
    // By pump 50 frames must have reached the file, so an abort that threw away the output would
    // fail here.
    if (pump == 50) {
      EXPECT_GT(frames.size(), 40u);
    }
  }
}

// The configuration record as the encoder library gets it, and the samples it is fed.
std::string ConfigLine(int Mode, int Kbps) {
  // Builds the text of a 27-byte record. Bytes 44 ac 00 00 are 44,100 with the low byte first,
  // then come the mode and the rate in kbit/s as two bytes, also low first: 320 is 0x140 and gives
  // "40 01". Sixteen zero bytes fill the rest. The text takes 6 + 27 * 3 = 87 characters, well
  // within the buffer.
  char line[128];
  int n = std::snprintf(line, sizeof line, "config 00 00 00 00 44 ac 00 00 %02x %02x %02x", Mode,
                        Kbps & 0xFF, (Kbps >> 8) & 0xFF);
  // n is both the place to write at and the amount taken off the room left, so each piece
  // overwrites the previous terminator.
  for (int i = 0; i < 16; ++i) n += std::snprintf(line + n, sizeof line - n, " 00");
  return line;
}

// Runs the host with a library that writes down what it receives, which shows the exact
// configuration and sample count that the finished MP3 could not reveal.
TEST_F(EncbelTest, ConfigurationAndFeedSeenByTheEncoderLibrary) {
  Bytes list = {'L', 'I', 'S', 'T', 12,  0,   0, 0, 'I', 'N',
                'F', 'O', 'I', 'S', 'F', 'T', 0, 0, 0,   0};
  const Bytes wav = WithChunksBeforeData(ReadBytes(P("stereo.wav")), list);
  WriteBytes(P("spy.wav"), wav.data(), wav.size());
  // 529,200 and 264,600 bytes: three seconds at four and at two bytes per sample frame.
  const uint32_t stereoBytes = 3 * 44100 * 4, monoBytes = 3 * 44100 * 2;
  // The count is of single 16-bit values over all channels: stereo gives 529,200 / 2 = 264,600,
  // its downmix half of that, 132,300, and the mono source also 132,300. Feeding the 20-byte LIST
  // chunk as sound would add ten to a stereo count. 127999 must arrive as 127, since the division
  // by 1000 drops the remainder.
  struct {
    const char* source;
    int bitrate;
    bool mono;
    std::string config;
    uint32_t fed;  // samples
  } rows[] = {
      {"spy.wav", 128000, false, ConfigLine(0, 128), stereoBytes / 2},
      {"spy.wav", 127999, false, ConfigLine(0, 127), stereoBytes / 2},
      {"spy.wav", 320000, true, ConfigLine(3, 320), stereoBytes / 4},  // downmixed
      {"mono.wav", 64000, false, ConfigLine(3, 64), monoBytes / 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << row.source << " " << row.bitrate << (row.mono ? " mono" : ""));
    const std::string spy = P("spy.txt");
    // The file is read line by line below, so it must come from this run.
    std::remove(spy.c_str());
    // The variables are set through env for the child only, so the other tests go on using the
    // real encoder library.
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "QUILLET_LIBRARY_PATH=" FAKE_BLADE_SPY_DIR,
                                     "FAKE_BLADE_SPY=" + spy,
                                     VELLOR_HOST,
                                     "--record",
                                     "--bitrate",
                                     std::to_string(row.bitrate)};
    if (row.mono) argv.push_back("--mono");
    for (const std::string& a : {std::string("ENCBEL.DLL"), P(row.source), P("spy.mp3")})
      argv.push_back(a);
    const TRunResult r = RunProgram(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Out;
    // The spy file is read in the order of the calls: the configuration, the number of samples
    // fed, and the closing of the stream.
    std::ifstream in(spy);
    std::string config, fed, closed;
    std::getline(in, config);
    std::getline(in, fed);
    std::getline(in, closed);
    EXPECT_EQ(config, row.config);
    EXPECT_EQ(fed, "fed " + std::to_string(row.fed));
    // A successful run has to close the stream it opened.
    EXPECT_EQ(closed, "closed");
  }
}

TEST_F(EncbelTest, EncoderLibraryFailures) {
  struct {
    const char* dir;
    const char* env;  // besides the library path
    const char* box;
    // False where the failure comes before a stream is open, true where it comes during encoding,
    // when the open stream must still be closed.
    bool closed;  // the stream was closed
  } rows[] = {
      {FAKE_BLADE_NOVERSION_DIR, "FAKE_BLADE_INIT=0", "Unable to get BladeEnc interface", false},
      {FAKE_BLADE_SPY_DIR, "FAKE_BLADE_INIT=2", "Can't init stream", false},
      {FAKE_BLADE_SPY_DIR, "FAKE_BLADE_OUTPUT=0", "Ouput buffer 0 returned!", true},
      {FAKE_BLADE_SPY_DIR, "FAKE_BLADE_SAMPLES=0", "Input buffer 0 returned!", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.box);
    const std::string spy = P("fail.txt");
    std::remove(spy.c_str());
    const TRunResult r =
        RunProgram({"/usr/bin/env", std::string("QUILLET_LIBRARY_PATH=") + row.dir,
                    "FAKE_BLADE_SPY=" + spy, row.env, VELLOR_HOST, "--record", "--bitrate",
                    "128000", "ENCBEL.DLL", P("stereo.wav"), P("fail.mp3")});
    EXPECT_EQ(r.ExitCode, 1);
    // Searched for rather than compared whole, because the recorded output holds more than the
    // box.
    EXPECT_NE(r.Out.find(std::string("box dialog VELLOR Error: ") + row.box), std::string::npos)
        << r.Out;
    const Bytes log = ReadBytes(spy);
    // Checks both directions: a stream left open fails, and so does closing one that was never
    // opened.
    EXPECT_EQ(std::string(log.begin(), log.end()).find("closed") != std::string::npos, row.closed);
  }
}

// Failures met with the real library or with the files: a bad rate, a source that can't be opened
// or isn't RIFF, a destination that can't be created, a source used as its own destination, and a
// hidden library.
TEST_F(EncbelTest, FailureBoxes) {
  const std::string src = P("stereo.wav");
  // 127 kbit/s is no MPEG-1 Layer III rate.
  host::THostSettings odd;
  // 127999 / 1000 is cut to 127, while 128000 would give a valid rate.
  odd.SetBitrate(127999);
  EXPECT_EQ(RunPlugin("ENCBEL.DLL", src, P("f.mp3"), odd).Boxes,
            std::vector<std::string>{"box dialog VELLOR Error: Can't init stream"});

  // A source that can't be opened brings two boxes, the cause and then the general failure.
  EXPECT_EQ(
      RunPlugin("ENCBEL.DLL", P("none.wav"), P("f.mp3")).Boxes,
      (std::vector<std::string>{"box none VELLOR Error: Can't open source file " + P("none.wav"),
                                "box dialog VELLOR Error: Can't prepare files!"}));
  const std::string notRiff = P("raw.wav");
  WriteBytes(notRiff, "not a riff file at all", 22);
  // Here the general box comes alone; no separate box says that the file isn't RIFF.
  EXPECT_EQ(RunPlugin("ENCBEL.DLL", notRiff, P("f.mp3")).Boxes,
            std::vector<std::string>{"box dialog VELLOR Error: Can't prepare files!"});
  host::THostSettings s;
  s.SetBitrate(128000);
  // The source is good and the rate valid, so the directory that doesn't exist is the only cause
  // left.
  EXPECT_EQ(RunPlugin("ENCBEL.DLL", src, P("no/such/f.mp3"), s).Boxes,
            (std::vector<std::string>{
                "box none VELLOR Error: Can't open destination file " + P("no/such/f.mp3"),
                "box dialog VELLOR Error: Can't prepare files!"}));
  // Encoding a file onto itself would cut it to nothing first.
  const Bytes before = ReadBytes(src);
  // The result alone would not prove enough: the bytes are compared too, since a refusal that came
  // after opening the destination would already have emptied the source.
  EXPECT_EQ(RunPlugin("ENCBEL.DLL", src, src, s).Result, 1);
  EXPECT_EQ(ReadBytes(src), before);

  // The library's name is hidden through the child's environment, so the load itself fails and the
  // box must name the library.
  const TRunResult hidden =
      RunProgram({"/usr/bin/env", "QUILLET_HIDE_LIBRARIES=BLADEENC.DLL", VELLOR_HOST, "--record",
                  "--bitrate", "128000", "ENCBEL.DLL", src, P("h.mp3")});
  EXPECT_EQ(hidden.ExitCode, 1);
  EXPECT_NE(hidden.Out.find("box dialog VELLOR Error: Error loading BLADEENC.DLL"),
            std::string::npos)
      << hidden.Out;
}

}  // namespace
