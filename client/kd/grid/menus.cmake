# The grid's menus on the shell's MenuModel.
target_sources(kdgrid PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KDGridMenus.cpp)
