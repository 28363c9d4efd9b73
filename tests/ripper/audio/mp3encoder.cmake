quillet_add_test(audio_mp3encoder_test SOURCES mp3encoder_test.cpp
  LIBS ripper_audio quillet_bladeenc LABELS parsers)
quillet_add_test(audio_mp3chain_test SOURCES mp3chain_test.cpp LIBS ripper_audio LABELS threads
  TIMEOUT 600)
