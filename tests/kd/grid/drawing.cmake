# The grid's drawing over Qt: text boxes, drawing utilities, the Qt seams.
quarnel_test(test_kd_grid_drawing
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drawing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::Test)
