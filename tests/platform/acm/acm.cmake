quillet_add_test(acm_layer_test SOURCES msacm_test.cpp LIBS quillet_msacm32 platform_acm
  LABELS parsers TIMEOUT 600)
