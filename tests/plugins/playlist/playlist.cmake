quillet_add_test(playlist_model_test SOURCES playlist_test.cpp
  LIBS plugins_playlist LABELS parsers)

# A player library that records what the editor hands over.
quillet_add_loadable_library(quillet_test_fakerio OUTPUT_NAME quillet_test_fakerio
  SOURCES fakerio.cpp
  MAP fakerio.map
  LIBS platform_win platform_ui Qt6::Widgets)

quillet_add_test(playlist_editor_test GUI SOURCES editor_test.cpp
  LIBS plugins_playlist Qt6::Test)
add_dependencies(playlist_editor_test quillet_test_fakerio quillet_plistor player_halviont player_halvio)
target_compile_definitions(playlist_editor_test PRIVATE
  FAKERIO_LIBRARY="$<TARGET_FILE:quillet_test_fakerio>"
  PLISTOR_LIBRARY="$<TARGET_FILE:quillet_plistor>"
  HALVIONT_LIBRARY="$<TARGET_FILE:player_halviont>")
