// embrel through the host like any plug-in: sox WAVs encoded at several formats of the
// codec's list, raw and in RIFF WAVE, checked with ffprobe, mpg123 and twolame's own
// output; the RIFF layout with copied chunks, lying chunk sizes, refused formats, the
// format index, aborts and the driver's absence.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/plugincheck.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using plugincheck::Le32;
using plugincheck::Probe;
using plugincheck::ProbeDuration;
using plugincheck::RunPlugin;
using plugincheck::Sox;
using plugincheck::WalkRiff;

// Builds WAV sources, runs EMBREL.DLL on them through RunPlugin and judges the result code, the
// message boxes and the bytes written. The fixture makes the sources once per suite and keeps
// stereo.wav's format chunk and samples, which Chunk and Riff reassemble into layouts sox would
// not write. WalkRiff then reads the output's chunks back, while ffprobe and the decoded tones
// measure the audio itself. Only the hidden-driver case starts the host as a process of its own,
// because it needs an environment variable set. Durations are compared in units of kFrame, one
// 1152-sample frame at 44.1 kHz, about 26 ms.
constexpr double kFrame = 1152.0 / 44100;

// Appends the low byte first, as RIFF stores its sizes: 0x7FFFFF00 becomes 00 FF FF 7F.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Builds a whole chunk: id, size, data and pad. A negative Size writes the true length; another
// value is written as given while the data stays the same, which is how a chunk is made to lie.
// The parameter is 64 bits wide so that 0xFFFFFFF0 stays positive and isn't taken for the default.
// Id must have at least four characters.
Bytes Chunk(const char* Id, const Bytes& Data, int64_t Size = -1) {
  Bytes b(Id, Id + 4);
  Put32(b, Size < 0 ? static_cast<uint32_t>(Data.size()) : static_cast<uint32_t>(Size));
  b.insert(b.end(), Data.begin(), Data.end());
  // The pad follows the real data length and isn't counted in the size field: nine data bytes give
  // a size of 9 and a chunk of 8 + 9 + 1 = 18 bytes.
  if (Data.size() & 1) b.push_back(0);
  return b;
}
// Joins finished chunks, already padded by Chunk, behind a RIFF header. Size overrides the form
// size just as it does in Chunk.
Bytes Riff(const std::vector<Bytes>& Chunks, int64_t Size = -1) {
  Bytes body;
  for (const Bytes& c : Chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b = {'R', 'I', 'F', 'F'};
  // The form size counts the four bytes of "WAVE" as well as the chunks, but not the eight bytes
  // of the RIFF header itself.
  Put32(b, Size < 0 ? static_cast<uint32_t>(body.size() + 4) : static_cast<uint32_t>(Size));
  for (char c : std::string("WAVE")) b.push_back(static_cast<uint8_t>(c));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

class EmbrelTest : public ::testing::Test {
 protected:
  // Left carries 440 Hz and right 660 Hz at half scale, so swapped or mixed channels show up in
  // the decoded tones. At 176,400 bytes a second stereo.wav holds 529,200 bytes of samples and
  // long.wav 2,646,000, enough for several encoding steps.
  static void SetUpTestSuite() {
    // Must come first, since P dereferences Dir.
    Dir = new testsupport::TTempDir;
    ASSERT_EQ(Sox({"-r", "44100", "-c", "2", "-b", "16", P("stereo.wav"), "synth", "3", "sine",
                   "440", "sine", "660", "vol", "0.5"}),
              0);
    ASSERT_EQ(Sox({"-r", "44100", "-c", "2", "-b", "16", P("long.wav"), "synth", "15", "sine",
                   "300", "vol", "0.3"}),
              0);
    // The samples and fmt chunk of stereo.wav, for hand-made layouts.
    const Bytes wav = ReadBytes(P("stereo.wav"));
    for (const auto& c : WalkRiff(wav)) {
      const Bytes data(wav.begin() + static_cast<long>(c.Offset),
                       wav.begin() + static_cast<long>(c.Offset + c.Size));
      // Fmt is kept as a complete chunk with its header, ready to pass to Riff. Pcm is the bare
      // samples, so that a test can wrap them in a data chunk with a size of its own choosing.
      if (c.Id == "fmt ") Fmt = new Bytes(Chunk("fmt ", data));
      if (c.Id == "data") Pcm = new Bytes(data);
    }
    // The tests dereference both pointers without a check of their own.
    ASSERT_TRUE(Fmt && Pcm);
  }
  static void TearDownTestSuite() {
    delete Dir;
    delete Fmt;
    delete Pcm;
  }
  static std::string P(const std::string& Name) { return *Dir / Name; }

  // The index is narrowed to int8_t, so callers must stay within -128 to 127 or another index
  // would be tested.
  static host::THostSettings Settings(int Index, bool Riff) {
    host::THostSettings s;
    s.SetFormatIndex(static_cast<int8_t>(Index));
    s.SetRiffOutput(Riff);
    return s;
  }

  static inline testsupport::TTempDir* Dir = nullptr;
  static inline Bytes* Fmt = nullptr;
  static inline Bytes* Pcm = nullptr;
};

// sox -> embrel -> ffprobe and mpg123, beside twolame at the same settings.
TEST_F(EmbrelTest, EncodesLayerIIAtTheIndexedFormatRawAndInRiff) {
  // Ties an index to the bit rate it must give. The mode letter goes only to twolame, for a
  // reference in the matching channel mode.
  struct {
    int index;
    int kbps;
    const char* mode;  // twolame's
  } rows[] = {{3, 128, "s"}, {15, 192, "j"}, {21, 96, "d"}, {8, 320, "s"}};
  for (const auto& row : rows) {
    const std::string ref = P("ref.mp2");
    ASSERT_EQ(RunProgram({"/usr/bin/twolame", "--quiet", "-b", std::to_string(row.kbps), "-m",
                          row.mode, P("stereo.wav"), ref})
                  .ExitCode,
              0);
    // Measured once per row, since the raw and the RIFF output are both held against the same
    // reference.
    const auto ref440 = plugincheck::DecodedTone(ref, 2, 440);
    const auto ref660 = plugincheck::DecodedTone(ref, 2, 660);
    for (bool riff : {false, true}) {
      SCOPED_TRACE(testing::Message() << "index " << row.index << (riff ? " riff" : " raw"));
      const std::string out = P(riff ? "out.wav" : "out.mp2");
      const auto r = RunPlugin("EMBREL.DLL", P("stereo.wav"), out, Settings(row.index, riff));
      ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
      EXPECT_TRUE(r.Boxes.empty());
      const auto f = Probe(out);
      EXPECT_EQ(f.at("codec_name"), "mp2");
      EXPECT_EQ(f.at("sample_rate"), "44100");
      EXPECT_EQ(f.at("channels"), "2");
      EXPECT_EQ(f.at("bit_rate"), std::to_string(row.kbps * 1000));
      if (riff) {
        // The fact chunk counts sample frames: the source's length (a byte count would
        // read four times as long).
        EXPECT_NEAR(ProbeDuration(out), 3.0, kFrame);
      } else {
        // Raw output has no fact chunk, so its length comes in whole frames: 132,300 samples are
        // 114.8 frames. That is why the tolerance against 3 seconds is wider here than for RIFF.
        EXPECT_NEAR(ProbeDuration(out), ProbeDuration(ref), kFrame);
        EXPECT_NEAR(ProbeDuration(out), 3.0, 2 * kFrame);
      }
      const auto a440 = plugincheck::DecodedTone(out, 2, 440);
      const auto a660 = plugincheck::DecodedTone(out, 2, 660);
      // Index 0 is the left channel and 1 the right. Each tone must keep its half-scale level in
      // its own channel, come close to twolame's level, and be all but absent from the other
      // channel.
      EXPECT_NEAR(a440[0], 0.5, 0.05);
      EXPECT_NEAR(a660[1], 0.5, 0.05);
      EXPECT_NEAR(a440[0], ref440[0], 0.02);
      EXPECT_NEAR(a660[1], ref660[1], 0.02);
      EXPECT_LT(a440[1], 0.02);
      EXPECT_LT(a660[0], 0.02);
    }
  }
}

// RIFF output: the source's DISP and plst chunks byte for byte, then fmt (the codec's
// 40-byte format), fact (sample frames) and data; sizes that describe the file.
TEST_F(EmbrelTest, RiffLayoutCopiesDispAndPlstBeforeFmt) {
  // This chunk must not turn up in the output; only DISP and plst are carried over.
  const Bytes list = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 2, 0, 0, 0, 'x', 0});
  // Nine data bytes make the chunk odd, so the copy has to bring the pad byte along too.
  const Bytes disp = Chunk("DISP", {1, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'});
  const Bytes plst = Chunk("plst", Bytes(12, 7));
  // plst stands after fmt here but must come before it in the output, so keeping the source's
  // order would fail.
  const Bytes src = Riff({list, disp, *Fmt, plst, Chunk("data", *Pcm)});
  WriteBytes(P("chunks.wav"), src.data(), src.size());
  const auto r = RunPlugin("EMBREL.DLL", P("chunks.wav"), P("chunks_out.wav"), Settings(3, true));
  ASSERT_EQ(r.Result, 0);
  const Bytes out = ReadBytes(P("chunks_out.wav"));
  // The RIFF size leaves out its own eight-byte header.
  EXPECT_EQ(Le32(out, 4), out.size() - 8);
  const auto chunks = WalkRiff(out);
  std::vector<std::string> ids;
  for (const auto& c : chunks) ids.push_back(c.Id);
  // Stops the test on a mismatch, because the checks below index chunks by position.
  ASSERT_EQ(ids, (std::vector<std::string>{"DISP", "plst", "fmt ", "fact", "data"}));
  // The first chunk starts at byte 12, after "RIFF", the size and "WAVE". DISP with header and pad
  // fills bytes 12 to 29, and plst's 20 bytes follow from 30.
  EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 12 + static_cast<long>(disp.size())), disp);
  EXPECT_EQ(Bytes(out.begin() + 12 + static_cast<long>(disp.size()),
                  out.begin() + 12 + static_cast<long>(disp.size() + plst.size())),
            plst);
  EXPECT_EQ(chunks[2].Size, 40u);
  // The low byte of the format tag, which opens the fmt data; a PCM format copied from the source
  // would have 1 here.
  EXPECT_EQ(out[chunks[2].Offset], 0x50);
  EXPECT_EQ(chunks[3].Size, 4u);
  // Four bytes make one stereo 16-bit sample frame: 529,200 / 4 = 132,300.
  EXPECT_EQ(Le32(out, chunks[3].Offset), Pcm->size() / 4);
  // The data chunk, with its pad byte if its size is odd, must end exactly where the file does.
  EXPECT_EQ(chunks[4].Offset + chunks[4].Size + (chunks[4].Size & 1), out.size());
  EXPECT_NEAR(ProbeDuration(P("chunks_out.wav")), 3.0, 0.001);
}

