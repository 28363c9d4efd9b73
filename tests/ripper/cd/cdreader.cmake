include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(cd_cdreader_test SOURCES cdreader_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_cd Qt6::Core LABELS threads TIMEOUT 600)
# Its own process: the library must not have been loaded before.
quillet_add_test(cd_cdreader_load_test SOURCES cdreader_load_test.cpp LIBS ripper_cd)
quillet_add_test(cd_cdreader_chain_test SOURCES cdreader_chain_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp LIBS ripper_cd Qt6::Core LABELS threads TIMEOUT 600)
