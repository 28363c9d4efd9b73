quillet_add_test(win_registry_test SOURCES registry_test.cpp LIBS platform_win LABELS parsers)
