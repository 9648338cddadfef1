# The grid's drawing over Qt: text boxes, drawing utilities, the Qt seams.
quarnel_test(test_kd_grid_drawing
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/drawing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::Test)

# The viewers as the user sees them, under a real X server.
add_executable(test_kd_grid_screenshots
  ${CMAKE_CURRENT_LIST_DIR}/viewers_screenshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp)
target_link_libraries(test_kd_grid_screenshots PRIVATE kdgrid Qt6::Test
  GTest::gtest Threads::Threads)
target_compile_definitions(test_kd_grid_screenshots PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
quarnel_test_pch(test_kd_grid_screenshots OWN_PATHS)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.GridViewers
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_grid_screenshots>)
endif()
