# The grid window's logic without Qt: keys, revision stripes, focus, wheel.
quarnel_test(test_kd_grid_window_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/paint_core_test.cpp
  LIBS kdgridcore)
# The grid's painter and column header, offscreen.
quarnel_test(test_kd_grid_paint
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/paint_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/widget_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::Test)

# The grid window as the user sees it, under a real X server.
add_executable(test_kd_grid_window_screenshot
  ${CMAKE_CURRENT_LIST_DIR}/grid_screenshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp)
target_link_libraries(test_kd_grid_window_screenshot PRIVATE kdgrid Qt6::Test
  GTest::gtest Threads::Threads)
target_compile_definitions(test_kd_grid_window_screenshot PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
quarnel_test_pch(test_kd_grid_window_screenshot OWN_PATHS)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.GridWindow
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_grid_window_screenshot>)
endif()
