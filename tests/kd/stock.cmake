# Stock content installation.
quarnel_test(test_kd_stock_content
  SOURCES stock_content_test.cpp
  LIBS kd)
