include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(sorvexex_formlogic_test SOURCES formlogic_test.cpp LIBS minirip_sorvexex)
quillet_add_test(sorvexex_form_main_test GUI SOURCES form_main_test.cpp LIBS minirip_sorvexex Qt6::Test)
quillet_add_test(sorvexex_e2e_test GUI SOURCES e2e_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS minirip_sorvexex Qt6::Test LABELS threads TIMEOUT 600)
