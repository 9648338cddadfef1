# Run-time editing of the application's menus, and their dynamic lists.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MenuOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuBuild.cpp)
