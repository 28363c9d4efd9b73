quillet_add_test(ui_userinterface_test GUI
  SOURCES userinterface_test.cpp
  LIBS platform_ui Qt6::Widgets)
