quillet_add_test(app_windows_test GUI SOURCES windows_test.cpp LIBS ripper_app Qt6::Test)
quillet_add_version_block(app_windows_test DESCRIPTION "Window tests")
