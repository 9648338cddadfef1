# The grid's pictures (":/quarnel/images/ID.png"), drawn by
# draw_grid_images.py: the viewers' checkbox 133, flag 134, star 135 and
# backbox 136; the drop marker 263, the group button 270 and the column
# header's sort marks 280.
set(grid_images)
foreach(id 133 134 135 136 263 270 280)
  list(APPEND grid_images ${CMAKE_CURRENT_LIST_DIR}/images/${id}.png)
endforeach()
qt_add_resources(kd grid_images
  PREFIX /quarnel
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${grid_images})
