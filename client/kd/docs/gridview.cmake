# A grid as a view of its document.
target_sources(kddocs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KDGridView.cpp)
