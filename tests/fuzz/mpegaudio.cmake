quillet_add_fuzzer(fuzz_mpegaudio SOURCES fuzz_mpegaudio.cpp LIBS ripper_cd)
