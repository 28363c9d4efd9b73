quillet_add_test(app_run_script_test SOURCES run_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS ripper_app Qt6::Core TIMEOUT 240
  ENV LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp)
add_dependencies(app_run_script_test quillet)
target_compile_definitions(app_run_script_test PRIVATE QUILLET_PROGRAM="$<TARGET_FILE:quillet>"
  QUILLET_SOURCE="${PROJECT_SOURCE_DIR}")
