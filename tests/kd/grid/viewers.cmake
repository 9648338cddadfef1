# The value viewers and the grid's seams, without Qt.
quarnel_test(test_kd_grid_viewers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewers_test.cpp
  LIBS kdgridcore)
