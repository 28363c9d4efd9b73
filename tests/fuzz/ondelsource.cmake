quillet_add_fuzzer(fuzz_ondelsource
  SOURCES fuzz_ondelsource.cpp ${PROJECT_SOURCE_DIR}/plugins/ondel/mp3source.cpp
  LIBS platform_mm)
