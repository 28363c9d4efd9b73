// Test helper: WAV and raw PCM files with a counting pattern, and file reading.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

// Bytes whose value depends on their index (never all silence), for 8- or 16-bit data.
inline std::vector<char> CountingPCM(size_t Bytes, uint32_t Seed = 0) {
  std::vector<char> v(Bytes);
  for (size_t i = 0; i < Bytes; ++i) v[i] = static_cast<char>((i * 7 + i / 251 + Seed) & 0xFF);
  return v;
}

// A plain RIFF WAVE file with a 16-byte fmt chunk and the data.
inline void WriteWav(const std::string& Path, int Rate, int Bits, int Channels,
                     const std::vector<char>& Data) {
  auto le32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto le16 = [](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
  };
  const uint16_t block = static_cast<uint16_t>(Channels * Bits / 8);
  std::string h = "RIFF";
  le32(h, static_cast<uint32_t>(36 + Data.size()));
  h += "WAVEfmt ";
  le32(h, 16);
  le16(h, 1);
  le16(h, static_cast<uint16_t>(Channels));
  le32(h, static_cast<uint32_t>(Rate));
  le32(h, static_cast<uint32_t>(Rate * block));
  le16(h, block);
  le16(h, static_cast<uint16_t>(Bits));
  h += "data";
  le32(h, static_cast<uint32_t>(Data.size()));
  std::ofstream f(Path, std::ios::binary);
  f.write(h.data(), static_cast<std::streamsize>(h.size()));
  f.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

// The 40-byte fmt chunk body of a WAVE_FORMAT_EXTENSIBLE format: the 16 bytes of the
// plain format (tag 0xFFFE), cbSize 22, the valid bits, a channel mask and the sub-format
// GUID, whose first word is SubFormat (1 integer PCM, 3 float).
inline std::string ExtensibleFmt(int Rate, int Bits, int Channels, int ValidBits,
                                 uint16_t SubFormat = 1) {
  std::string f;
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const uint32_t block = static_cast<uint32_t>(Channels * Bits / 8);
  le(0xFFFE, 2);
  le(static_cast<uint32_t>(Channels), 2);
  le(static_cast<uint32_t>(Rate), 4);
  le(static_cast<uint32_t>(Rate) * block, 4);
  le(block, 2);
  le(static_cast<uint32_t>(Bits), 2);
  le(22, 2);
  le(static_cast<uint32_t>(ValidBits), 2);
  le(Channels == 1 ? 0x4 : 0x3, 4);
  le(SubFormat, 2);
  f += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return f;
}

// A RIFF WAVE file of the given fmt chunk body and data.
inline void WriteWavFmt(const std::string& Path, const std::string& Fmt,
                        const std::vector<char>& Data) {
  std::string h = "RIFF";
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le32(static_cast<uint32_t>(20 + Fmt.size() + Data.size()));
  h += "WAVEfmt ";
  le32(static_cast<uint32_t>(Fmt.size()));
  h += Fmt;
  h += "data";
  le32(static_cast<uint32_t>(Data.size()));
  std::ofstream f(Path, std::ios::binary);
  f.write(h.data(), static_cast<std::streamsize>(h.size()));
  f.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

inline void WriteRaw(const std::string& Path, const std::vector<char>& Data) {
  std::ofstream f(Path, std::ios::binary);
  f.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

inline std::vector<char> ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A test's folder for the files the file input devices read, with real-time pacing off;
// WAVEIN_DEVICE and WAVEIN_REALTIME are unset when it goes.
class TWaveInFolder {
 public:
  TWaveInFolder() { setenv("WAVEIN_REALTIME", "0", 1); }
  ~TWaveInFolder() {
    unsetenv("WAVEIN_DEVICE");
    unsetenv("WAVEIN_REALTIME");
  }
  TWaveInFolder(const TWaveInFolder&) = delete;
  TWaveInFolder& operator=(const TWaveInFolder&) = delete;

  std::string Path(const std::string& Name) const { return FDir.File(Name); }

  // The one device: in.wav of counting data, which it gives.
  std::vector<char> UseWav(size_t Bytes, int Rate = 44100, int Bits = 16, int Channels = 2) const {
    std::vector<char> src = CountingPCM(Bytes);
    WriteWav(Path("in.wav"), Rate, Bits, Channels, src);
    setenv("WAVEIN_DEVICE", Path("in.wav").c_str(), 1);
    return src;
  }

 private:
  testsupport::TTempDir FDir;
};
