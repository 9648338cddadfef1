# The document base: documents, views, view-state files, autosave ticks.
quarnel_test(test_kd_docbase
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/docbase_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../qt_test_main.cpp
  LIBS kddocs Qt6::Test)
