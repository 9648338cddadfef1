# The settings file.
quarnel_test(test_platform_settings
  SOURCES settings_store_test.cpp
  LIBS platform)
quarnel_test(test_platform_command_runner
  SOURCES command_runner_test.cpp
  LIBS platform)
