# Styles: the visual values the grid, printing and the tab control draw with.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StyleBox.cpp)
