# The directory and list pages: their rules on real documents and their
# two dialogs.
quarnel_test(test_kd_page_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/page_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
