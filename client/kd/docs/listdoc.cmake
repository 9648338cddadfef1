# The list document and its request tasks.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ListDocRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDListDoc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDListTasks.cpp)
