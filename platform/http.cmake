# HTTP transfers on libcurl.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HttpTransfer.cpp)
target_link_libraries(platform PUBLIC PkgConfig::CURL)
