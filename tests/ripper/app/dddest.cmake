quillet_add_test(app_dddest_test GUI SOURCES dddest_test.cpp LIBS ripper_app Qt6::Test)
