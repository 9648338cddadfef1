# Background threads, the HTTP transfer of a thread, request tasks.
target_sources(kd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpAuthDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDHttp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDMainWnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDRequestSummary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDRequestTask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDRequestThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDThread.cpp)
# The version check.
target_sources(kd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VersionCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionCheckDlg.cpp)
