# The dialog base, the boxes, pane links and the command guard.
quarnel_test(test_kd_dialogs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd Qt6::Test)
