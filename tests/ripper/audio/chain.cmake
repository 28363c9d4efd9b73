quillet_add_test(audio_trigger_test SOURCES trigger_test.cpp LIBS ripper_audio LABELS threads
  TIMEOUT 600)
quillet_add_test(audio_ringbuffer_test SOURCES ringbuffer_test.cpp LIBS ripper_audio
  LABELS threads)
quillet_add_test(audio_connector_test SOURCES connector_test.cpp LIBS ripper_audio
  LABELS threads)
quillet_add_test(audio_hitimer_test SOURCES hitimer_test.cpp LIBS ripper_audio LABELS threads)
quillet_add_test(audio_wavcopy_test SOURCES wavcopy_test.cpp LIBS ripper_audio LABELS threads)
