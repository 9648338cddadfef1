# The grid's model without Qt: lines, vields, sorting, fitting and the saved
# definition.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GridDefinition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridFitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridSelection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridUpdateQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridDefinition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridSelect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridUpdate.cpp)
