# The directory and list pages: their rules on real documents, their two
# dialogs, and the pages in their heads.
quarnel_test(test_kd_page_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/page_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
quarnel_test(test_kd_pages
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)

# The pages as a user sees them, under a real X server.
add_executable(test_kd_page_screens
  ${CMAKE_CURRENT_LIST_DIR}/page_screens_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp)
target_link_libraries(test_kd_page_screens PRIVATE kddocs Qt6::Test GTest::gtest
  Threads::Threads)
target_compile_definitions(test_kd_page_screens PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
quarnel_test_pch(test_kd_page_screens OWN_PATHS)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.Pages
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_page_screens>)
endif()
