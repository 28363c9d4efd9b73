# A library and a program with blocks of known contents; the stand-in libraries carry the
# project's own.
add_library(quillet_versionfixture SHARED version_fixture.cpp)
set_target_properties(quillet_versionfixture PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/versionfixture)
quillet_add_version_block(quillet_versionfixture VERSION 2.5.7.11 PRODUCT_VERSION 2.6
  DESCRIPTION "Fixture été – 🎵" COMMENTS "For the tests"
  FILE_VERSION_TEXT "2, 5, 7, 11" COMPANY "Ardentix")

quillet_add_test(version_block_test SOURCES version_test.cpp LIBS platform_version Qt6::Core
  LABELS parsers)
quillet_add_version_block(version_block_test VERSION 3.1.4.1 DESCRIPTION "Version block tests")
add_dependencies(version_block_test quillet_versionfixture quillet_bladeenc quillet_msacm32
  quillet_mmcdda32 quillet_runtime)
target_compile_definitions(version_block_test PRIVATE
  FIXTURE_LIBRARY="$<TARGET_FILE:quillet_versionfixture>"
  STAND_IN_DIR="${QUILLET_LIBRARY_DIR}")
