# Styles, on small style files in tests/data/styles/ and on data/styles.xml.
quarnel_test(test_kd_styles
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/styles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp
  LIBS kd Qt6::Test)
