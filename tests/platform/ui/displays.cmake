# The widgets need a QApplication, so this program has a main of its own.
add_executable(ui_displays_test displays_test.cpp gui_main.cpp)
target_link_libraries(ui_displays_test PRIVATE platform_ui ripper_audio GTest::gtest GTest::gmock
  Qt6::Widgets)
add_test(NAME ui_displays_test COMMAND ui_displays_test)
set_tests_properties(ui_displays_test PROPERTIES TIMEOUT 120 LABELS threads
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
