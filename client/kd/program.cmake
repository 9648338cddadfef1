# The program.
add_executable(quarnel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(quarnel PRIVATE kddocs)
# Its icon for every window, the PNGs drawn from dist/icons/quarnel.svg.
set(quarnel_icon_sizes 16 22 24 32 48 64 128 256)
set(quarnel_icon_files)
foreach(s ${quarnel_icon_sizes})
  list(APPEND quarnel_icon_files ${CMAKE_SOURCE_DIR}/dist/icons/quarnel-${s}.png)
endforeach()
qt_add_resources(quarnel quarnel_icon PREFIX "/quarnel"
  BASE ${CMAKE_SOURCE_DIR}/dist/icons FILES ${quarnel_icon_files})
install(TARGETS quarnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
