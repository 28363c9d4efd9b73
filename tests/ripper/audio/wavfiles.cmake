quillet_add_test(audio_waveio_test SOURCES waveio_test.cpp LIBS ripper_audio LABELS parsers)
quillet_add_test(audio_wave_test SOURCES wave_test.cpp LIBS ripper_audio LABELS parsers threads)
quillet_add_test(audio_wavefile_test SOURCES wavefile_test.cpp LIBS ripper_audio LABELS threads)
