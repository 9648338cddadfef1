# Drawing utilities that the shell shares with the grid: in the shell's
# library, which links neither grid library.
target_sources(kd PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KDDrawHelp.cpp)
