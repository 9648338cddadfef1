# The desktop's address books (Evolution Data Server), through libebook.
pkg_check_modules(LIBEBOOK REQUIRED IMPORTED_TARGET libebook-1.2)
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DesktopContacts.cpp)
target_link_libraries(platform PRIVATE PkgConfig::LIBEBOOK)
