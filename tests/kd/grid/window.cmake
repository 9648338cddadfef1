# The grid window's logic without Qt: keys, revision stripes, focus, wheel.
quarnel_test(test_kd_grid_window_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paint_core_test.cpp
  LIBS kdgridcore)
# The grid's painter and column header, offscreen.
quarnel_test(test_kd_grid_paint
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/paint_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widget_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::Test)
