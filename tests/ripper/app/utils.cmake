quillet_add_test(app_utils_test SOURCES utils_test.cpp LIBS ripper_app)
