# Single instance: start-up lock and the local socket of the running program.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/InstanceChecker.cpp)
target_link_libraries(platform PUBLIC Qt6::Network)
# The link scheme and list file types on the desktop.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LinkScheme.cpp)