// Sizes from the file that lie: a chunk is copied only when it lies wholly in the file, a
// data chunk runs to the end of the file at most, and a chunk that claims more than the
// form holds ends the walk (the data can't be found past it).
TEST_F(EmbrelTest, LyingChunkSizesAreBoundedByTheFile) {
  const Bytes data = Chunk("data", *Pcm);
  // In the first row the false DISP follows the data, so it is dropped and the encoding goes
  // ahead. The same chunk before the data hides it, and the source is refused. In the last row the
  // form size covers "WAVE", the fmt chunk and only four bytes of the data chunk's eight-byte
  // header, so the data counts as not found.
  struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> ids;  // of the output; none: refused
  } rows[] = {
      {"huge_disp_after_data.wav",
       Riff({*Fmt, Chunk("plst", Bytes(4, 1)), data, Chunk("DISP", {1, 2, 3}, 0x7FFFFF00)}),
       {"plst", "fmt ", "fact", "data"}},
      {"huge_data.wav",
       Riff({*Fmt, Chunk("DISP", {1, 2}), Chunk("data", *Pcm, 0xFFFFFFF0)}, 0xFFFFFFFF),
       {"DISP", "fmt ", "fact", "data"}},
      {"unpatched_form.wav", Riff({*Fmt, data}, 0x7FFFFFFF), {"fmt ", "fact", "data"}},
      {"huge_disp_before_data.wav", Riff({*Fmt, Chunk("DISP", {1, 2, 3}, 0x7FFFFF00), data}), {}},
      {"form_cut_before_data.wav",
       Riff({*Fmt, data}, 4 + static_cast<int64_t>(Fmt->size()) + 4),
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(P(row.name), row.bytes.data(), row.bytes.size());
    // Keeps an earlier row's output from passing for this one's.
    std::remove(P("lying_out.wav").c_str());
    const auto r = RunPlugin("EMBREL.DLL", P(row.name), P("lying_out.wav"), Settings(3, true));
    if (row.ids.empty()) {
      EXPECT_EQ(r.Result, 1);
      EXPECT_EQ(r.Boxes,
                std::vector<std::string>{"box none VELLOR Error: Unsuitable WAV format for file " +
                                         P(row.name)});
      continue;
    }
    ASSERT_EQ(r.Result, 0) << testing::PrintToString(r.Trace);
    const Bytes out = ReadBytes(P("lying_out.wav"));
    std::vector<std::string> ids;
    for (const auto& c : WalkRiff(out)) ids.push_back(c.Id);
    EXPECT_EQ(ids, row.ids);
    EXPECT_EQ(Le32(out, 4), out.size() - 8);
    // Each encoded the data the file holds, no more.
    EXPECT_NEAR(ProbeDuration(P("lying_out.wav")), 3.0, kFrame);
  }
}

