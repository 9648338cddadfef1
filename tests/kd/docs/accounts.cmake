# The account dialogs and the account wizard (the list server on 127.0.0.1).
if(TARGET server_harness)
  quarnel_test(test_kd_account_dialogs
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_dialogs_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/kd/qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
endif()
