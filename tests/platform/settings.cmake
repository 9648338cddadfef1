# The settings file.
quarnel_test(test_platform_settings
  SOURCES settings_store_test.cpp
  LIBS platform)
