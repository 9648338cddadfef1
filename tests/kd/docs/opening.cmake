# Opening lists and the template-elements dialog.
quarnel_test(test_kd_opening
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/opening_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
quarnel_test(test_kd_what_template
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/what_template_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
# Lists fetched from the list server on 127.0.0.1.
if(TARGET server_harness)
  quarnel_test(test_kd_opening_server
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/opening_server_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
endif()
# The template-elements dialog as a user sees it, under a real X server.
add_executable(test_kd_what_template_screens
  ${CMAKE_CURRENT_LIST_DIR}/what_template_screens_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp)
target_link_libraries(test_kd_what_template_screens PRIVATE kddocs Qt6::Test GTest::gtest
  Threads::Threads)
target_compile_definitions(test_kd_what_template_screens PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
quarnel_test_pch(test_kd_what_template_screens OWN_PATHS)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.WhatTemplate
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_what_template_screens>)
endif()
