# Run-time editing of the application's menus.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MenuOps.cpp)
