include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(app_disc_window_test GUI SOURCES disc_window_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_app Qt6::Test TIMEOUT 300)
quillet_add_version_block(app_disc_window_test DESCRIPTION "Disc page tests")