// Each row breaks with 16-bit stereo at 44.1 kHz in rate, channels or sample type. The source must
// be turned down before a destination file appears.
TEST_F(EmbrelTest, RefusesSourcesThatAreNot16BitStereoAt44100) {
  struct {
    const char* name;
    std::vector<std::string> sox;
  } rows[] = {
      {"r22050.wav", {"-r", "22050", "-c", "2", "-b", "16"}},
      {"r48000.wav", {"-r", "48000", "-c", "2", "-b", "16"}},
      {"mono.wav", {"-r", "44100", "-c", "1", "-b", "16"}},
      {"bits8.wav", {"-r", "44100", "-c", "2", "-b", "8"}},
      {"float.wav", {"-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // sox takes the format options before the output name and the effect after it, so the
    // arguments are put together in that order.
    std::vector<std::string> args = row.sox;
    args.push_back(P(row.name));
    for (const char* a : {"synth", "1", "sine", "440"}) args.push_back(a);
    ASSERT_EQ(Sox(args), 0);
    // Without this a leftover file would make the check for an absent output fail.
    std::remove(P("refused.mp2").c_str());
    const auto r = RunPlugin("EMBREL.DLL", P(row.name), P("refused.mp2"), Settings(3, false));
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{
                           "box none VELLOR Error: Unsuitable WAV format for file " + P(row.name)});
    EXPECT_FALSE(std::ifstream(P("refused.mp2")).good());
  }
  // Not a RIFF file: result 1 and no box.
  WriteBytes(P("text.wav"), "just some text, no RIFF", 23);
  const auto r = RunPlugin("EMBREL.DLL", P("text.wav"), P("t.mp2"), Settings(3, false));
  EXPECT_EQ(r.Result, 1);
  EXPECT_TRUE(r.Boxes.empty());
}

// Indexes the list does not have, and formats the stereo source can't be encoded to.
TEST_F(EmbrelTest, FormatIndexOutOfTheListOrUnfit) {
  // -1 and 46 lie just past the two ends of the list, and -128 and 127 are the extremes an int8_t
  // can carry. 30 and 40 stand for the formats that don't fit the source.
  for (int index : {-1, -128, 46, 127, 30, 40}) {
    SCOPED_TRACE(index);
    const auto r = RunPlugin("EMBREL.DLL", P("stereo.wav"), P("i.mp2"), Settings(index, false));
    EXPECT_EQ(r.Result, 1);
    EXPECT_EQ(r.Boxes, std::vector<std::string>{
                           "box dialog VELLOR Error: Can't determine encoding parameter"});
  }
}

// Abort in pump k: result 1, no end line, and in RIFF mode a file whose sizes and fact
// chunk describe the audio that went in.
TEST_F(EmbrelTest, AbortAtPumpKLeavesATrueFile) {
  for (int pump : {1, 2, 3}) {
    for (bool riff : {false, true}) {
      SCOPED_TRACE(testing::Message() << "pump " << pump << (riff ? " riff" : " raw"));
      // The line count below must cover this run alone.
      std::remove(P("abort.log").c_str());
      host::THostSettings s = Settings(3, riff);
      s.SetLog(true, P("abort.log"));
      s.SetPriority(2);
      const std::string out = P(riff ? "abort.wav" : "abort.mp2");
      // The last argument names the pump at which the run is aborted.
      const auto r = RunPlugin("EMBREL.DLL", P("long.wav"), out, s, pump);
      EXPECT_EQ(r.Result, 1);
      EXPECT_TRUE(r.Aborted);
      EXPECT_TRUE(r.Boxes.empty());
      // No further pump may follow the abort.
      EXPECT_EQ(r.Pumps, pump);
      std::ifstream log(P("abort.log"));
      std::string line;
      int lines = 0;
      while (std::getline(log, line)) ++lines;
      // The start line alone; a finished run would have added a second one.
      EXPECT_EQ(lines, 1);
      // The abort in pump k leaves k - 1 steps encoded. At 176,400 bytes a second a step of
      // 1,024,000 bytes lasts 5.80 s, so pumps 1, 2 and 3 leave 0, 5.80 and 11.61 s.
      const double seconds = (pump - 1) * 1024000.0 / 176400;  // one step a pump
      if (riff) {
        const Bytes b = ReadBytes(out);
        EXPECT_EQ(Le32(b, 4), b.size() - 8);
        const auto chunks = WalkRiff(b);
        // fmt, fact and data: long.wav has no chunks to copy, so index 1 is fact and 2 is data.
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[2].Offset + chunks[2].Size + (chunks[2].Size & 1), b.size());
        // The count must be that of the audio consumed, not of the whole source: at pump 3 it is
        // 2,048,000 / 4 = 512,000 frames.
        EXPECT_EQ(Le32(b, chunks[1].Offset), (pump - 1) * 1024000u / 4);
        if (pump > 1) {
          EXPECT_NEAR(ProbeDuration(out), seconds, 0.001);
        }
      } else if (pump > 1) {
        EXPECT_NEAR(ProbeDuration(out), seconds, 2 * kFrame);
      } else {
        // Raw output has no header, so nothing is written before the first step.
        EXPECT_TRUE(ReadBytes(out).empty());
      }
    }
  }
}

