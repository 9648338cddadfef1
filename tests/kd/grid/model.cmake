quarnel_test(test_grid_model
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/definition_test.cpp
  LIBS kdgridcore)
