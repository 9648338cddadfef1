# Tips, event hooks, completion and drag scrolling.
quarnel_test(test_kd_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd Qt6::Test)
