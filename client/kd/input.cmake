# Tips, event hooks, completion and drag scrolling.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SimpleTip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SubclassWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoComplete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DragScroller.cpp)
