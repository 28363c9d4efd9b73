quillet_add_fuzzer(fuzz_wavesource
  SOURCES fuzz_wavesource.cpp ${PROJECT_SOURCE_DIR}/plugins/common/wavesource.cpp
  LIBS platform_mm)
