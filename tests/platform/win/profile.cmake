quillet_add_test(win_profile_test SOURCES profile_test.cpp LIBS platform_win LABELS parsers)
