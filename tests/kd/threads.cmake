# Background threads and their HTTP transfers (fixture servers on 127.0.0.1).
quarnel_test(test_kd_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
  LIBS kd http_fixture)
if(TARGET server_harness)
  quarnel_test(test_kd_requests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/requests_test.cpp
    LIBS kd server_harness)
endif()
quarnel_test(test_kd_version
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_test.cpp
  LIBS kd http_fixture)
