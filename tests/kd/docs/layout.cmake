# The layout check over every dialog and page, at the default font and at
# one and a half times it; and the wizard's focus.
if(TARGET server_harness)
  quarnel_test(test_kd_layout_check
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_check_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/kd/qt_test_main.cpp
    LIBS kddocs server_harness http_fixture Qt6::Test)
endif()
