# A plug-in made like the real ones (links the runtime, loaded by path at run time).
add_library(quillet_runtimefixture SHARED runtime_fixture.cpp)
target_link_libraries(quillet_runtimefixture PRIVATE platform_rtl)
set_target_properties(quillet_runtimefixture PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/runtimefixture)
quillet_add_test(runtime_shared_test SOURCES runtime_test.cpp LIBS platform_rtl platform_ui
  platform_win LABELS threads TIMEOUT 60)
add_dependencies(runtime_shared_test quillet_runtimefixture)
target_compile_definitions(runtime_shared_test PRIVATE
  RUNTIME_FIXTURE="$<TARGET_FILE:quillet_runtimefixture>")
