# quillet_add_test(<name> [GUI] SOURCES <src...> LIBS <lib...> [LABELS <label...>]
#                  [TIMEOUT <s>] [ARGS <arg...>] [ENV <VAR=value...>])
# One GoogleTest program a test file group; labels pick the sanitizer runs
# ("threads" runs under tsan and asan, "parsers" under asan). GUI tests run on a
# QApplication (offscreen), the others on a QCoreApplication.
function(quillet_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(_main tests_support_gui_main)
  else()
    set(_main tests_support_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${_main} GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUILLET_BINARY_DIR=${PROJECT_BINARY_DIR};${T_ENV}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# quillet_add_fuzzer(<name> SOURCES <src...> LIBS <lib...>)
# Built only with QUILLET_FUZZ; the seed corpus lives in tests/fuzz/corpus/<name>.
function(quillet_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QUILLET_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY QUILLET_FUZZERS ${name})
endfunction()

# Test lists are named one by one, include(${CMAKE_CURRENT_LIST_DIR}/<what>.cmake), so that
# none is picked up or left out by accident; a list that still asks for all of them stops.
macro(quillet_include_lists)
  message(FATAL_ERROR "quillet_include_lists() in ${CMAKE_CURRENT_LIST_FILE}: "
    "name each list with include(\${CMAKE_CURRENT_LIST_DIR}/<what>.cmake)")
endmacro()
