# The list document and its request tasks.
quarnel_test(test_kd_listdoc_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/listdoc_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs)
quarnel_test(test_kd_listdoc
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/listdoc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs)
if(TARGET server_harness)
  quarnel_test(test_kd_listdoc_server
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/listdoc_server_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
    LIBS kddocs server_harness http_fixture)
endif()
