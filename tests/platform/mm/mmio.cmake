quillet_add_test(mm_mmio_test SOURCES mmio_test.cpp LIBS platform_mm LABELS parsers)