// An undisturbed run of three steps, checked for its opening trace lines, its percentages and both
// log lines.
TEST_F(EmbrelTest, FullRunProgressAndLog) {
  host::THostSettings s = Settings(3, true);
  s.SetLog(true, P("full.log"));
  const auto r = RunPlugin("EMBREL.DLL", P("long.wav"), P("full.wav"), s);
  ASSERT_EQ(r.Result, 0);
  EXPECT_EQ(r.Trace[0], "1059 range 0-100");
  EXPECT_EQ(r.Trace[1], "1059 pos 1");
  EXPECT_EQ(r.Trace[2], "1199 text title");
  EXPECT_EQ(r.Pumps, 3);  // 2,646,000 bytes in steps of 1,024,000
  // Percentages are cut, not rounded: 1,024,000 of 2,646,000 is 38.7 and shows as 38, and
  // 2,048,000 is 77.4 and shows as 77.
  EXPECT_NE(std::find(r.Trace.begin(), r.Trace.end(), "1060 text 38 %"), r.Trace.end());
  EXPECT_NE(std::find(r.Trace.begin(), r.Trace.end(), "1060 text 77 %"), r.Trace.end());
  std::ifstream log(P("full.log"));
  std::string a, b;
  std::getline(log, a);
  std::getline(log, b);
  // rfind with position 0 tests for a prefix, since the rest of the line varies from run to run.
  EXPECT_EQ(a.rfind("Starting compression using QDesign CODEC ", 0), 0u) << a;
  EXPECT_EQ(b.rfind("Compression using QDesign CODEC ended 0:", 0), 0u) << b;
  EXPECT_NE(b.find("Tessaro factor: "), std::string::npos) << b;
  EXPECT_NEAR(ProbeDuration(P("full.wav")), 15.0, 0.001);
}

