quillet_add_test(app_settings_test SOURCES settings_test.cpp LIBS ripper_app LABELS parsers)
quillet_add_version_block(app_settings_test DESCRIPTION "Settings store tests")
target_compile_definitions(app_settings_test PRIVATE
  REGDUMP_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/regdump.py")
