# The grid's clipboard over Qt.
target_sources(kdgrid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/QtClipboard.cpp)
