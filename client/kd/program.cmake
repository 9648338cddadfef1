# The program.
add_executable(quarnel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(quarnel PRIVATE kddocs)
