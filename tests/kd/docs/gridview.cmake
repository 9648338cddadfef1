# A grid as a view of its document.
quarnel_test(test_kd_gridview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gridview_test.cpp
  LIBS kddocs)
