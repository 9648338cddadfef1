# Printing a list's window to a PDF, read back with poppler's tools; the
# first page's picture goes to build/screenshots. No printer is known: the
# test points CUPS at nothing.
quarnel_test(test_kd_printing
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/printing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test Qt6::PrintSupport)
target_compile_definitions(test_kd_printing PRIVATE
  QUARNEL_PRINT_SHOTS="${CMAKE_BINARY_DIR}/screenshots")
