quillet_add_test(ondel_decode_test SOURCES ondel_test.cpp
  LIBS platform_host LABELS parsers TIMEOUT 600)
add_dependencies(ondel_decode_test quillet_ondel vellor-host)
target_compile_definitions(ondel_decode_test PRIVATE
  VELLOR_HOST="$<TARGET_FILE:vellor-host>"
  ONDEL_LIBRARY="$<TARGET_FILE:quillet_ondel>")
quillet_add_test(ondel_source_test
  SOURCES mp3source_test.cpp ${PROJECT_SOURCE_DIR}/plugins/ondel/mp3source.cpp
  LIBS platform_mm LABELS parsers)
