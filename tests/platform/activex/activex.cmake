include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(activex_controlthread_test SOURCES controlthread_test.cpp
  LIBS platform_activex LABELS threads)
quillet_add_test(activex_cdreader_test SOURCES cdreader_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS platform_activex Qt6::Core LABELS threads TIMEOUT 600)
quillet_add_test(activex_codec_test SOURCES codec_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS platform_activex Qt6::Core LABELS threads TIMEOUT 600)
quillet_add_test(activex_dialogs_test GUI SOURCES dialogs_test.cpp LIBS platform_activex)
