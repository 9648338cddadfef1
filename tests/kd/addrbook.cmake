# The user list, the address books and the picker, and mail.
quarnel_test(test_kd_addrbook
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/addrbook_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd Qt6::Test)

# The picker on a real X server: a picture in build/screenshots/.
add_executable(test_kd_picker_screenshot
  ${CMAKE_CURRENT_LIST_DIR}/picker_screenshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(test_kd_picker_screenshot PRIVATE kd Qt6::Test GTest::gtest
  Threads::Threads)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.UserPicker
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_picker_screenshot>)
endif()
