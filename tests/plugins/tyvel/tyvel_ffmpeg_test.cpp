// tyvel through the TwinVQ decoder library on VQF files of many frame counts and
// configurations (sample rate, channels, bit rate), each judged by ffmpeg's own decode of
// the same file: the WAV's data must equal it byte for byte. The frames hold random bits,
// so that a reading that slips by even one bit changes the sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/progressdialog.h"
#include "platform/host/settings.h"
#include "platform/win/loader.h"
#include "plugins/tyvel/tyvel.h"
#include "tests/support/mp3check.h"
#include "tests/support/tempdir.h"

namespace {

struct TConfig {
  int rate;  // the COMM chunk's rate flag: 8, 11, 16, 22 or 44 (kHz)
  bool mono;
  int kbps;  // the whole stream's bit rate
};

struct TCase {
  TConfig config;
  uint32_t frames;  // the frames the fixture script writes at its frame size
};

std::string Name(const testing::TestParamInfo<TCase>& Info) {
  const TCase& c = Info.param;
  return std::to_string(c.config.rate) + "kHz_" + (c.config.mono ? "mono_" : "stereo_") +
         std::to_string(c.config.kbps) + "kbps_" + std::to_string(c.frames) + "frames";
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  // CD format at 96 kbit/s over frame counts of every remainder, small and large.
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 200u, 201u, 202u, 203u, 1001u})
    cases.push_back({{44, false, 96}, n});
  const TConfig others[] = {
      {44, false, 80}, {44, true, 48}, {44, true, 40},  {22, false, 64}, {22, false, 40},
      {22, true, 32},  {22, true, 20}, {16, false, 32}, {16, true, 16},  {11, false, 20},
      {11, true, 10},  {8, false, 16}, {8, true, 8},
  };
  for (const TConfig& c : others)
    for (uint32_t n : {3u, 202u}) cases.push_back({c, n});
  return cases;
}

class TyvelAgainstFfmpeg : public testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    ResetLibraryOverrides();
    ReplaceLibrary("decode32.dll", DECODE32_LIBRARY);
    tyvel::SetSleep([](unsigned) {});
  }
  void TearDown() override {
    tyvel::SetSleep({});
    ResetLibraryOverrides();
  }
  testsupport::TTempDir Dir;
};

TEST_P(TyvelAgainstFfmpeg, TheWavHoldsWhatFfmpegDecodes) {
  const TCase& c = GetParam();
  const std::string src = Dir / "in.vqf", out = Dir / "out.wav";
  std::vector<std::string> make = {"/usr/bin/python3",
                                   MAKE_VQF,
                                   src,
                                   std::to_string(c.frames),
                                   "--random",
                                   std::to_string(c.frames * 31 + c.config.kbps),
                                   "--rate",
                                   std::to_string(c.config.rate),
                                   "--kbps",
                                   std::to_string(c.config.kbps)};
  if (c.config.mono) make.push_back("--mono");
  ASSERT_EQ(RunProgram(make).ExitCode, 0);

  host::TRecordingDialog dialog;
  dialog.BeginCall();
  const int32_t result = do_vqf_decode(dialog.Handle(), src.c_str(), out.c_str(),
                                       dialog.AbortFlag(), host::THostSettings().Data(), "t", 0);
  dialog.EndCall();
  ASSERT_EQ(result, 0) << testing::PrintToString(dialog.Trace());

  const std::string theirs = RunProgram({"/usr/bin/ffmpeg", "-v", "quiet", "-i", src, "-f", "s16le",
                                         "-ar", "44100", "-ac", "2", "-"},
                                        120)
                                 .Out;
  const std::vector<uint8_t> ours = ReadBytes(out);
  ASSERT_GE(ours.size(), 44u);
  EXPECT_EQ(ours.size() - 44, theirs.size());
  size_t first = 0;
  while (first < theirs.size() && first + 44 < ours.size() &&
         ours[first + 44] == static_cast<uint8_t>(theirs[first]))
    ++first;
  EXPECT_EQ(first, theirs.size()) << "first differing byte of the data";
}

INSTANTIATE_TEST_SUITE_P(Files, TyvelAgainstFfmpeg, testing::ValuesIn(Cases()), Name);

}  // namespace
