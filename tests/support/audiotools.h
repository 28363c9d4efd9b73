// Test helpers around outside audio tools (sox, lame, mpg123, ffprobe) and simple signal
// measures. Header-only; every helper runs the tool by its Debian path with an argument
// list (tests/support/process.h).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace audiotools {

using testsupport::TTempDir;

using testsupport::RunProgram;

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A sine tone as raw little-endian PCM (signed 16 or unsigned 8 bits) made by sox.
inline std::vector<uint8_t> SoxTone(double seconds, int rate, int channels, int bits, double freq,
                                    double gain = 0.5) {
  auto text = [](double v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  const std::string s =
      RunProgram("/usr/bin/sox", {"-q",    "-n",
                                  "-t",    "raw",
                                  "-r",    std::to_string(rate),
                                  "-c",    std::to_string(channels),
                                  "-b",    std::to_string(bits),
                                  "-e",    bits == 8 ? "unsigned-integer" : "signed-integer",
                                  "-L",    "-",
                                  "synth", text(seconds),
                                  "sine",  text(freq),
                                  "vol",   text(gain)})
          .Out;
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A canonical 44-byte-header WAV around raw 16-bit or 8-bit PCM.
inline void WriteWav(const std::string& path, const std::vector<uint8_t>& pcm, int rate,
                     int channels, int bits) {
  std::vector<uint8_t> h(44 + pcm.size());
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&h[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&h[at], &v, 2); };
  std::memcpy(&h[0], "RIFF", 4);
  put32(4, static_cast<uint32_t>(36 + pcm.size()));
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, static_cast<uint16_t>(channels));
  put32(24, static_cast<uint32_t>(rate));
  put32(28, static_cast<uint32_t>(rate * channels * bits / 8));
  put16(32, static_cast<uint16_t>(channels * bits / 8));
  put16(34, static_cast<uint16_t>(bits));
  std::memcpy(&h[36], "data", 4);
  put32(40, static_cast<uint32_t>(pcm.size()));
  if (!pcm.empty()) std::memcpy(&h[44], pcm.data(), pcm.size());
  WriteBytes(path, h);
}

// Interleaved 16-bit samples of one channel.
inline std::vector<double> Channel16(const std::vector<uint8_t>& pcm, int channels, int which) {
  std::vector<double> out;
  const size_t frames = pcm.size() / (2 * channels);
  out.reserve(frames);
  for (size_t i = 0; i < frames; ++i) {
    int16_t v;
    std::memcpy(&v, &pcm[(i * channels + which) * 2], 2);
    out.push_back(v / 32768.0);
  }
  return out;
}

inline double Rms(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return x.empty() ? 0 : std::sqrt(s / x.size());
}

// The frequency (Hz) with the most energy, searched in 1 Hz steps from lo to hi.
inline double PeakFrequency(const std::vector<double>& x, int rate, double lo = 50,
                            double hi = 4000) {
  const size_t n =
      std::min<size_t>(x.size(), static_cast<size_t>(rate / 4));  // a quarter second is plenty
  const size_t start = x.size() > n ? (x.size() - n) / 2 : 0;
  double best = 0, bestF = 0;
  for (double f = lo; f <= hi; f += 1.0) {
    const double w = 2 * M_PI * f / rate;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      re += x[start + i] * std::cos(w * i);
      im += x[start + i] * std::sin(w * i);
    }
    const double p = re * re + im * im;
    if (p > best) {
      best = p;
      bestF = f;
    }
  }
  return bestF;
}

// One field of ffprobe's first audio stream (e.g. "sample_rate", "bit_rate", "codec_name").
inline std::string Probe(const std::string& path, const std::string& field) {
  std::string out =
      RunProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=" + field, "-of", "default=nw=1:nk=1", path})
          .Out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Raw 16-bit samples of a decoded file, by mpg123.
inline std::vector<uint8_t> Mpg123Raw(const std::string& path) {
  const std::string s = RunProgram("/usr/bin/mpg123", {"-q", "-s", path}).Out;
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace audiotools
