# The directory pages, the list pages, their rules and their two dialogs.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PageRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDPageDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDDirPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDListPages.cpp)
