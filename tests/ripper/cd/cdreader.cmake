include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(cd_cdreader_test SOURCES cdreader_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_cd Qt6::Core LABELS threads TIMEOUT 600)
# Its own process: the library must not have been loaded before.
quillet_add_test(cd_cdreader_load_test SOURCES cdreader_load_test.cpp LIBS ripper_cd)
quillet_add_test(cd_cdreader_chain_test SOURCES cdreader_chain_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp LIBS ripper_cd Qt6::Core LABELS threads TIMEOUT 600)
# The reader against a scripted library, loaded in place of the real one.
add_library(quillet_fakecdda SHARED fake_cdda.cpp)
target_include_directories(quillet_fakecdda PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(quillet_fakecdda PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakecdda)
quillet_add_test(cd_cdreader_fake_test SOURCES cdreader_fake_test.cpp LIBS ripper_cd LABELS threads)
add_dependencies(cd_cdreader_fake_test quillet_fakecdda)
target_compile_definitions(cd_cdreader_fake_test PRIVATE FAKE_CDDA_PATH="$<TARGET_FILE:quillet_fakecdda>")
# Once more with the command-line switch.
add_test(NAME cd_cdreader_switch_test COMMAND cd_cdreader_fake_test --gtest_filter=*Switch* -g)
set_tests_properties(cd_cdreader_switch_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
