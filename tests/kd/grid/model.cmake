quarnel_test(test_grid_model
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/definition_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fitter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lines_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/grid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/grid_dir_test.cpp
  LIBS kdgridcore)
