# HTTP transfers against fixture servers on 127.0.0.1. The fixture library
# serves the desktop's transfer tests and benchmarks too.
pkg_check_modules(FIXTURE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
add_library(http_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/http_fixture.cpp)
target_include_directories(http_fixture PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(http_fixture PUBLIC PkgConfig::FIXTURE_HTTPLIB OpenSSL::SSL OpenSSL::Crypto
  Threads::Threads)
quarnel_test(test_platform_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_transfer_test.cpp
  LIBS platform http_fixture)
quarnel_test(test_platform_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thread_messages_test.cpp
  LIBS platform)
