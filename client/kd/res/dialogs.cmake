# The add-column dialog's picture ("res:addcol") and the sound of an added
# column (357).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/images/addcol.png
  PROPERTIES QT_RESOURCE_ALIAS addcol)
qt_add_resources(kd dialogs_images PREFIX "/res"
  FILES ${CMAKE_CURRENT_LIST_DIR}/images/addcol.png)
qt_add_resources(kd dialogs_sounds PREFIX /quarnel
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${CMAKE_CURRENT_LIST_DIR}/sounds/357.wav)
