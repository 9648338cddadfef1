# Column fitting on the real grid of a list window.
quarnel_test(test_kd_fitting
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fitting_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
