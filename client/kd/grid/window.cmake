# The grid's window state without Qt: keys, revision stripes, focus, hover,
# the wheel and the mouse.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KeyMapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridMouse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridPaintState.cpp)
# The grid window, its painter and its column header.
target_sources(kdgrid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GridPainter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OriginScroller.cpp)
