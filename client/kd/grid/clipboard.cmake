# The grid's clipboard over Qt.
target_sources(kdgrid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/QtClipboard.cpp)
# The grid's print job over QPrinter.
target_sources(kdgrid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GridPrinter.cpp)
