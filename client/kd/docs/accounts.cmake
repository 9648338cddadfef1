# The account dialogs, the account wizard and the dialog host that the
# shell reaches them through.
target_sources(kddocs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AccountDlgs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccountWizard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocsDialogHost.cpp)
