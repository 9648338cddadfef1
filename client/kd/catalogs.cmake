# Text catalogs, message keys, text helpers and the desktop's shell services.
target_sources(kd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TextCatalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextHelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellServices.cpp)
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StringListCombo.cpp)
