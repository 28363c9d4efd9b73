quillet_add_test(app_versinfo_test SOURCES versinfo_test.cpp LIBS ripper_app LABELS parsers)
quillet_add_version_block(app_versinfo_test DESCRIPTION "Version info tests"
  COMMENTS "Read back by its own test")
add_dependencies(app_versinfo_test quillet_versionfixture)
target_compile_definitions(app_versinfo_test PRIVATE
  SELF_FILE="$<TARGET_FILE:app_versinfo_test>"
  FIXTURE_LIBRARY="$<TARGET_FILE:quillet_versionfixture>"
  PROJECT_VERSION_TEXT="${PROJECT_VERSION}"
  VERSION_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/versionblock.py")
