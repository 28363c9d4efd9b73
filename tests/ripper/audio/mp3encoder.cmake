quillet_add_test(audio_mp3encoder_test SOURCES mp3encoder_test.cpp
  LIBS ripper_audio platform_bladeenc LABELS parsers)
