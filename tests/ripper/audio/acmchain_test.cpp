// The converter in running chains: wave file -> trigger -> converter -> wave file (pushed
// on the trigger's worker), and wave file -> converter -> trigger -> wave file (pulled).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/application.h"
#include "ripper/audio/mmacmcvt.h"
#include "ripper/audio/trigger.h"
#include "ripper/audio/wavefile.h"
#include "tests/ripper/audio/acm_support.h"
#include "tests/support/audiotools.h"
#include "tests/support/pump.h"

using namespace acmtest;
using namespace audiotools;

namespace {

uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A chunk of a RIFF file, or empty.
std::vector<uint8_t> Chunk(const std::vector<uint8_t>& f, const char* id) {
  for (size_t pos = 12; pos + 8 <= f.size();) {
    const uint32_t len = LE32(&f[pos + 4]);
    if (std::memcmp(&f[pos], id, 4) == 0)
      return std::vector<uint8_t>(f.begin() + pos + 8,
                                  f.begin() + std::min<size_t>(f.size(), pos + 8 + len));
    pos += 8 + len + (len & 1);
  }
  return {};
}

class ACMChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application()->OnShowException = [this](const std::string& m) { shown.push_back(m); };
    trigger.SetBufferSize(35280);
    trigger.OnStop = [this](TObject*) { trigger.Close(); };
    trigger.OnClose = [this](TObject*) { ++closes; };
    pcm = SoxTone(5, 44100, 2, 16, 440);
    WriteWav(tmp.File("in.wav"), pcm, 44100, 2, 16);
    EXPECT_TRUE(RunProgram("/usr/bin/lame", {"--quiet", "-t", "--cbr", "-b", "128", "-m", "j",
                                             tmp.File("in.wav"), tmp.File("ref.mp3")})
                    .Ok());
    source.Wave()->SetFileName(tmp.File("in.wav"));
    sink.Wave()->SetFileMustExist(false);
    sink.Wave()->SetFileName(tmp.File("out.wav"));
    converter.SetWaveFormat(Wfx(Layer3(3)));
  }
  void TearDown() override { Application()->OnShowException = nullptr; }

  void RunToEnd() {
    trigger.Start();
    ASSERT_TRUE(PumpUntil([&] { return closes > 0; }, 60000));
    EXPECT_TRUE(shown.empty()) << shown.front();
  }

  void CheckOutput() {
    const std::vector<uint8_t> file = ReadBytes(tmp.File("out.wav"));
    const std::vector<uint8_t> fmt = Chunk(file, "fmt ");
    ASSERT_EQ(fmt.size(), 30u);
    EXPECT_EQ(fmt[0], 0x55);
    EXPECT_EQ(Probe(tmp.File("out.wav"), "codec_name"), "mp3");
    EXPECT_EQ(Probe(tmp.File("out.wav"), "sample_rate"), "44100");
    EXPECT_EQ(Probe(tmp.File("out.wav"), "channels"), "2");
    const std::vector<uint8_t> data = Chunk(file, "data");
    const std::vector<uint8_t> ref = ReadBytes(tmp.File("ref.mp3"));
    EXPECT_EQ(data.size(), ref.size());
    EXPECT_TRUE(data == ref);
  }

  TTempDir tmp;
  std::vector<uint8_t> pcm;
  TMMWaveFile source, sink;
  TMMTrigger trigger;
  TMMACMConverter converter;
  int closes = 0;
  std::vector<std::string> shown;
};

}  // namespace

TEST_F(ACMChainTest, EncodingARippedWaveGivesTheLameToolsStream) {
  source.SetOutput(&trigger);
  trigger.SetOutput(&converter);
  converter.SetOutput(&sink);
  ASSERT_TRUE(converter.CanConvert());
  RunToEnd();
  CheckOutput();
}

TEST_F(ACMChainTest, ConvertingBeforeTheTriggerPullsTheSameStream) {
  source.SetOutput(&converter);
  converter.SetOutput(&trigger);
  trigger.SetOutput(&sink);
  ASSERT_TRUE(converter.CanConvert());
  RunToEnd();
  CheckOutput();
}
