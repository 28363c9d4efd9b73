// A library that has the version entry and nothing else, as an old or foreign one may.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t cdda_Version() { return 0x0201; }
