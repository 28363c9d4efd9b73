// A stand-in encoder library for encbel's tests: it writes the configuration it gets and
// the samples it is fed to the file named by $FAKE_BLADE_SPY, and fails where the
// environment asks ($FAKE_BLADE_INIT: beInitStream's result; $FAKE_BLADE_SAMPLES and
// $FAKE_BLADE_OUTPUT: the sizes it reports). Built twice, once without beVersion.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codecs/bladeenc.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

unsigned long EnvOr(const char* Name, unsigned long Default) {
  const char* v = std::getenv(Name);
  return v ? std::strtoul(v, nullptr, 10) : Default;
}

void Spy(const char* Line) {
  if (const char* path = std::getenv("FAKE_BLADE_SPY")) {
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fputs(Line, f);
      std::fclose(f);
    }
  }
}

unsigned long gFed = 0;

}  // namespace

FAKE_EXPORT BE_ERR beInitStream(PBE_CONFIG Config, uint32_t* Samples, uint32_t* Output,
                                PHBE_STREAM Stream) {
  char line[128];
  int n = std::snprintf(line, sizeof line, "config");
  const auto* b = reinterpret_cast<const uint8_t*>(Config);
  for (size_t i = 0; i < sizeof(BE_CONFIG); ++i)
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x", b[i]);
  std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "\n");
  Spy(line);
  gFed = 0;
  const unsigned long channels = Config->byMode == BE_MP3_MODE_MONO ? 1 : 2;
  *Samples = static_cast<uint32_t>(EnvOr("FAKE_BLADE_SAMPLES", 1152 * channels));
  *Output = static_cast<uint32_t>(EnvOr("FAKE_BLADE_OUTPUT", 16384));
  *Stream = 1;
  return static_cast<BE_ERR>(EnvOr("FAKE_BLADE_INIT", BE_ERR_SUCCESSFUL));
}

FAKE_EXPORT BE_ERR beEncodeChunk(HBE_STREAM, uint32_t Count, int16_t*, uint8_t*, uint32_t* Out) {
  gFed += Count;
  *Out = 0;
  return BE_ERR_SUCCESSFUL;
}

FAKE_EXPORT BE_ERR beDeinitStream(HBE_STREAM, uint8_t*, uint32_t* Out) {
  char line[64];
  std::snprintf(line, sizeof line, "fed %lu\n", gFed);
  Spy(line);
  *Out = 0;
  return BE_ERR_SUCCESSFUL;
}

FAKE_EXPORT BE_ERR beCloseStream(HBE_STREAM) {
  Spy("closed\n");
  return BE_ERR_SUCCESSFUL;
}

#ifndef FAKE_NO_VERSION
FAKE_EXPORT void beVersion(PBE_VERSION Version) { std::memset(Version, 0, sizeof *Version); }
#endif
