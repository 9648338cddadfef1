# Opening lists and the template-elements dialog.
quarnel_test(test_kd_opening
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/opening_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
quarnel_test(test_kd_what_template
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/what_template_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
# Lists fetched from the list server on 127.0.0.1.
if(TARGET server_harness)
  quarnel_test(test_kd_opening_server
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/opening_server_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
endif()
