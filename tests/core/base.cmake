set(_d ${CMAKE_CURRENT_LIST_DIR})
quarnel_test(test_core_base
  SOURCES
    ${_d}/base_array_test.cpp
    ${_d}/base_error_test.cpp
    ${_d}/base_tape_test.cpp
    ${_d}/base_tls_test.cpp
  LIBS core_base EXPAT::EXPAT)
unset(_d)
