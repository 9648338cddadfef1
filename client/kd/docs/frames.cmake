# The document windows: frames, heads, tab pages and tool bars.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDTabPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDHead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDToolBar.cpp)
