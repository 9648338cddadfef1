# The grid's seams over Qt: text boxes, measurer, value canvas, pictures.
target_sources(kdgrid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TextBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtGridSeams.cpp)
