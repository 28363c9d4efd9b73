include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(cd_discid_test SOURCES discid_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_cd Qt6::Core)
