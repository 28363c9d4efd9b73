quillet_add_test(plugins_frame_test SOURCES progress_test.cpp frame_test.cpp
  LIBS plugins_common platform_host)
