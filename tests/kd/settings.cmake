# Settings and the string table.
quarnel_test(test_kd_regconfig
  SOURCES regconfig_test.cpp
  LIBS kd)
quarnel_test(test_kd_strings
  SOURCES strings_test.cpp
  LIBS kd)
target_compile_definitions(test_kd_strings PRIVATE
  QUARNEL_MKSTRINGS="$<TARGET_FILE:mkstrings>")
add_dependencies(test_kd_strings mkstrings)
quarnel_test(test_kd_appsettings
  SOURCES appsettings_test.cpp
  LIBS kd)
