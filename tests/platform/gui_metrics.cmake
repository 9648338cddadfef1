# Desktop metrics.
quarnel_test(test_platform_gui_metrics
  SOURCES gui_metrics_test.cpp
  LIBS platform_gui)
