include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(app_display_test GUI SOURCES display_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_app Qt6::Test LABELS threads TIMEOUT 300)
quillet_add_version_block(app_display_test DESCRIPTION "Main window display tests")
