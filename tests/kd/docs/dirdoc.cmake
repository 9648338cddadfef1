# The directory document against the list server on 127.0.0.1.
if(TARGET server_harness)
  quarnel_test(test_kd_dirdoc
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dirdoc_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
endif()
