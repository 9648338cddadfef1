# The shell's small controls and widget helpers.
quarnel_test(test_kd_controls
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp
  LIBS kd Qt6::Test)
quarnel_test(test_kd_shell_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_rules_test.cpp
  LIBS kd Qt6::Test)
quarnel_test(test_kd_shell_links
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_links_test.cpp
  LIBS kd)
quarnel_test(test_kd_shell_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_startup_test.cpp
  LIBS kd)
