# Value viewers and the seams the grid's logic measures and draws through.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Measurer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDTValViewer.cpp)
