quillet_add_test(audio_waverecorder_test SOURCES waverecorder_test.cpp LIBS ripper_audio
  LABELS threads)
