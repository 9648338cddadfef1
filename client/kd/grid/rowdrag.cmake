# Row dragging: its logic without Qt, and the dragged image with its slide.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDGridRowDrag.cpp)
target_sources(kdgrid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDDragThing.cpp)
