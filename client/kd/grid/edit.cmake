# In-place editing: the editor as the grid's logic sees it and the flows.
target_sources(kdgridcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CellEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridEdit.cpp)
# The editors' widgets.
target_sources(kdgrid PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KDGridEditors.cpp)
