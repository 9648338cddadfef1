# The picture after each link of the unknown-features warning ("res:weblink").
set(kd_listdoc_images ${CMAKE_CURRENT_LIST_DIR}/images/weblink.png)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/images/weblink.png
  PROPERTIES QT_RESOURCE_ALIAS weblink)
qt_add_resources(kd kd_listdoc_images PREFIX "/res" FILES ${kd_listdoc_images})
