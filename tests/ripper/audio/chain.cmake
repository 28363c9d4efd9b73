quillet_add_test(audio_trigger_test SOURCES trigger_test.cpp LIBS ripper_audio LABELS threads
  TIMEOUT 600)
