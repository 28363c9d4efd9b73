quillet_add_test(audio_wavein_test SOURCES wavein_test.cpp LIBS ripper_audio LABELS threads)
