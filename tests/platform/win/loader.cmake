add_library(quillet_loadertest SHARED loader_fixture.cpp)
target_compile_definitions(quillet_loadertest PRIVATE FIXTURE_VERSION=2)
add_library(quillet_loadertest_old SHARED loader_fixture.cpp)
target_compile_definitions(quillet_loadertest_old PRIVATE FIXTURE_VERSION=1)
# Away from the test program, whose own folder the loader searches.
set_target_properties(quillet_loadertest quillet_loadertest_old PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/loaderfixture)
quillet_add_test(win_loader_test SOURCES loader_test.cpp LIBS platform_win)
add_dependencies(win_loader_test quillet_loadertest quillet_loadertest_old)
target_compile_definitions(win_loader_test PRIVATE
  FIXTURE_DIR="$<TARGET_FILE_DIR:quillet_loadertest>"
  OLD_FIXTURE="$<TARGET_FILE:quillet_loadertest_old>")
