quillet_add_fuzzer(fuzz_riff SOURCES fuzz_riff.cpp LIBS ripper_audio)