TEST_F(EmbrelTest, NoCodecAndFileBoxes) {
  // env sets the variable for the child process alone, so the driver stays visible to the other
  // tests. With --record the boxes are read from the host's output.
  const TRunResult hidden =
      RunProgram({"/usr/bin/env", "QUILLET_ACM_HIDE_DRIVERS=QDesign MPEG", VELLOR_HOST, "--record",
                  "EMBREL.DLL", P("stereo.wav"), P("h.mp2")});
  EXPECT_EQ(hidden.ExitCode, 1);
  EXPECT_NE(hidden.Out.find("box dialog VELLOR Error: Can't find QDesign Codec!"),
            std::string::npos)
      << hidden.Out;

  EXPECT_EQ(
      RunPlugin("EMBREL.DLL", P("none.wav"), P("x.mp2"), Settings(3, false)).Boxes,
      std::vector<std::string>{"box none VELLOR Error: Can't open source file " + P("none.wav")});
  // The directory no/such is never made, so the source opens but the destination can't be created.
  EXPECT_EQ(RunPlugin("EMBREL.DLL", P("stereo.wav"), P("no/such/x.mp2"), Settings(3, true)).Boxes,
            std::vector<std::string>{"box none VELLOR Error: Can't open destination file " +
                                     P("no/such/x.mp2")});
}

}  // namespace
