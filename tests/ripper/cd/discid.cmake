quillet_add_test(cd_discid_test SOURCES discid_test.cpp LIBS ripper_cd)
