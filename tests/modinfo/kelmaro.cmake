# The library through its exports; the version-block module compiled into the tests that
# look inside it. Windows modules are built at test time with the mingw-w64 tools.
set(_kelmaro_defs
  KELMARO_LIBRARY="$<TARGET_FILE:kelmaro>"
  STAND_IN_DIR="${QUILLET_LIBRARY_DIR}"
  QUILLET_SOURCE_DIR_PATH="${PROJECT_SOURCE_DIR}")
set(_verblock ${PROJECT_SOURCE_DIR}/modinfo/verblock.cpp)

quillet_add_test(modinfo_kelmaro_test SOURCES kelmaro_test.cpp LIBS kelmaro platform_version
  LABELS parsers)
quillet_add_version_block(modinfo_kelmaro_test VERSION 4.2.0.1)
add_dependencies(modinfo_kelmaro_test quillet_bladeenc quillet_msacm32)

quillet_add_test(modinfo_verblock_test SOURCES verblock_test.cpp ${_verblock}
  LIBS kelmaro platform_version LABELS parsers)

quillet_add_test(modinfo_timetext_test SOURCES timetext_test.cpp LIBS kelmaro)

quillet_add_test(modinfo_threads_test SOURCES threads_test.cpp ${_verblock}
  LIBS kelmaro platform_version LABELS threads)

foreach(_t modinfo_kelmaro_test modinfo_verblock_test modinfo_timetext_test modinfo_threads_test)
  target_compile_definitions(${_t} PRIVATE ${_kelmaro_defs})
endforeach()
