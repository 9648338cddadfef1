# The grid's in-place editing flows, without widgets.
quarnel_test(test_grid_edit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_test.cpp
  LIBS kdgridcore)
# The editors' widgets, offscreen.
quarnel_test(test_kd_grid_editors
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/editors_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/edit_widget_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::Test)
