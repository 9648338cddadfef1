# Text catalogs, text helpers and shell services.
quarnel_test(test_kd_catalog
  SOURCES catalog_test.cpp
  LIBS kd)
quarnel_test(test_kd_text_helpers
  SOURCES text_helpers_test.cpp
  LIBS kd)
quarnel_test(test_kd_shell_services
  SOURCES shell_services_test.cpp
  LIBS kd)
