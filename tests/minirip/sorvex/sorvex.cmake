include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(sorvex_steuer_test SOURCES steuer_test.cpp LIBS minirip_sorvex)
quillet_add_test(sorvex_wizard_test GUI SOURCES wizard_test.cpp LIBS minirip_sorvex Qt6::Test)
quillet_add_test(sorvex_e2e_test GUI SOURCES e2e_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS minirip_sorvex Qt6::Test LABELS threads TIMEOUT 600)
