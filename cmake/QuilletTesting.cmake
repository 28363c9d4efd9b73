# quillet_add_test(<name> [GUI] SOURCES <src...> LIBS <lib...> [LABELS <label...>]
#                  [TIMEOUT <s>] [ARGS <arg...>] [ENV <VAR=value...>])
# One GoogleTest program a test file group; labels pick the sanitizer runs
# ("threads" runs under tsan and asan, "parsers" under asan). GUI tests run on a
# QApplication (offscreen), the others on a QCoreApplication.
function(quillet_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    set(_main quillet_test_gui_main)
  else()
    set(_main quillet_test_main)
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

# Includes every <what>.cmake beside the calling CMakeLists.txt, so that each area keeps
# its own test list in a file of its own.
macro(quillet_include_lists)
  file(GLOB _quillet_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _quillet_lists)
  foreach(_quillet_list ${_quillet_lists})
    include(${_quillet_list})
  endforeach()
endmacro()
