quarnel_test(test_core_base
  SOURCES
    base_array_test.cpp
    base_error_test.cpp
    base_tape_test.cpp
    base_tls_test.cpp
  LIBS core_base EXPAT::EXPAT)
