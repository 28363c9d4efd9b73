quillet_add_test(cd_cdinfo_test SOURCES cdinfo_test.cpp LIBS ripper_cd LABELS parsers)
