# The application shell: small controls and widget helpers, and the
# program's own images and sounds.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
target_sources(kd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SmallControls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WndHelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InputHooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrayNotice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDTrayIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DirFrameStandIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellHosts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KDAppShell.cpp)
# On the one source that reads it, so the rest of the library compiles the
# same in every checkout.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AppFolders.cpp PROPERTIES
  COMPILE_DEFINITIONS "QUARNEL_SOURCE_DATA_DIR=\"${QUARNEL_SOURCE_DATA_DIR}\";QUARNEL_BUILD_DIR=\"${CMAKE_BINARY_DIR}\"")
target_link_libraries(kd PUBLIC Qt6::Multimedia)
qt_add_resources(kd shell_resources
  PREFIX /quarnel
  BASE ${CMAKE_CURRENT_LIST_DIR}/res
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/res/images/128.png
    ${CMAKE_CURRENT_LIST_DIR}/res/images/129.png
    ${CMAKE_CURRENT_LIST_DIR}/res/images/138.png
    ${CMAKE_CURRENT_LIST_DIR}/res/sounds/265.wav
    ${CMAKE_CURRENT_LIST_DIR}/res/sounds/266.wav
    ${CMAKE_CURRENT_LIST_DIR}/res/sounds/268.wav)
