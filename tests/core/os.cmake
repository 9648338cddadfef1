quarnel_test(test_core_os
  SOURCES
    os_fileutils_test.cpp
    os_iniconfig_test.cpp
    os_jsyslog_test.cpp
  LIBS core_os)
