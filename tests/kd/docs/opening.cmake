# Opening lists and the template-elements dialog.
quarnel_test(test_kd_opening
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/opening_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
