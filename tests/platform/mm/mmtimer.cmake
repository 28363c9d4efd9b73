quillet_add_test(mm_timer_test SOURCES mmtimer_test.cpp LIBS platform_mm LABELS threads)
