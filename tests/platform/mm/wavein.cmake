quillet_add_test(mm_wavein_test SOURCES wavein_test.cpp LIBS platform_mm LABELS threads)
