// An ACM library of another version, or without its version entry.
#include <cstdint>

#ifdef FIXTURE_VERSION
extern "C" __attribute__((visibility("default"))) uint32_t acmGetVersion() {
  return FIXTURE_VERSION;
}
#endif
extern "C" __attribute__((visibility("default"))) uint32_t acmMetrics(void*, unsigned, void*) {
  return 0;
}
