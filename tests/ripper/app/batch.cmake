include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(app_batch_test GUI SOURCES batch_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_app Qt6::Test LABELS threads TIMEOUT 900)
quillet_add_version_block(app_batch_test DESCRIPTION "Rip batch tests")
