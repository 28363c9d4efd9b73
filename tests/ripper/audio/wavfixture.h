// Test helpers for WAV files: a private temporary folder, a RIFF byte builder and the
// outside tools (sox, soxi, ffprobe) as second opinions.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/mm/mmsystem.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace wavtest {

using testsupport::TTempDir;

inline std::string LE16(uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }
inline uint32_t GetLE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(s.at(at + static_cast<size_t>(i)));
  return v;
}
inline uint16_t GetLE16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s.at(at)) |
                               (static_cast<uint8_t>(s.at(at + 1)) << 8));
}

// A chunk: id, length (the data's unless given), data, a pad byte after odd data.
inline std::string Chunk(const std::string& Id, const std::string& Data, int64_t Length = -1) {
  std::string s =
      Id + LE32(Length < 0 ? static_cast<uint32_t>(Data.size()) : static_cast<uint32_t>(Length)) +
      Data;
  if (Data.size() & 1) s += '\0';
  return s;
}

// "RIFF" <length> "WAVE" Body; the length is that of the body unless given.
inline std::string Riff(const std::string& Body, int64_t Length = -1,
                        const std::string& Form = "WAVE") {
  return "RIFF" +
         LE32(Length < 0 ? static_cast<uint32_t>(Body.size() + 4) : static_cast<uint32_t>(Length)) +
         Form + Body;
}

// The fmt chunk's data, Size bytes (14, 16, 18 or more; extra bytes are zero).
inline std::string FmtData(uint16_t Tag, uint16_t Channels, uint32_t Rate, uint32_t Avg,
                           uint16_t Align, uint16_t Bits, size_t Size = 16, uint16_t CbSize = 0) {
  std::string s =
      LE16(Tag) + LE16(Channels) + LE32(Rate) + LE32(Avg) + LE16(Align) + LE16(Bits) + LE16(CbSize);
  s.resize(Size, '\0');
  return s;
}

inline std::string PcmFmt(int Bits, int Channels, int Rate, size_t Size = 16) {
  const int align = Channels * Bits / 8;
  return Chunk("fmt ", FmtData(1, static_cast<uint16_t>(Channels), static_cast<uint32_t>(Rate),
                               static_cast<uint32_t>(align * Rate), static_cast<uint16_t>(align),
                               static_cast<uint16_t>(Bits), Size));
}

// Bytes whose value counts up, for data whose place can be seen.
inline std::string Pattern(size_t Count, unsigned Seed = 0) {
  std::string s(Count, '\0');
  for (size_t i = 0; i < Count; ++i) s[i] = static_cast<char>((i * 7 + Seed + i / 251) & 0xFF);
  return s;
}

inline void WriteFile(const std::string& Name, const std::string& Bytes) {
  std::ofstream f(Name, std::ios::binary | std::ios::trunc);
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline std::string ReadFile(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

using testsupport::RunProgram;

// The standard output of an outside program; empty when it fails.
inline std::string Output(const std::string& Program, const std::vector<std::string>& Args) {
  testsupport::TRunResult r = RunProgram(Program, Args);
  return r.Ok() ? std::move(r.Out) : std::string();
}

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

inline std::string Soxi(const std::string& Option, const std::string& File) {
  return Trim(Output("/usr/bin/soxi", {Option, File}));
}

// The sample bytes of a file as sox decodes them.
inline std::string SoxRaw(const std::string& File) {
  return Output("/usr/bin/sox", {File, "-t", "raw", "-"});
}

// While it lives, no file of the process may grow beyond Bytes: a write past that fails
// as on a full disk (the signal the system sends for it is ignored).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(uint64_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &FOldAction);
    struct rlimit lim = FOld;
    lim.rlim_cur = static_cast<rlim_t>(Bytes);
    FSet = setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    sigaction(SIGXFSZ, &FOldAction, nullptr);
  }
  bool Set() const { return FSet; }

 private:
  struct rlimit FOld {};
  struct sigaction FOldAction {};
  bool FSet = false;
};

inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace wavtest
