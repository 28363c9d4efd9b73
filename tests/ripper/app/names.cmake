quillet_add_test(app_names_test SOURCES names_test.cpp LIBS ripper_app LABELS parsers)
