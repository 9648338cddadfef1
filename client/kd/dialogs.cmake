# The dialog base, the message, warning and error boxes, pane links and the
# command guard.
target_sources(kd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Backstop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDMessageBox.cpp)
