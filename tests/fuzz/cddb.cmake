quillet_add_fuzzer(fuzz_cddb SOURCES fuzz_cddb.cpp LIBS ripper_cd)
