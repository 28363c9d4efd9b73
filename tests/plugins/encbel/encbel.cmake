quillet_add_test(encbel_encode_test SOURCES encbel_test.cpp
  LIBS platform_host LABELS parsers TIMEOUT 600)
add_dependencies(encbel_encode_test quillet_encbel quillet_bladeenc vellor-host)
target_compile_definitions(encbel_encode_test PRIVATE
  VELLOR_HOST="$<TARGET_FILE:vellor-host>"
  BLADEENC_LIBRARY="$<TARGET_FILE:quillet_bladeenc>")

# Stand-in encoder libraries, each in a folder of its own that a test puts first on the
# library path: a spy, and one that lacks beVersion.
foreach(kind spy noversion)
  add_library(encbel_fakeblade_${kind} SHARED fakeblade.cpp)
  target_include_directories(encbel_fakeblade_${kind} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(encbel_fakeblade_${kind} PROPERTIES OUTPUT_NAME quillet_bladeenc
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakeblade_${kind})
  add_dependencies(encbel_encode_test encbel_fakeblade_${kind})
endforeach()
target_compile_definitions(encbel_fakeblade_noversion PRIVATE FAKE_NO_VERSION)
target_compile_definitions(encbel_encode_test PRIVATE
  FAKE_BLADE_SPY_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakeblade_spy"
  FAKE_BLADE_NOVERSION_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakeblade_noversion")
