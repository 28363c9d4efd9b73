include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(cd_lookup_image_test SOURCES cdlookup_image_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_cd Qt6::Core Qt6::Network LABELS parsers TIMEOUT 300)
