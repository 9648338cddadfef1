# What the user sees, under a real X server: xvfb-run with the xcb platform,
# pictures in build/screenshots/.
add_executable(test_kd_screenshots
  ${CMAKE_CURRENT_LIST_DIR}/screenshots_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
target_link_libraries(test_kd_screenshots PRIVATE kd Qt6::Test GTest::gtest
  Threads::Threads)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.Boxes
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_screenshots>)
endif()
