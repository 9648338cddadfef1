# The column, sort and go-to-line dialogs, the about box, the log viewer,
# the options sheet and the get-list dialog.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDColumnDlgs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDAboutBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDLogDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDAddColumnDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDGridDialogs.cpp)
