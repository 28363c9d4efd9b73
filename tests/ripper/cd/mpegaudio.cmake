quillet_add_test(cd_mpegaudio_test SOURCES mpegaudio_test.cpp LIBS ripper_cd Qt6::Core
  LABELS parsers)
