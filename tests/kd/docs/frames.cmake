# Frames, heads, tab pages and tool bars.
quarnel_test(test_kd_heads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/heads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
quarnel_test(test_kd_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frames_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
