quillet_add_fuzzer(fuzz_profile SOURCES fuzz_profile.cpp LIBS platform_win)
