# Stand-ins for an ACM library of an old version and for one without acmGetVersion.
add_library(quillet_acm_old SHARED acm_fixture.cpp)
target_compile_definitions(quillet_acm_old PRIVATE FIXTURE_VERSION=0x01020000)
add_library(quillet_acm_noversion SHARED acm_fixture.cpp)
set_target_properties(quillet_acm_old quillet_acm_noversion PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/acmfixture)

quillet_add_test(audio_acm_test SOURCES mmacmsup_test.cpp mmacmcvt_test.cpp mmacmdlg_test.cpp
  LIBS ripper_audio LABELS parsers TIMEOUT 600)
add_dependencies(audio_acm_test quillet_acm_old quillet_acm_noversion)
target_compile_definitions(audio_acm_test PRIVATE
  OLD_ACM="$<TARGET_FILE:quillet_acm_old>"
  NOVERSION_ACM="$<TARGET_FILE:quillet_acm_noversion>")

quillet_add_test(audio_acmchain_test SOURCES acmchain_test.cpp LIBS ripper_audio LABELS threads
  TIMEOUT 600)

quillet_add_test(audio_mpegriff_test SOURCES mpegriff_test.cpp LIBS ripper_audio LABELS threads
  TIMEOUT 600)
