quillet_add_test(app_config_test GUI SOURCES config_test.cpp LIBS ripper_app Qt6::Test Qt6::Network
  TIMEOUT 300)
quillet_add_version_block(app_config_test DESCRIPTION "Configuration window tests")
target_compile_definitions(app_config_test PRIVATE
  REGDUMP_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/regdump.py")
