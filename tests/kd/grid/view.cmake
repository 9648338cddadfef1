quarnel_test(test_grid_view
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/select_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
  LIBS kdgridcore)
