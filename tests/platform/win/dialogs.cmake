quillet_add_test(win_dialogs_test SOURCES dialogs_test.cpp priority_test.cpp LIBS platform_win
  LABELS threads)
