// A WAV file copied through wave file -> trigger -> (ring buffer ->) wave file comes out
// with the same samples, judged by sox and cmp.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/application.h"
#include "ripper/audio/ringbuffer.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "tests/ripper/audio/wavfixture.h"
#include "tests/support/pump.h"

using namespace wavtest;

namespace {

struct Case {
  const char* name;
  const char* soxFormat;  // sox options of the input
  int bufferSize;
  bool ring;
};

class WavCopyTest : public testing::TestWithParam<Case> {};

TEST_P(WavCopyTest, TheCopyHasTheSameSamples) {
  const Case& c = GetParam();
  TTempDir dir;
  const std::string in = dir / "in.wav";
  const std::string out = dir / "out.wav";
  // 3.3 s: the data divides by none of the buffer sizes.
  std::vector<std::string> args{"-D", "-n"};
  // Splitting at spaces turns "-r 44100 -b 16 -c 2" into six arguments. They go before the file
  // name because sox applies format options to the file named after them.
  std::istringstream format(c.soxFormat);
  for (std::string word; format >> word;) args.push_back(word);
  args.insert(args.end(), {in, "synth", "3.3", "sine", "440", "sine", "660"});
  ASSERT_TRUE(RunProgram("/usr/bin/sox", args).Ok());
  std::vector<std::string> shown;
  // Errors the application shows during the run are collected for the check further down. The
  // handler refers to a local vector, so it is taken off once the pumping is over.
  Application()->OnShowException = [&](const std::string& m) { shown.push_back(m); };

  TMMWaveFile source;
  TMMTrigger trigger;
  TMMRingBuffer ring;
  TMMWaveFile sink;
  source.Wave()->SetFileName(in);
  sink.Wave()->SetFileMustExist(false);
  sink.Wave()->SetFileName(out);
  trigger.SetBufferSize(c.bufferSize);
  ring.SetQueueMode(qmWrite);
  ring.SetNumBuffers(25);
  ring.SetWaitIfFull(true);
  int stops = 0, closes = 0, sinkCloses = 0;
  // The trigger is closed from its own stop event; the wait below ends when OnClose has counted
  // that close.
  trigger.OnStop = [&](TObject*) {
    ++stops;
    trigger.Close();
  };
  trigger.OnClose = [&](TObject*) { ++closes; };
  sink.OnClose = [&](TObject*) { ++sinkCloses; };
  source.SetOutput(&trigger);
  if (c.ring) {
    trigger.SetOutput(&ring);
    ring.SetOutput(&sink);
  } else {
    trigger.SetOutput(&sink);
  }
  // Nothing set a format on the sink: it came down the links from the input file, which was named
  // before the linking.
  ASSERT_NE(sink.GetWaveFormat(), nullptr);
  trigger.Start();
  ASSERT_TRUE(PumpUntil([&] { return closes == 1; }, 60000));
  // The sink may close later than the trigger, so it gets up to five more seconds. The result is
  // not looked at here because the count is checked below.
  PumpUntil([&] { return sinkCloses == 1; }, 5000);
  Application()->OnShowException = nullptr;
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(sinkCloses, 1);
  // The message operand is evaluated only if the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(shown.empty()) << shown.front();

  EXPECT_EQ(Soxi("-s", out), Soxi("-s", in));
  EXPECT_EQ(Soxi("-r", out), Soxi("-r", in));
  EXPECT_EQ(Soxi("-c", out), Soxi("-c", in));
  // Raw output has no header, so cmp sees sample bytes alone.
  const std::string rawIn = dir / "in.raw", rawOut = dir / "out.raw";
  ASSERT_TRUE(RunProgram("/usr/bin/sox", {in, "-t", "raw", rawIn}).Ok());
  ASSERT_TRUE(RunProgram("/usr/bin/sox", {out, "-t", "raw", rawOut}).Ok());
  EXPECT_TRUE(RunProgram("/usr/bin/cmp", {rawIn, rawOut}).Ok());
}

INSTANTIATE_TEST_SUITE_P(
    Chains, WavCopyTest,
    testing::Values(Case{"cd_direct", "-r 44100 -b 16 -c 2", 35280, false},
                    Case{"cd_ring", "-r 44100 -b 16 -c 2", 35280, true},
                    Case{"cd_small_buffers_ring", "-r 44100 -b 16 -c 2", 4100, true},
                    Case{"mono8_direct", "-r 22050 -b 8 -c 1", 3001, false},
                    Case{"mono8_ring", "-r 22050 -b 8 -c 1", 3001, true}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
