// A library that holds nothing but its version block.
extern "C" int versionFixture() { return 1; }
