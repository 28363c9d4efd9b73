quillet_add_test(app_uihooks_test SOURCES uihooks_test.cpp LIBS ripper_app)
