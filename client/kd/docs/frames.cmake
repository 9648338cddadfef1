# The document windows: frames, heads, tab pages and tool bars.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDTabPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDHead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDToolBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDDocFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDDocGrids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDFramesHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridPane.cpp)
