quillet_add_test(app_disc_test SOURCES disc_test.cpp LIBS ripper_app LABELS parsers)
