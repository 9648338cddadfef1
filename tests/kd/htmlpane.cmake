# HTML panes and printing (the pictures they load are the application's).
quarnel_test(test_kd_htmlpane
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/htmlpane_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd Qt6::Test)
