# The account wizard's side picture, "res:acctwiz" (":/res/acctwiz").
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/images/acctwiz.png
  PROPERTIES QT_RESOURCE_ALIAS acctwiz)
qt_add_resources(kddocs kddocs_acctwiz PREFIX "/res"
  FILES ${CMAKE_CURRENT_LIST_DIR}/images/acctwiz.png)
