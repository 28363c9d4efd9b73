quillet_add_fuzzer(fuzz_wavein SOURCES fuzz_wavein.cpp LIBS platform_mm)
