# Opening lists: the list document template, its fetch task, the shell's
# document host over it, and the template-elements dialog.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDListDocTemplate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDWhatTemplateDlg.cpp)
