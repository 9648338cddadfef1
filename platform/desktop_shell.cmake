# Single instance: start-up lock and the local socket of the running program.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/InstanceChecker.cpp)
target_link_libraries(platform PUBLIC Qt6::Network)
# A window brought forward with another start's activation token.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_sources(platform_gui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WindowActivation.cpp)
target_link_libraries(platform_gui PRIVATE PkgConfig::XCB)
# The link scheme and list file types on the desktop.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LinkScheme.cpp)
