# The frames' tool bar strips (":/quarnel/images/toolbarID.png") and the
# heads' tab pieces (":/quarnel/images/137.png"), drawn by
# draw_frame_images.py.
qt_add_resources(kddocs frames_images
  PREFIX /quarnel
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/images/toolbar127.png
    ${CMAKE_CURRENT_LIST_DIR}/images/toolbar128.png
    ${CMAKE_CURRENT_LIST_DIR}/images/toolbar129.png
    ${CMAKE_CURRENT_LIST_DIR}/images/137.png)
