# Menu models, their editing and their mirror in QMenu; the dynamic menus.
quarnel_test(test_kd_menus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_ops_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/menu_build_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd)
