quillet_add_test(ui_displays_test GUI
  SOURCES displays_test.cpp
  LIBS platform_ui ripper_audio Qt6::Widgets
  LABELS threads
  TIMEOUT 120)
