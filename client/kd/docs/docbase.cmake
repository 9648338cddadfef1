# The document base: the document/view layer, CKDDoc, view-state files and
# the automatic checkpoint protocol.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DocView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDAutosave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDDoc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewState.cpp)
