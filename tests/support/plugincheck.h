// Test helpers for the encoder plug-ins: one conversion through the host stand-in with the
// recording dialog, ffprobe's view of a file, and the tones mpg123 decodes from it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/plugin.h"
#include "platform/host/progressdialog.h"
#include "platform/host/session.h"
#include "platform/host/settings.h"
#include "tests/support/mp3check.h"

namespace plugincheck {

struct TRun {
  int32_t Result = -1;
  bool Aborted = false;
  int Pumps = 0;
  std::vector<std::string> Trace;
  std::vector<std::string> Boxes;
};

inline TRun RunPlugin(const std::string& Library, const std::string& Source,
                      const std::string& Destination, const host::THostSettings& Settings = {},
                      int AbortPump = 0) {
  host::TPluginLibrary lib;
  EXPECT_TRUE(lib.Load(Library)) << lib.Error();
  host::TRecordingDialog dialog;
  if (AbortPump) dialog.AbortAtPump(AbortPump);
  host::TConversion job{Source, Destination, "title", host::TVariant::Full, false};
  const host::TConversionResult r = host::RunConversion(lib, dialog, Settings, job);
  TRun out{r.Result, r.Aborted, dialog.Pumps(), dialog.Trace(), {}};
  for (const std::string& line : out.Trace)
    if (line.rfind("box ", 0) == 0) out.Boxes.push_back(line);
  return out;
}

// ffprobe's fields of the first audio stream (codec_name, sample_rate, channels,
// bit_rate, duration ...); empty when it could not read the file.
inline std::map<std::string, std::string> Probe(const std::string& Path) {
  const TRunResult r =
      RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                  "stream=codec_name,sample_rate,channels,bit_rate,duration", "-of",
                  "default=noprint_wrappers=1", Path});
  std::map<std::string, std::string> fields;
  if (r.ExitCode != 0) return fields;
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

inline double ProbeDuration(const std::string& Path) {
  const auto f = Probe(Path);
  const auto it = f.find("duration");
  return it == f.end() || it->second == "N/A" ? -1 : std::stod(it->second);
}

// The amplitude of Freq in each channel of what mpg123 decodes (skipping the first and
// last half second, where encoders ramp).
inline std::vector<double> DecodedTone(const std::string& Path, int Channels, double Freq) {
  const TRunResult r = RunProgram({"/usr/bin/mpg123", "-q", "-s", Path});
  std::vector<int16_t> pcm(r.Out.size() / 2);
  std::memcpy(pcm.data(), r.Out.data(), pcm.size() * 2);
  const size_t edge = 22050 * static_cast<size_t>(Channels);
  if (pcm.size() > 4 * edge)
    pcm = std::vector<int16_t>(pcm.begin() + static_cast<long>(edge),
                               pcm.end() - static_cast<long>(edge));
  std::vector<double> out;
  for (int c = 0; c < Channels; ++c) out.push_back(ToneAmplitude(pcm, Channels, c, Freq, 44100));
  return out;
}

inline int Sox(std::vector<std::string> Args) {
  std::vector<std::string> argv = {"/usr/bin/sox", "-q", "-n"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return RunProgram(argv, 120).ExitCode;
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A chunk of a RIFF file as a walk over its bytes finds it.
struct TChunk {
  std::string Id;
  size_t Offset;  // of its data
  uint32_t Size;
};

inline std::vector<TChunk> WalkRiff(const std::vector<uint8_t>& b) {
  std::vector<TChunk> out;
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint32_t size = Le32(b, pos + 4);
    out.push_back(
        {std::string(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos) + 4),
         pos + 8, size});
    pos += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace plugincheck
