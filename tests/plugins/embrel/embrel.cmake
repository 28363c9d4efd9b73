quillet_add_test(embrel_encode_test SOURCES embrel_test.cpp
  LIBS platform_host LABELS parsers TIMEOUT 600)
add_dependencies(embrel_encode_test quillet_embrel vellor-host)
target_compile_definitions(embrel_encode_test PRIVATE VELLOR_HOST="$<TARGET_FILE:vellor-host>")
