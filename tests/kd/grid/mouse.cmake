# The grid's mouse in its window, offscreen.
quarnel_test(test_kd_grid_mouse
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mouse_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::Test)
