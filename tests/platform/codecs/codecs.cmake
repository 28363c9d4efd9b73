quillet_add_test(codecs_bladeenc_test SOURCES bladeenc_test.cpp
  LIBS quillet_bladeenc platform_codecs ${CMAKE_DL_LIBS} LABELS threads)
target_compile_definitions(codecs_bladeenc_test PRIVATE
  BLADEENC_LIBRARY_PATH="$<TARGET_FILE:quillet_bladeenc>")
