# Row dragging without a window, and in the window offscreen.
quarnel_test(test_grid_rowdrag
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rowdrag_test.cpp
  LIBS kdgridcore)
quarnel_test(test_kd_grid_rowdrag
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/rowdrag_widget_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kdgrid Qt6::Test)

# A row drag under a real X server.
add_executable(test_kd_grid_rowdrag_screenshot
  ${CMAKE_CURRENT_LIST_DIR}/rowdrag_screenshot_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp)
target_link_libraries(test_kd_grid_rowdrag_screenshot PRIVATE kdgrid Qt6::Test
  GTest::gtest Threads::Threads)
target_compile_definitions(test_kd_grid_rowdrag_screenshot PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
quarnel_test_pch(test_kd_grid_rowdrag_screenshot OWN_PATHS)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.GridRowDrag
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_grid_rowdrag_screenshot>)
endif()
