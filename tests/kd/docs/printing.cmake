# Printing a list's window to a PDF, read back with poppler's tools. No
# printer is known: CUPS is pointed at nothing.
quarnel_test(test_kd_printing
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/printing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test Qt6::PrintSupport
  ENV "CUPS_SERVER=/nonexistent/cups.sock")
