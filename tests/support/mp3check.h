// Test helpers for MPEG audio output: an independent frame-header reader, a tone
// measure, outside programs run with an argument list and a deadline, and a private
// scratch folder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"

// One MPEG audio frame header, read straight from its four bytes.
struct TFrameHeader {
  int Version = 0;   // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
  int Layer = 0;     // 1..3
  bool Crc = false;  // the protection bit is clear: a checksum follows the header
  int Kbps = 0;
  int Rate = 0;
  bool Padding = false;
  bool Private = false;
  int Mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool Copyright = false;
  bool Original = false;
  int Length = 0;  // bytes of the whole frame
};

inline bool ReadFrameHeader(const uint8_t* p, size_t avail, TFrameHeader& h) {
  if (avail < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int ver = (p[1] >> 3) & 3;
  const int layer = (p[1] >> 1) & 3;
  const int bri = p[2] >> 4;
  const int sri = (p[2] >> 2) & 3;
  if (ver == 1 || layer == 0 || bri == 0 || bri == 15 || sri == 3) return false;
  h.Version = ver == 3 ? 1 : ver == 2 ? 2 : 25;
  h.Layer = 4 - layer;
  h.Crc = (p[1] & 1) == 0;
  static const int kMpeg1L3[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kMpeg2L3[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  if (h.Layer != 3) return false;  // only Layer III is expected here
  h.Kbps = h.Version == 1 ? kMpeg1L3[bri] : kMpeg2L3[bri];
  static const int kRates[] = {44100, 48000, 32000};
  h.Rate = kRates[sri] / (h.Version == 1 ? 1 : h.Version == 2 ? 2 : 4);
  h.Padding = (p[2] >> 1) & 1;
  h.Private = p[2] & 1;
  h.Mode = p[3] >> 6;
  h.Copyright = (p[3] >> 3) & 1;
  h.Original = (p[3] >> 2) & 1;
  const int perFrame = h.Version == 1 ? 144 : 72;
  h.Length = perFrame * h.Kbps * 1000 / h.Rate + (h.Padding ? 1 : 0);
  return true;
}

// Every frame of a bare frame stream, in order; Clean is false when bytes remain that do
// not form a frame.
inline std::vector<TFrameHeader> WalkFrames(const uint8_t* p, size_t n, bool* Clean = nullptr) {
  std::vector<TFrameHeader> frames;
  size_t pos = 0;
  TFrameHeader h;
  while (pos < n && ReadFrameHeader(p + pos, n - pos, h) && pos + h.Length <= n) {
    frames.push_back(h);
    pos += h.Length;
  }
  if (Clean) *Clean = pos == n;
  return frames;
}
inline std::vector<TFrameHeader> WalkFrames(const std::vector<uint8_t>& b, bool* Clean = nullptr) {
  return WalkFrames(b.data(), b.size(), Clean);
}

// The amplitude (full scale 1.0) of one frequency in one channel of interleaved PCM.
inline double ToneAmplitude(const std::vector<int16_t>& pcm, int Channels, int Channel, double Freq,
                            double Rate) {
  const size_t frames = pcm.size() / Channels;
  if (frames == 0) return 0;
  const double w = 2 * M_PI * Freq / Rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double s = pcm[i * Channels + Channel] / 32768.0 + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / frames;
}

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::string& Path, const void* Data, size_t Count) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Count));
}

using testsupport::RunProgram;
using testsupport::TRunResult;

// Argv[0] with the rest as its arguments, killed after Seconds.
inline TRunResult RunProgram(const std::vector<std::string>& Argv, int Seconds = 60) {
  if (Argv.empty()) return {};
  return testsupport::RunProgram(Argv[0], std::vector<std::string>(Argv.begin() + 1, Argv.end()),
                                 {.TimeoutMs = Seconds * 1000});
}

// Decodes an MPEG audio file to interleaved 16-bit PCM with mpg123.
inline std::vector<int16_t> DecodeWithMpg123(const std::string& Path) {
  const TRunResult r = RunProgram("/usr/bin/mpg123", {"-q", "-s", Path});
  std::vector<int16_t> pcm(r.Out.size() / 2);
  std::memcpy(pcm.data(), r.Out.data(), pcm.size() * 2);
  return pcm;
}

using TScratchDir = testsupport::TTempDir;
