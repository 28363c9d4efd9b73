// A stand-in library for the loader tests; its version is set by the build.
extern "C" __attribute__((visibility("default"))) int fixtureVersion() { return FIXTURE_VERSION; }
