include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(app_save_failure_test GUI SOURCES save_failure_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_app Qt6::Test TIMEOUT 120)
quillet_add_version_block(app_save_failure_test DESCRIPTION "Settings save failure tests")
