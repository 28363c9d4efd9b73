quillet_add_fuzzer(fuzz_registry SOURCES fuzz_registry.cpp LIBS platform_win)
