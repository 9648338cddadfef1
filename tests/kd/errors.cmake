# Error texts and the error report.
quarnel_test(test_kd_error_texts
  SOURCES error_texts_test.cpp
  LIBS kd)
