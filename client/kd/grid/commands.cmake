# The grid's commands, clipboard and group actions, without Qt.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDGridCommands.cpp)
