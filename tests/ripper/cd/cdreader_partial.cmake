# Its own process: the library must not have been loaded before.
add_library(quillet_versiononlycdda SHARED version_only_cdda.cpp)
set_target_properties(quillet_versiononlycdda PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/versiononlycdda)
quillet_add_test(cd_cdreader_partial_test SOURCES cdreader_partial_test.cpp LIBS ripper_cd)
add_dependencies(cd_cdreader_partial_test quillet_versiononlycdda)
target_compile_definitions(cd_cdreader_partial_test PRIVATE
  VERSION_ONLY_CDDA="$<TARGET_FILE:quillet_versiononlycdda>")
