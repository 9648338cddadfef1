# Pictures that panes name as "res:NAME" (served from ":/res/NAME").
set(kd_images ${CMAKE_CURRENT_LIST_DIR}/images/versioncheck.png)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/images/versioncheck.png
  PROPERTIES QT_RESOURCE_ALIAS versioncheck)
qt_add_resources(kd kd_images PREFIX "/res" FILES ${kd_images})
