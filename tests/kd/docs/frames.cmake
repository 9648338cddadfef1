# Frames, heads, tab pages and tool bars.
quarnel_test(test_kd_heads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/heads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
quarnel_test(test_kd_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frames_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/doc_grids_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)

# The windows as a user sees them, under a real X server.
add_executable(test_kd_frame_screens
  ${CMAKE_CURRENT_LIST_DIR}/frame_screens_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp)
target_link_libraries(test_kd_frame_screens PRIVATE kddocs Qt6::Test GTest::gmock GTest::gtest
  Threads::Threads)
target_compile_definitions(test_kd_frame_screens PRIVATE
  QUARNEL_SOURCE_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
quarnel_test_pch(test_kd_frame_screens OWN_PATHS)
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME Screenshots.Frames
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb
            QUARNEL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots
            $<TARGET_FILE:test_kd_frame_screens>)
endif()
# A list window's grid driven by keys and clicks, offscreen.
quarnel_test(test_kd_grid_hands
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/grid_hands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
# The same under a real X server, with its clipboard.
if(XVFB_RUN)
  add_test(NAME Xvfb.GridHands
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            env QT_QPA_PLATFORM=xcb $<TARGET_FILE:test_kd_grid_hands>)
endif()
