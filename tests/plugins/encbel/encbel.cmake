quillet_add_test(encbel_encode_test SOURCES encbel_test.cpp
  LIBS platform_host LABELS parsers TIMEOUT 600)
add_dependencies(encbel_encode_test plugin_encbel platform_bladeenc vellor-host)
target_compile_definitions(encbel_encode_test PRIVATE
  VELLOR_HOST="$<TARGET_FILE:vellor-host>"
  BLADEENC_LIBRARY="$<TARGET_FILE:platform_bladeenc>")
