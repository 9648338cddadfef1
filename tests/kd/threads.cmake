# Background threads and their HTTP transfers (fixture servers on 127.0.0.1).
quarnel_test(test_kd_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd http_fixture Qt6::Test)
if(TARGET server_harness)
  quarnel_test(test_kd_requests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/requests_test.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
    LIBS kd server_harness http_fixture)
endif()
quarnel_test(test_kd_version
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_test.cpp ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd http_fixture)
# The check against a real quarnel-server that serves the version document.
if(TARGET server_harness)
  target_link_libraries(test_kd_version PRIVATE server_harness)
  target_compile_definitions(test_kd_version PRIVATE QUARNEL_TEST_WITH_SERVER)
endif()
# The version-check dialog as the user sees it, under xvfb-run (xcb).
add_executable(test_kd_version_screenshot
  ${CMAKE_CURRENT_LIST_DIR}/version_screenshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(test_kd_version_screenshot PRIVATE kd http_fixture Qt6::Test GTest::gtest
  Threads::Threads)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.VersionCheck
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_version_screenshot>)
endif()
