# The grid's commands, clipboard and group actions, without Qt.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDGridCommands.cpp)
# The grid on paper: pagination and page variables.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDGridPrint.cpp)
