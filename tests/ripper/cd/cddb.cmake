quillet_add_test(cd_cddb_test SOURCES cddb_test.cpp LIBS ripper_cd Qt6::Network LABELS parsers TIMEOUT 120)

# The fixture server checked once against an independent client.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBCDDB REQUIRED IMPORTED_TARGET libcddb)
quillet_add_test(cd_cddb_fixture_test SOURCES cddb_fixture_test.cpp LIBS ripper_cd PkgConfig::LIBCDDB LABELS parsers TIMEOUT 60)
