include(${PROJECT_SOURCE_DIR}/tests/fixtures/fixtures.cmake)
quillet_add_test(win_entries_test
  SOURCES entries_test.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/disc_image.cpp
  LIBS platform_win platform_cdda platform_acm platform_codecs Qt6::Core)
target_compile_definitions(win_entries_test PRIVATE
  CDDA_LIBRARY_FILE="$<TARGET_FILE:quillet_mmcdda32>"
  ACM_LIBRARY_FILE="$<TARGET_FILE:quillet_msacm32>"
  BLADEENC_LIBRARY_FILE="$<TARGET_FILE:quillet_bladeenc>"
  TWINVQ_LIBRARY_FILE="$<TARGET_FILE:quillet_decode32>")
