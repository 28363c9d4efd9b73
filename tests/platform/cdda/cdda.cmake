include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(cdda_layer_test SOURCES cdda_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS platform_cdda_layer platform_cdda Qt6::Core LABELS threads parsers TIMEOUT 600)
quillet_add_test(cdda_load_test SOURCES cdda_load_test.cpp LIBS platform_cdda)
quillet_add_test(cdda_playclock_test SOURCES playclock_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp LIBS platform_cdda_layer platform_cdda Qt6::Core)
